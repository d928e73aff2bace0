// command_line.h: the command lines the two archiver libraries accept.
//
// Words are separated by spaces; a double quote opens a word that runs to
// the next double quote (no escapes: Windows paths hold no quotes). Paths
// are Windows paths; a folder word ends in "\" inside its quotes.
//
// unlha32:
//   a [-a1 | -d1] [-jm5 | -jm6 | -jm7 | -jm5x | -jm6x | -jm7x] "ARCHIVE" "CUR\" ["NAME"...]
//       -a1: the named files of CUR (at least one name, bare names only);
//       -d1: the whole tree of CUR (no names). The method switch is our own
//       (default -lh7-; with x, the encoder's high effort: a few per cent
//       smaller, several times slower); switches may come in either order.
//   x -a1 "ARCHIVE" "TARGET\"      extract into TARGET (made when missing)
//   l "ARCHIVE"                    list
// unzip32:
//   -xs "ARCHIVE" "TARGET\"        extract
//   -l "ARCHIVE"                   list
// Anything else is refused with a reason that names the fault.
#pragma once

#include <string>
#include <variant>
#include <vector>

namespace kavrel::arc {

enum class LzhMethod { Lh5, Lh6, Lh7 };

struct AddCommand {
  bool wholeTree = false;  // -d1
  LzhMethod method = LzhMethod::Lh7;
  bool highEffort = false;  // -jm5x, -jm6x, -jm7x
  std::string archive;     // Windows path, UTF-8
  std::string folder;      // ends in "\"
  std::vector<std::string> names;
};

struct ExtractCommand {
  std::string archive;
  std::string target;  // ends in "\"
};

struct ListCommand {
  std::string archive;
};

struct BadCommand {
  std::string reason;
};

using UnlhaCommand = std::variant<AddCommand, ExtractCommand, ListCommand, BadCommand>;
using UnZipCommand = std::variant<ExtractCommand, ListCommand, BadCommand>;

// Splits a line into words; a missing closing quote is an error (nullopt
// through the bool).
struct Word {
  std::string text;
  bool quoted = false;
};
bool splitWords(const std::string& line, std::vector<Word>& words, std::string& error);

UnlhaCommand parseUnlha(const std::string& line);
UnZipCommand parseUnZip(const std::string& line);

}  // namespace kavrel::arc
