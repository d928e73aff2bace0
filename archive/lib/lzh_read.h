// lzh_read.h: listing and extracting LZH archives ("l" and "x -a1").
//
// Headers come from the format layer's index (format/lzh_index.h). Data of -lh0-, -lh5-,
// -lh6- and -lh7- members is decoded by libarchive (the fast path); an
// archive holding any other method (-lh1-..-lh4-, -lzs-, -lz5-, -pm0-..
// -pm2-, ...) is decoded by liblhasa's decoders over the raw member data.
// Every member's CRC-16 is checked on the bytes written; members land
// through Extractor. An archive of -lh0- and -lh5-..-lh7- members that reads
// whole is extracted on several threads (parallel_extraction.h): libarchive
// checks the headers in order, the workers decode the data with our own
// decoder (lzh_read_decoder.h), and what it cannot prove is read again by
// libarchive as in one pass.
#pragma once

#include "archive/lib/extractor.h"
#include "archive/lib/report.h"

#include <QString>

#include <string>

namespace kavrel::arc {

void listLzh(const QString& archiveHost, const std::string& archiveName, Report& report);
void extractLzh(const QString& archiveHost, const QString& targetHost, Report& report, const Limits& limits = {});

}  // namespace kavrel::arc
