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

// The members below a folder, one at a time: each folder is read when its
// turn comes, as the program's own walk does, so that compressing starts
// before the whole tree is read.
class FolderWalk {
 public:
  explicit FolderWalk(const std::filesystem::path& root) : root_(root) { enter(root); }

  bool next(kavrel::lzh::SourceMember& member) {
    while (!folders_.empty()) {
      Folder& folder = folders_.back();
      if (folder.at == folder.entries.size()) {
        folders_.pop_back();
        continue;
      }
      const std::filesystem::directory_entry entry = folder.entries[folder.at++];
      if (entry.is_symlink() && entry.is_directory()) continue;
      const bool isFolder = entry.is_directory();
      member = {entry.path().string(), entry.path().lexically_relative(root_).generic_string(), isFolder};
      if (isFolder) enter(entry.path());
      return true;
    }
    return false;
  }

 private:
  struct Folder {
    std::vector<std::filesystem::directory_entry> entries;  // in name order
    size_t at = 0;
  };

  void enter(const std::filesystem::path& folder) {
    std::vector<std::filesystem::directory_entry> entries;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) entries.push_back(entry);
    std::sort(entries.begin(), entries.end(),
              [](const auto& a, const auto& b) { return a.path().filename() < b.path().filename(); });
    folders_.push_back({std::move(entries), 0});
  }

  std::filesystem::path root_;
  std::vector<Folder> folders_;
};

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
  FolderWalk walk(argv[arg + 1]);
  const kavrel::lzh::MemberSource members = [&](kavrel::lzh::SourceMember& member) { return walk.next(member); };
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
