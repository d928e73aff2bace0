// secret_memory.h: keeping secrets (the FTP password) out of core dumps.
//
// Once a secret has been held, the process stays non-dumpable for the rest
// of its life: copies of the text may linger in freed memory, so marking it
// dumpable again when the secret is dropped would not be honest. Being
// non-dumpable also keeps other processes of the same user from attaching a
// debugger to read it.
#pragma once

namespace kavrel {

void keepSecretsOutOfCoreDumps();
// Whether the process may be dumped now.
bool processIsDumpable();

}  // namespace kavrel
