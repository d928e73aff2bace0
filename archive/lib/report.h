// report.h: the text report an archiver call leaves in the answer buffer.
//
// Report collects UTF-8 lines (one per member extracted, skipped, refused or
// added, then a summary) and remembers whether anything failed, which gives
// the entry's result. writeAnswer copies the text into the caller's buffer:
// at most size - 1 bytes of text cut at a UTF-8 character boundary, then a
// NUL; nothing at all when size is 0. A cut report ends with a marker line
// when there is room for it.
#pragma once

#include <cstdint>
#include <string>

namespace kavrel::arc {

class Report {
 public:
  void line(const std::string& text);
  // A line that also marks the call as failed.
  void failure(const std::string& text);
  void markFailed() { failed_ = true; }
  bool failed() const { return failed_; }
  const std::string& text() const { return text_; }

 private:
  std::string text_;
  bool failed_ = false;
};

// The number of bytes of text (at most limit) that end on a UTF-8 character
// boundary.
size_t utf8Prefix(const std::string& text, size_t limit);

void writeAnswer(const std::string& text, char* buffer, uint32_t size);

// The result an entry returns for a finished report.
inline int32_t resultOf(const Report& report) { return report.failed() ? 1 : 0; }

}  // namespace kavrel::arc
