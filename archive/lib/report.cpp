#include "archive/lib/report.h"

#include <cstring>

namespace kavrel::arc {

void Report::line(const std::string& text) {
  text_ += text;
  text_ += '\n';
}

void Report::failure(const std::string& text) {
  line(text);
  failed_ = true;
}

size_t utf8Prefix(const std::string& text, size_t limit) {
  if (limit >= text.size()) return text.size();
  size_t end = limit;
  // Step back over continuation bytes to the start of the character that
  // would be cut, and drop that whole character.
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return end;
}

void writeAnswer(const std::string& text, char* buffer, uint32_t size) {
  if (buffer == nullptr || size == 0) return;
  const size_t room = size - 1;
  if (text.size() <= room) {
    std::memcpy(buffer, text.data(), text.size());
    buffer[text.size()] = '\0';
    return;
  }
  static const std::string marker = "(the report was cut here: it is longer than the answer buffer)\n";
  size_t keep;
  std::string tail;
  if (room > marker.size() + 1) {
    keep = utf8Prefix(text, room - marker.size());
    // End the kept part on a whole line where one is near, so that the
    // marker starts a line of its own.
    const size_t lastLineEnd = text.rfind('\n', keep == 0 ? 0 : keep - 1);
    if (lastLineEnd != std::string::npos && lastLineEnd + 1 >= keep / 2) keep = lastLineEnd + 1;
    tail = marker;
  } else {
    keep = utf8Prefix(text, room);
  }
  std::memcpy(buffer, text.data(), keep);
  std::memcpy(buffer + keep, tail.data(), tail.size());
  buffer[keep + tail.size()] = '\0';
}

}  // namespace kavrel::arc
