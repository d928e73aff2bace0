/*
 * Opens an archive with libarchive, steps from header to header and copies the current member's
 * data to the extractor. The pass only moves forward, so nextHeader must be called in the order in
 * which the archive stores its members, and copyMemberData before the next header. Opening and
 * header failures go to the report, while data failures abandon the extractor's current file.
 */
#include "archive/lib/libarchive_reader.h"

#include "archive/lib/passphrase.h"
#include "platform/host_name.h"

#include <QFile>

#include <archive_entry.h>

namespace kavrel::arc {

ArchiveReader openArchiveReader(const QString& host, int (*enableFormat)(struct archive*), Report& report,
                                size_t blockSize) {
  ArchiveReader reader(archive_read_new(), archive_read_free);
  struct archive* a = reader.get();
  enableFormat(a);
  if (const std::string* password = currentPassphrase()) archive_read_add_passphrase(a, password->c_str());
  // Names are ours (the index). Without a charset libarchive fails the
  // header of any name it cannot convert; the names it makes are not used.
  archive_read_set_options(a, "hdrcharset=CP932");
  if (archive_read_open_filename(a, toHostName(host).constData(), blockSize) != ARCHIVE_OK) {
    report.failure(std::string("error: the archive cannot be read (") + archive_error_string(a) + ")");
    // This pointer type has no default constructor because its deleter is a function pointer, so
    // even the null reader must name one. The opened handle is freed as reader goes out of scope.
    return ArchiveReader(nullptr, archive_read_free);
  }
  return reader;
}

bool nextHeader(struct archive* a, const std::string& memberName, struct archive_entry*& entry, Report& report) {
  entry = nullptr;
  const int r = archive_read_next_header(a, &entry);
  if (r == ARCHIVE_EOF) {
    report.failure("error: the archive ends before " + memberName);
    return false;
  }
  // libarchive's codes get more negative with severity: ARCHIVE_WARN itself passes, since the
  // entry is still usable, while ARCHIVE_FAILED and ARCHIVE_FATAL stop here.
  if (r < ARCHIVE_WARN) {
    const char* why = archive_error_string(a);
    report.failure("error: the archive is damaged at " + memberName + " (" + (why ? why : "unreadable header") + ")");
    return false;
  }
  return true;
}

bool copyMemberData(struct archive* a, Extractor& extractor, const BlockCheck& check, const char* encryptedFailure) {
  while (true) {
    const void* block = nullptr;
    size_t size = 0;
    la_int64_t offset = 0;
    const int rd = archive_read_data_block(a, &block, &size, &offset);
    if (rd == ARCHIVE_EOF) return true;
    // Stricter than for headers: even a warning drops the file. A passphrase failure is tested
    // first, so it is named as such even when encryptedFailure is given.
    if (rd < ARCHIVE_OK) {
      const char* why = archive_error_string(a);
      if (isPassphraseFailure(why)) extractor.abandonFile("wrong password");
      else if (encryptedFailure != nullptr) extractor.abandonFile(encryptedFailure);
      else extractor.abandonFile(std::string("the archive is damaged: ") + (why ? why : "unreadable data"));
      return false;
    }
    if (check) {
      const std::string reason = check(block, size, static_cast<int64_t>(offset));
      if (!reason.empty()) {
        extractor.abandonFile(reason);
        return false;
      }
    }
    if (!extractor.write(block, size)) {
      extractor.abandonFile(extractor.failureReason());
      return false;
    }
  }
}

}  // namespace kavrel::arc
