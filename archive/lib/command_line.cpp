#include "archive/lib/command_line.h"

#include <algorithm>
#include <cctype>

namespace kavrel::arc {
namespace {

std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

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
    } else if (sw == "-jm5" || sw == "-jm6" || sw == "-jm7") {
      if (methodGiven) return BadCommand{"the method switch is given twice"};
      methodGiven = true;
      add.method = sw == "-jm5" ? LzhMethod::Lh5 : sw == "-jm6" ? LzhMethod::Lh6 : LzhMethod::Lh7;
    } else {
      return BadCommand{"unknown switch \"" + words[i].text + "\" for a"};
    }
  }
  if (!modeGiven) return BadCommand{"a needs -a1 (named files) or -d1 (the whole folder)"};
  std::string error;
  if (!takePath(words, i, "archive", add.archive, error)) return BadCommand{error};
  if (endsInBackslash(add.archive)) return BadCommand{"the archive must be a file, not a folder"};
  if (!takeFolder(words, i + 1, "folder to compress", add.folder, error)) return BadCommand{error};
  for (size_t k = i + 2; k < words.size(); ++k) {
    if (!words[k].quoted) return BadCommand{"file names must be given in double quotes"};
    const std::string& name = words[k].text;
    if (name.empty()) return BadCommand{"a file name is empty"};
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
      const size_t close = line.find('"', i + 1);
      if (close == std::string::npos) {
        error = "a double quote is not closed";
        return false;
      }
      word.text = line.substr(i + 1, close - i - 1);
      word.quoted = true;
      i = close + 1;
      if (i < n && line[i] != ' ' && line[i] != '\t') {
        error = "a quoted word must be followed by a space";
        return false;
      }
    } else {
      const size_t end = line.find_first_of(" \t\"", i);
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
  std::string error;
  if (!splitWords(line, words, error)) return BadCommand{error};
  if (words.empty()) return BadCommand{"the command line is empty"};
  if (words[0].quoted) return BadCommand{"the command is missing"};
  const std::string command = lower(words[0].text);
  if (command == "a") return parseAdd(words);
  if (command == "x") {
    if (words.size() < 2 || lower(words[1].text) != "-a1" || words[1].quoted)
      return BadCommand{"x needs the switch -a1"};
    ExtractCommand x;
    if (!takePath(words, 2, "archive", x.archive, error) || !takeFolder(words, 3, "target folder", x.target, error) ||
        !noMore(words, 4, error))
      return BadCommand{error};
    return x;
  }
  if (command == "l") {
    ListCommand l;
    if (!takePath(words, 1, "archive", l.archive, error) || !noMore(words, 2, error)) return BadCommand{error};
    return l;
  }
  return BadCommand{"unknown command \"" + words[0].text + "\" (a, x or l)"};
}

UnZipCommand parseUnZip(const std::string& line) {
  std::vector<Word> words;
  std::string error;
  if (!splitWords(line, words, error)) return BadCommand{error};
  if (words.empty()) return BadCommand{"the command line is empty"};
  if (words[0].quoted) return BadCommand{"the command is missing"};
  const std::string command = lower(words[0].text);
  if (command == "-xs") {
    ExtractCommand x;
    if (!takePath(words, 1, "archive", x.archive, error) || !takeFolder(words, 2, "target folder", x.target, error) ||
        !noMore(words, 3, error))
      return BadCommand{error};
    return x;
  }
  if (command == "-l") {
    ListCommand l;
    if (!takePath(words, 1, "archive", l.archive, error) || !noMore(words, 2, error)) return BadCommand{error};
    return l;
  }
  return BadCommand{"unknown command \"" + words[0].text + "\" (-xs or -l)"};
}

}  // namespace kavrel::arc
