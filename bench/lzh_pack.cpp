// lzh_pack: writes an LZH archive of a folder tree with our encoder, for the
// benchmark and for checking archives with the peers by hand.
//   lzh_pack [-m5|-m6|-m7] [-tN] [-x] ARCHIVE FOLDER   (-x: the high effort)
// Members are the folder's contents with relative names, folders included,
// in name order; links are stored as what they point to, links to folders
// are left out. The exit status is 1 when a member was skipped.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "archive/lib/lzh_encode/lzh_writer.h"

namespace {

void collect(const std::filesystem::path& root, const std::filesystem::path& folder,
             std::vector<kavrel::lzh::SourceMember>& members) {
  std::vector<std::filesystem::directory_entry> entries;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) entries.push_back(entry);
  std::sort(entries.begin(), entries.end(),
            [](const auto& a, const auto& b) { return a.path().filename() < b.path().filename(); });
  for (const auto& entry : entries) {
    if (entry.is_symlink() && entry.is_directory()) continue;
    const bool isFolder = entry.is_directory();
    members.push_back({entry.path().string(), entry.path().lexically_relative(root).generic_string(), isFolder});
    if (isFolder) collect(root, entry.path(), members);
  }
}

}  // namespace

int main(int argc, char** argv) {
  kavrel::lzh::AddOptions options;
  int arg = 1;
  for (; arg < argc && argv[arg][0] == '-'; ++arg) {
    if (std::strcmp(argv[arg], "-m5") == 0) options.method = kavrel::lzh::Method::Lh5;
    else if (std::strcmp(argv[arg], "-m6") == 0) options.method = kavrel::lzh::Method::Lh6;
    else if (std::strcmp(argv[arg], "-m7") == 0) options.method = kavrel::lzh::Method::Lh7;
    else if (std::strncmp(argv[arg], "-t", 2) == 0) options.threads = std::atoi(argv[arg] + 2);
    else if (std::strcmp(argv[arg], "-x") == 0) options.highEffort = true;
    else break;
  }
  if (argc - arg != 2) {
    std::fprintf(stderr, "usage: lzh_pack [-m5|-m6|-m7] [-tN] [-x] ARCHIVE FOLDER\n");
    return 2;
  }
  std::vector<kavrel::lzh::SourceMember> members;
  collect(argv[arg + 1], argv[arg + 1], members);
  const bool quiet = std::getenv("LZH_PACK_QUIET") != nullptr;
  size_t skipped = 0;
  const bool ok = kavrel::lzh::addToArchive(
      argv[arg], members, options,
      [&](const std::string& line) {
        if (!quiet || line.rfind("error:", 0) == 0 || line.rfind("skipped:", 0) == 0) std::puts(line.c_str());
      },
      &skipped);
  return ok && skipped == 0 ? 0 : 1;
}
