// peers.h: finding the peer-check tool, which asks every independent
// LZH/ZIP reader installed here to test and extract an archive and compares
// the result with a folder. It stands in the project's shared tools beside
// the source tree.
#pragma once

#include <string>

namespace kavrel::testing {

// The tool's path, or "" when no shared tools lie beside the source tree
// (callers skip then).
std::string peerCheckTool();

}  // namespace kavrel::testing
