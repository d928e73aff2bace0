// lzh_test_support.h: helpers of the encoder tests: random data, archives
// in memory, and reading archives back with libarchive (the judge).
#pragma once

#include <archive.h>
#include <archive_entry.h>
#include <lhasa.h>

#include <clocale>
#include <cstdint>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "archive/lib/format/lzh_header.h"
#include "archive/lib/lzh_encode/lzh_writer.h"

namespace kavrel::lzh::testing {

// Each name is five characters plus the terminating zero; archiveOf copies all six bytes, so a
// name of another length would break it. Any value other than Lh5 and Lh6 gives "-lh7-".
inline const char* methodId(Method method) {
  return method == Method::Lh5 ? "-lh5-" : method == Method::Lh6 ? "-lh6-" : "-lh7-";
}

// Data with a mix of literals, short and long repeats, like real files.
inline std::vector<uint8_t> mixedData(size_t size, uint32_t seed) {
  // The generator's sequence is fixed by the C++ standard, and the draws are reduced with % rather
  // than a library distribution, so a seed gives the same bytes everywhere and a failing size and
  // seed can be replayed.
  std::mt19937 random(seed);
  std::vector<uint8_t> data;
  data.reserve(size);
  const int alphabet = 2 + static_cast<int>(random() % 254);
  while (data.size() < size) {
    const uint32_t choice = random() % 10;
    // Choices 0 to 3 add one literal, 4 to 7 a short copy from at most 300 bytes back, 8 a short
    // copy from up to 70000 back, and 9 a copy of up to 600 bytes from that same far range. The
    // first four bytes are literals so that copies have something to refer to.
    if (choice < 4 || data.size() < 4) {
      data.push_back(static_cast<uint8_t>(random() % alphabet));
    } else {
      const size_t distance = 1 + random() % std::min<size_t>(data.size(), choice < 8 ? 300 : 70000);
      const size_t length = choice == 9 ? 1 + random() % 600 : 1 + random() % 20;
      const size_t from = data.size() - std::min(distance, data.size());
      // Copying byte by byte lets the source run into bytes just added: distance 1 and length 20
      // repeat the last byte 20 times. The size check cuts the last copy short, so the result has
      // exactly size bytes.
      for (size_t i = 0; i < length && data.size() < size; ++i) data.push_back(data[from + i]);
    }
  }
  return data;
}

inline std::vector<uint8_t> randomData(size_t size, uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<uint8_t> data(size);
  for (auto& byte : data) byte = static_cast<uint8_t>(random());
  return data;
}

// A one-member archive of an encoded stream.
inline std::vector<uint8_t> archiveOf(const std::vector<uint8_t>& original, const std::vector<uint8_t>& packed,
                                      Method method, const std::string& name = "data.bin") {
  arc::LzhHeaderFields fields;
  fields.archiveName = name;
  std::copy(methodId(method), methodId(method) + 6, fields.method);
  fields.packedSize = packed.size();
  fields.originalSize = original.size();
  fields.modificationTime = 1700000000;
  // The CRC covers the unpacked bytes, so a reader checks its decoded output against it, not the
  // stream.
  fields.dataCrc = crc16(original.data(), original.size());
  std::vector<uint8_t> archive = arc::buildLzhHeader(fields);
  archive.insert(archive.end(), packed.begin(), packed.end());
  // A zero where the next header would start marks the end of the archive.
  archive.push_back(0);
  return archive;
}

// Decodes one stream with liblhasa's decoder; nothing when it fails.
inline std::optional<std::vector<uint8_t>> decodeWithLhasa(const std::vector<uint8_t>& packed, Method method,
                                                           size_t originalSize) {
  struct Source {
    const std::vector<uint8_t>* bytes;
    size_t at = 0;
  } source{&packed};
  // The lambda captures nothing, so that it converts to the C function pointer the decoder takes;
  // the read position travels through user instead. Once the bytes run out it returns 0, which
  // means end of input.
  auto callback = [](void* buffer, size_t length, void* user) -> size_t {
    auto* s = static_cast<Source*>(user);
    const size_t n = std::min(length, s->bytes->size() - s->at);
    std::memcpy(buffer, s->bytes->data() + s->at, n);
    s->at += n;
    return n;
  };
  std::string name = methodId(method);
  LHADecoderType* type = lha_decoder_for_name(name.data());
  if (!type) return std::nullopt;
  LHADecoder* decoder = lha_decoder_new(type, callback, &source, originalSize);
  if (!decoder) return std::nullopt;
  std::vector<uint8_t> out(originalSize);
  size_t done = 0;
  // One read may give fewer bytes than asked for, hence the loop. A read of 0 before originalSize
  // is reached means the stream ended early or is damaged, and becomes nullopt below.
  while (done < originalSize) {
    const size_t n = lha_decoder_read(decoder, out.data() + done, originalSize - done);
    if (n == 0) break;
    done += n;
  }
  lha_decoder_free(decoder);
  if (done != originalSize) return std::nullopt;
  return out;
}

struct ReadMember {
  std::string name;
  std::vector<uint8_t> data;
  bool isFolder = false;
  time_t modificationTime = 0;
};

// Reads every member with libarchive; ok is false on any error it reports.
inline std::vector<ReadMember> readWithLibarchive(const std::vector<uint8_t>& archiveBytes, bool& ok,
                                                  std::string* errorText = nullptr) {
  ok = true;
  // libarchive converts names to the locale's character set.
  static const bool localeSet = std::setlocale(LC_ALL, "C.UTF-8") != nullptr;
  (void)localeSet;
  std::vector<ReadMember> members;
  struct archive* reader = archive_read_new();
  archive_read_support_format_lha(reader);
  archive_read_set_options(reader, "hdrcharset=CP932");
  if (archive_read_open_memory(reader, archiveBytes.data(), archiveBytes.size()) != ARCHIVE_OK) {
    ok = false;
    // The text belongs to the reader, so it is copied before the reader is freed; it may be null,
    // hence the fallback word.
    if (errorText) *errorText = archive_error_string(reader) ? archive_error_string(reader) : "open";
    archive_read_free(reader);
    return members;
  }
  struct archive_entry* entry = nullptr;
  for (;;) {
    const int r = archive_read_next_header(reader, &entry);
    // An archive that ends before any member leaves ok true with an empty list, so callers check
    // the number of members too.
    if (r == ARCHIVE_EOF) break;
    // Warnings count as failures here as well, not just fatal errors.
    if (r != ARCHIVE_OK) {
      ok = false;
      if (errorText) *errorText = archive_error_string(reader) ? archive_error_string(reader) : "header";
      break;
    }
    ReadMember member;
    const char* utf8 = archive_entry_pathname_utf8(entry);
    member.name = utf8 ? utf8 : archive_entry_pathname(entry);
    member.isFolder = archive_entry_filetype(entry) == AE_IFDIR;
    member.modificationTime = archive_entry_mtime(entry);
    char buffer[65536];
    for (;;) {
      const la_ssize_t n = archive_read_data(reader, buffer, sizeof buffer);
      if (n < 0) {
        ok = false;
        if (errorText) *errorText = archive_error_string(reader) ? archive_error_string(reader) : "data";
        break;
      }
      if (n == 0) break;
      member.data.insert(member.data.end(), buffer, buffer + n);
    }
    members.push_back(std::move(member));
    // The break after a data error leaves only the inner loop; this one stops the reading. The
    // damaged member stays in the list with the bytes read so far.
    if (!ok) break;
  }
  archive_read_free(reader);
  return members;
}

}  // namespace kavrel::lzh::testing
