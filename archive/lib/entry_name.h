// entry_name.h: deciding whether a member name may be extracted.
//
// A member is written only at a path below the target folder. checkEntryName
// takes a decoded name ("/" or "\" separated) and gives its components, or
// the reason it is refused: "..", an absolute path, a drive letter, a UNC
// name, control characters, or a component Windows cannot hold. "." and
// empty components (doubled separators) are dropped; a trailing separator
// marks a folder.
#pragma once

#include <string>
#include <vector>

namespace kavrel::arc {

struct EntryName {
  std::vector<std::string> parts;  // UTF-8 components, none empty, "." or ".."
  bool endsInSeparator = false;
  std::string refusal;             // empty when the name may be used
  bool ok() const { return refusal.empty(); }
  std::string joined() const;      // parts joined with "/"
};

EntryName checkEntryName(const std::string& name);

// The name as a report shows it: control characters as \xNN.
std::string printableName(const std::string& name);

inline const char* kLeavesTarget = "path leaves the target folder";
inline constexpr size_t kMaxDepth = 512;

}  // namespace kavrel::arc
