#include "archive/lib/entry_name.h"

#include "platform/drive_map.h"

#include <QString>

#include <cstdio>

namespace kavrel::arc {

std::string EntryName::joined() const {
  std::string out;
  for (const std::string& part : parts) {
    if (!out.empty()) out += '/';
    out += part;
  }
  return out;
}

std::string printableName(const std::string& name) {
  std::string out;
  for (unsigned char c : name) {
    // Bytes from 0x80 up pass unchanged, which keeps UTF-8 intact; a line feed becomes \x0A.
    if (c < 0x20 || c == 0x7F) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

EntryName checkEntryName(const std::string& name) {
  EntryName result;
  if (name.empty()) {
    result.refusal = "the name is empty";
    return result;
  }
  for (unsigned char c : name) {
    if (c < 0x20 || c == 0x7F) {
      result.refusal = "the name holds control characters";
      return result;
    }
  }
  const char first = name[0];
  if (first == '/' || first == '\\') {
    result.refusal = kLeavesTarget;
    return result;
  }
  // A drive letter is refused even without a separator after it, as in C:x.
  if (name.size() >= 2 && name[1] == ':' && ((first >= 'A' && first <= 'Z') || (first >= 'a' && first <= 'z'))) {
    result.refusal = kLeavesTarget;
    return result;
  }
  result.endsInSeparator = name.back() == '/' || name.back() == '\\';
  std::string part;
  auto flush = [&]() -> bool {
    if (part.empty() || part == ".") {
      part.clear();
      return true;
    }
    // A ".." is refused wherever it stands, so a/../b fails though it would stay inside the
    // target. parts already holds a by then, so refusal has to be looked at first.
    if (part == "..") {
      result.refusal = kLeavesTarget;
      return false;
    }
    if (!DriveMap::checkName(QString::fromStdString(part)).ok()) {
      result.refusal = "\"" + part + "\" is a name Windows cannot hold";
      return false;
    }
    result.parts.push_back(part);
    part.clear();
    return true;
  };
  for (char c : name) {
    if (c == '/' || c == '\\') {
      if (!flush()) return result;
    } else {
      part += c;
    }
  }
  // The last part may have no separator after it and needs its own flush.
  if (!flush()) return result;
  if (result.parts.empty()) result.refusal = "the name is empty";
  // Windows paths end at 32767 characters; a deeper name is an attack on
  // the file system rather than a file.
  if (result.parts.size() > kMaxDepth) result.refusal = "the path is nested too deeply";
  return result;
}

}  // namespace kavrel::arc
