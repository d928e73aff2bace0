// zip_read.h: listing and extracting ZIP archives ("-l" and "-xs").
//
// The central directory is read by format/zip_directory.h (names, layout
// checks); libarchive checks the local headers and decodes the data
// (stored, deflate, bzip2, LZMA, xz, PPMd), our own inflater Deflate64
// (format/deflate64.h); other methods are refused by name. An archive of
// stored and deflated members only, none encrypted, is extracted on several
// threads (parallel_extraction.h), zlib inflating each member from the
// directory's offsets (libdeflate a heavy one, whole); a member they cannot
// prove whole goes through libarchive as in one pass. Encrypted members (traditional PKWARE, WinZip AES) are
// decrypted by libarchive with the password of an UnZipPassword call
// (passphrase.h); without one they are refused. A wrong password fails
// its member. Every CRC-32 is checked on the bytes written.
#pragma once

#include "archive/lib/extractor.h"
#include "archive/lib/report.h"

#include <QString>

#include <string>

namespace kavrel::arc {

void listZip(const QString& archiveHost, const std::string& archiveName, Report& report);
void extractZip(const QString& archiveHost, const QString& targetHost, Report& report, const Limits& limits = {});

}  // namespace kavrel::arc
