// libarchive_reader.h: walking an archive's members with libarchive.
//
// The readers take names and layout from our own index and let libarchive
// decode the data in one sequential pass; these are the steps of that pass
// both readers take alike.
#pragma once

#include "archive/lib/extractor.h"
#include "archive/lib/report.h"

#include <QString>

#include <archive.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace kavrel::arc {

using ArchiveReader = std::unique_ptr<struct archive, int (*)(struct archive*)>;

// A reader over the file at host for the format enableFormat turns on, or
// null after reporting why the archive cannot be read.
// blockSize: the bytes read at a time.
inline constexpr size_t kReaderBlockSize = size_t{1} << 17;
ArchiveReader openArchiveReader(const QString& host, int (*enableFormat)(struct archive*), Report& report,
                                size_t blockSize = kReaderBlockSize);

// The header of the member the index names next; false after reporting
// that the archive ends before it or is damaged there.
bool nextHeader(struct archive* a, const std::string& memberName, struct archive_entry*& entry, Report& report);

// Sees a data block (its bytes and offset) before it is written; a
// non-empty reason abandons the file with it.
using BlockCheck = std::function<std::string(const void* block, size_t size, int64_t offset)>;

// Copies the current member's data into the file extractor has begun;
// false after the file was abandoned (damaged data, a failed check, a
// failed write).
// encryptedFailure, when given, is the reason for any failure of the
// decoder: with an encrypted member, garbage from a wrong key that passed the
// one-byte check fails there as often as damage does.
bool copyMemberData(struct archive* a, Extractor& extractor, const BlockCheck& check = {},
                    const char* encryptedFailure = nullptr);

}  // namespace kavrel::arc
