// The two archiver command-line parsers on arbitrary lines. An accepted
// command names its archive, and a folder word ends in "\".
#include "archive/lib/command_line.h"

#include <cstdlib>
#include <string>
#include <variant>

namespace {

// The empty test comes first because back() on an empty string is undefined; "C:\" passes, "C:"
// aborts.
void checkFolder(const std::string& folder) {
  if (folder.empty() || folder.back() != '\\') std::abort();
}

template <class Command>
void check(const Command& command) {
  using namespace kavrel::arc;
  // get_if does not compile for a type the variant lacks, so AddCommand is looked up only in a
  // four-alternative variant; changing the number of alternatives means changing this count.
  if constexpr (std::variant_size_v<Command> == 4) {
    if (const auto* add = std::get_if<AddCommand>(&command)) {
      if (add->archive.empty()) std::abort();
      checkFolder(add->folder);
    }
  }
  if (const auto* extract = std::get_if<ExtractCommand>(&command)) {
    if (extract->archive.empty()) std::abort();
    checkFolder(extract->target);
  } else if (const auto* list = std::get_if<ListCommand>(&command)) {
    if (list->archive.empty()) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Built from pointer and size, so NUL bytes inside the input reach the parsers.
  const std::string line(reinterpret_cast<const char*>(data), size);
  check(kavrel::arc::parseUnlha(line));
  check(kavrel::arc::parseUnZip(line));
  std::vector<kavrel::arc::Word> words;
  std::string error;
  // Neither words nor error is examined; the call only has to return.
  kavrel::arc::splitWords(line, words, error);
  return 0;
}
