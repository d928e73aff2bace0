/*
 * Splits a command line into words and turns them into one typed command, or into a BadCommand
 * holding the reason. parseUnlha and parseUnZip both start with splitCommand and then dispatch on
 * the lower-cased first word to parseAdd, takeExtract or takeList. The take helpers read words by
 * index and report through a bool and an error string, which their callers wrap in BadCommand.
 * Parsing stops at the first fault and touches no files.
 */
#include "archive/lib/command_line.h"

#include <algorithm>
#include <cctype>
#include <optional>

namespace kavrel::arc {
namespace {

std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

// Quoting decides: a bare -a1 is a switch, while "-a1" in quotes is data and ends the switch loop
// in parseAdd.
bool isSwitch(const Word& word) { return !word.quoted && !word.text.empty() && word.text[0] == '-'; }

bool endsInBackslash(const std::string& path) { return !path.empty() && path.back() == '\\'; }

// A path word: quoted, not empty.
bool takePath(const std::vector<Word>& words, size_t index, const char* what, std::string& out, std::string& error) {
  if (index >= words.size()) {
    error = std::string("the ") + what + " is missing";
    return false;
  }
  const Word& word = words[index];
  if (!word.quoted) {
    error = std::string("the ") + what + " must be given in double quotes";
    return false;
  }
  if (word.text.empty()) {
    error = std::string("the ") + what + " is empty";
    return false;
  }
  out = word.text;
  return true;
}

bool takeFolder(const std::vector<Word>& words, size_t index, const char* what, std::string& out,
                std::string& error) {
  if (!takePath(words, index, what, out, error)) return false;
  if (!endsInBackslash(out)) {
    error = std::string("the ") + what + " must end in \"\\\"";
    return false;
  }
  return true;
}

bool noMore(const std::vector<Word>& words, size_t index, std::string& error) {
  if (index < words.size()) {
    error = "unexpected word \"" + words[index].text + "\"";
    return false;
  }
  return true;
}

// The words of an extract command from first on: the archive, the target
// folder and nothing more.
template <class Command>
Command takeExtract(const std::vector<Word>& words, size_t first) {
  ExtractCommand x;
  std::string error;
  // The checks run in order and stop at the first failure, so error describes the earliest bad
  // word. For x -a1 "A" "T\" first is 2: the archive is word 2, the target word 3, and a word 4
  // would be refused.
  if (!takePath(words, first, "archive", x.archive, error) ||
      !takeFolder(words, first + 1, "target folder", x.target, error) || !noMore(words, first + 2, error))
    return BadCommand{error};
  return x;
}

// The words of a list command from first on: the archive and nothing more.
template <class Command>
Command takeList(const std::vector<Word>& words, size_t first) {
  ListCommand l;
  std::string error;
  if (!takePath(words, first, "archive", l.archive, error) || !noMore(words, first + 1, error)) return BadCommand{error};
  return l;
}

// Splits line and gives its first word, the command, in lower case; the
// reason when the line holds no command.
std::optional<BadCommand> splitCommand(const std::string& line, std::vector<Word>& words, std::string& command) {
  std::string error;
  if (!splitWords(line, words, error)) return BadCommand{error};
  if (words.empty()) return BadCommand{"the command line is empty"};
  if (words[0].quoted) return BadCommand{"the command is missing"};
  command = lower(words[0].text);
  return std::nullopt;
}

UnlhaCommand parseAdd(const std::vector<Word>& words) {
  AddCommand add;
  bool modeGiven = false;
  bool methodGiven = false;
  size_t i = 1;
  for (; i < words.size() && isSwitch(words[i]); ++i) {
    const std::string sw = lower(words[i].text);
    if (sw == "-a1" || sw == "-d1") {
      if (modeGiven) return BadCommand{"only one of -a1 and -d1 may be given"};
      modeGiven = true;
      add.wholeTree = sw == "-d1";
    } else if (sw.size() >= 4 && sw.compare(0, 3, "-jm") == 0 && (sw[3] == '5' || sw[3] == '6' || sw[3] == '7') &&
               (sw.size() == 4 || sw.substr(4) == "x")) {
      if (methodGiven) return BadCommand{"the method switch is given twice"};
      methodGiven = true;
      // The size and suffix are already checked, so sw[3] is 5, 6 or 7 and a fifth character can
      // only be x: -jm6x gives Lh6 with highEffort.
      add.method = sw[3] == '5' ? LzhMethod::Lh5 : sw[3] == '6' ? LzhMethod::Lh6 : LzhMethod::Lh7;
      add.highEffort = sw.size() == 5;
    } else {
      return BadCommand{"unknown switch \"" + words[i].text + "\" for a"};
    }
  }
  if (!modeGiven) return BadCommand{"a needs -a1 (named files) or -d1 (the whole folder)"};
  std::string error;
  // i now stands at the first word that is not a switch. A switch placed after this point is
  // unquoted and fails as a path or file name.
  if (!takePath(words, i, "archive", add.archive, error)) return BadCommand{error};
  if (endsInBackslash(add.archive)) return BadCommand{"the archive must be a file, not a folder"};
  if (!takeFolder(words, i + 1, "folder to compress", add.folder, error)) return BadCommand{error};
  for (size_t k = i + 2; k < words.size(); ++k) {
    if (!words[k].quoted) return BadCommand{"file names must be given in double quotes"};
    const std::string& name = words[k].text;
    if (name.empty()) return BadCommand{"a file name is empty"};
    // A name with a separator or a colon would be a path of its own rather than an entry of
    // folder: sub\a.txt is refused, a.txt passes.
    if (name.find('\\') != std::string::npos || name.find('/') != std::string::npos || name.find(':') != std::string::npos)
      return BadCommand{"\"" + name + "\" is not a bare file name"};
    add.names.push_back(name);
  }
  if (!add.wholeTree && add.names.empty()) return BadCommand{"-a1 needs at least one file name"};
  if (add.wholeTree && !add.names.empty()) return BadCommand{"-d1 takes the whole folder and no file names"};
  return add;
}

}  // namespace

bool splitWords(const std::string& line, std::vector<Word>& words, std::string& error) {
  // On failure words keeps what was read before the fault, so callers use it after a true result
  // only.
  words.clear();
  size_t i = 0;
  const size_t n = line.size();
  while (i < n) {
    if (line[i] == ' ' || line[i] == '\t') {
      ++i;
      continue;
    }
    Word word;
    if (line[i] == '"') {
      // The search starts after the opening quote, so "" yields an empty quoted word; it is kept
      // so that the parser can report it as empty.
      const size_t close = line.find('"', i + 1);
      if (close == std::string::npos) {
        error = "a double quote is not closed";
        return false;
      }
      word.text = line.substr(i + 1, close - i - 1);
      word.quoted = true;
      i = close + 1;
      // Without this check "A""B" would pass as two words with nothing between them.
      if (i < n && line[i] != ' ' && line[i] != '\t') {
        error = "a quoted word must be followed by a space";
        return false;
      }
    } else {
      const size_t end = line.find_first_of(" \t\"", i);
      // A bare word ends at a blank or at the end of the line. A quote inside it, as in -a1"A", is
      // an error rather than the start of a new word.
      const size_t stop = end == std::string::npos ? n : end;
      if (stop < n && line[stop] == '"') {
        error = "a double quote inside a word";
        return false;
      }
      word.text = line.substr(i, stop - i);
      i = stop;
    }
    words.push_back(std::move(word));
  }
  return true;
}

UnlhaCommand parseUnlha(const std::string& line) {
  std::vector<Word> words;
  std::string command;
  if (const auto bad = splitCommand(line, words, command)) return *bad;
  if (command == "a") return parseAdd(words);
  if (command == "x") {
    // The size test comes first because words[1] is read next. -A1 is accepted too, since the
    // comparison is in lower case.
    if (words.size() < 2 || lower(words[1].text) != "-a1" || words[1].quoted)
      return BadCommand{"x needs the switch -a1"};
    return takeExtract<UnlhaCommand>(words, 2);
  }
  if (command == "l") return takeList<UnlhaCommand>(words, 1);
  return BadCommand{"unknown command \"" + words[0].text + "\" (a, x or l)"};
}

UnZipCommand parseUnZip(const std::string& line) {
  std::vector<Word> words;
  std::string command;
  if (const auto bad = splitCommand(line, words, command)) return *bad;
  // Here the dash word is itself the command, so the paths start at index 1, one earlier than for
  // x.
  if (command == "-xs") return takeExtract<UnZipCommand>(words, 1);
  if (command == "-l") return takeList<UnZipCommand>(words, 1);
  return BadCommand{"unknown command \"" + words[0].text + "\" (-xs or -l)"};
}

}  // namespace kavrel::arc
