// unzip32_password.cpp: the entries for ZIP archives with encrypted members.
#include "archive/lib/include/unzip32_password.h"

#include "archive/lib/archive_file.h"
#include "archive/lib/host_path.h"
#include "archive/lib/passphrase.h"
#include "archive/lib/report.h"
#include "archive/lib/include/unzip32.h"
#include "archive/lib/format/archive_limits.h"
#include "archive/lib/format/zip_directory.h"

#include <optional>

extern "C" int32_t UnZipEncryptedCount(const char* archivePath) {
  try {
    // Every failure returns -1, which keeps it apart from 0, an archive with no encrypted members.
    // The local report collects messages that the caller does not receive.
    if (archivePath == nullptr) return -1;
    kavrel::arc::Report report;
    const auto host = kavrel::arc::toHostPath(archivePath, "archive", report);
    if (!host) return -1;
    const std::optional<kavrel::arc::ArchiveFile> file = kavrel::arc::openArchiveFile(*host, report);
    if (!file) return -1;
    const kavrel::arc::ZipIndex index = kavrel::arc::readZipIndex(file->fd(), file->size(), kavrel::arc::kMaxArchiveEntries);
    // Only a file that is no ZIP at all fails here; an index with another error is still counted
    // over the members it holds.
    if (index.notAnArchive) return -1;
    int32_t count = 0;
    for (const kavrel::arc::ZipMember& m : index.members) count += m.encrypted() ? 1 : 0;
    return count;
  } catch (...) {
    // No exception may leave a function with C linkage that callers use as plain C.
    return -1;
  }
}

extern "C" int32_t UnZipPassword(uint32_t hwnd, const char* cmdLine, const char* password, char* ansBuf,
                                 uint32_t size) {
  // Named so that it lives until UnZip has returned.
  const kavrel::arc::PassphraseScope scope(password);
  return UnZip(hwnd, cmdLine, ansBuf, size);
}
