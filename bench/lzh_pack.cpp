// lzh_pack: writes an LZH archive of a folder tree with our encoder, for the
// benchmark and for checking archives with the peers by hand.
//   lzh_pack [-m5|-m6|-m7] [-tN] [-x] ARCHIVE FOLDER   (-x: the high effort)
// Members are the folder's contents with relative names, folders included,
// in name order; links are stored as what they point to, links to folders
// are left out. The exit status is 1 when a member was skipped.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "archive/lib/lzh_encode/lzh_writer.h"

namespace {

// The members below a folder, one at a time: each folder is read when its
// turn comes, as the program's own walk does, so that compressing starts
// before the whole tree is read; and each entry's status is taken relative
// to its open folder and handed to the writer, which then needs no stat of
// its own by the full path.
class FolderWalk {
 public:
  explicit FolderWalk(const std::string& root) { enter(root, ""); }
  ~FolderWalk() {
    for (Folder& folder : folders_) closedir(folder.dir);
  }
  FolderWalk(const FolderWalk&) = delete;
  FolderWalk& operator=(const FolderWalk&) = delete;

  bool next(kavrel::lzh::SourceMember& member) {
    while (!folders_.empty()) {
      Folder& folder = folders_.back();
      if (folder.at == folder.names.size()) {
        closedir(folder.dir);
        folders_.pop_back();
        continue;
      }
      const std::string& name = folder.names[folder.at++];
      // A link counts as what it points to; links to folders are left out.
      // An entry without a status (gone, a link that leads nowhere) is the
      // writer's to report.
      struct stat status {};
      bool known = fstatat(dirfd(folder.dir), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0;
      const bool link = known && S_ISLNK(status.st_mode);
      if (link) known = fstatat(dirfd(folder.dir), name.c_str(), &status, 0) == 0;
      const bool isFolder = known && S_ISDIR(status.st_mode);
      if (link && isFolder) continue;
      member = {folder.host + "/" + name, folder.prefix + name, isFolder, std::nullopt};
      if (known) member.status = status;
      if (isFolder) enter(member.hostPath, member.archiveName + "/");  // may move folder
      return true;
    }
    return false;
  }

 private:
  struct Folder {
    std::string host;
    std::string prefix;  // of the members' names: "" or "name/"
    DIR* dir = nullptr;
    std::vector<std::string> names;  // in byte order
    size_t at = 0;
  };

  void enter(const std::string& host, const std::string& prefix) {
    DIR* dir = opendir(host.c_str());
    if (!dir) {
      std::fprintf(stderr, "cannot read the folder %s: %s\n", host.c_str(), std::strerror(errno));
      std::exit(2);
    }
    std::vector<std::string> names;
    while (const dirent* entry = readdir(dir))
      if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) names.emplace_back(entry->d_name);
    std::sort(names.begin(), names.end());
    folders_.push_back({host, prefix, dir, std::move(names), 0});
  }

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
