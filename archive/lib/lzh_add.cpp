#include "archive/lib/lzh_add.h"

#include "archive/lib/host_path.h"
#include "archive/lib/path_commands.h"
#include "platform/drive_map.h"
#include "platform/host_name.h"

#include <QFileInfo>

#include <algorithm>
#include <dirent.h>
#include <sys/stat.h>

namespace kavrel::arc {
namespace {

struct Identity {
  dev_t device = 0;
  ino_t inode = 0;
  bool known = false;
};

Identity identityOf(const QString& host) {
  struct stat st{};
  Identity id;
  if (::stat(toHostName(host).constData(), &st) == 0) id = {st.st_dev, st.st_ino, true};
  return id;
}

// The archive, or a temporary of the writer's beside it ("." + the
// archive's name + ".kvtmp-" + a suffix (AtomicFile's), or + "." + six
// characters (an older writer's), left by a crash).
struct ArchiveIdentity {
  Identity file;
  QString folder;
  QString temporaryPrefix;
};

ArchiveIdentity archiveIdentityOf(const QString& archiveHost) {
  const QFileInfo info(archiveHost);
  return {identityOf(archiveHost), info.absolutePath(), QLatin1Char('.') + info.fileName() + QLatin1Char('.')};
}

bool isArchive(const QString& host, const ArchiveIdentity& archive) {
  const QFileInfo info(host);
  const QString name = info.fileName();
  if (name.startsWith(archive.temporaryPrefix) && info.absolutePath() == archive.folder &&
      (name.size() == archive.temporaryPrefix.size() + 6 || name.startsWith(archive.temporaryPrefix + QStringLiteral("kvtmp-"))))
    return true;
  if (!archive.file.known) return false;
  const Identity id = identityOf(host);
  return id.known && id.device == archive.file.device && id.inode == archive.file.inode;
}

// An entry left out: the rest is still written, but the call fails so that
// no caller takes the archive for a complete one.
void skip(Report& report, const std::string& name, const char* reason) {
  report.failure("skipped: " + name + " (" + reason + ")");
}

enum class EntryKind { Missing, File, Folder, LinkToFolder, Other };

// What a host path is; a link counts as what it points to, except that a
// link to a folder is never followed (it could loop). status, when given,
// receives what stat() gives (the writer needs no second call).
EntryKind kindOf(const QByteArray& host, struct stat* status = nullptr) {
  struct stat local{};
  struct stat& st = status ? *status : local;
  if (::lstat(host.constData(), &st) != 0) return EntryKind::Missing;
  const bool link = S_ISLNK(st.st_mode);
  if (link && ::stat(host.constData(), &st) != 0) return EntryKind::Other;
  if (S_ISDIR(st.st_mode)) return link ? EntryKind::LinkToFolder : EntryKind::Folder;
  return S_ISREG(st.st_mode) ? EntryKind::File : EntryKind::Other;
}

// The member name of a host name. A byte that is not UTF-8 is stored as
// the Latin-1 character of the same value: names stay distinct, readers
// that know no such bytes can hold them, and a name in a legacy 8-bit
// charset mostly reads right.
std::string archiveNameOf(const QString& hostName, Report& report, const std::string& prefix) {
  if (!hasEscapedBytes(hostName)) return hostName.toStdString();
  QString name = hostName;
  for (QChar& ch : name)
    if (ch.unicode() >= 0xDC80 && ch.unicode() <= 0xDCFF) ch = QChar(ch.unicode() - 0xDC00);
  const std::string stored = name.toStdString();
  report.line("renamed: " + prefix + readableName(hostName).toStdString() + " is stored as " + prefix + stored +
              " (the name is not UTF-8)");
  return stored;
}

// Hands out the members below the folders given, one at a time: names
// prefixed by the folder's ("" or "name/"), folders before their contents,
// in byte order of the names so that the same folder always gives the same
// archive. Each folder is read when its turn comes, so the writer can
// compress the first files while the rest of the tree is still being read.
class TreeWalk {
 public:
  TreeWalk(const ArchiveIdentity& archive, Report& report) : archive_(archive), report_(report) {}

  // A member handed out as it is, before the next one given.
  void addMember(lzh::SourceMember member) { roots_.push_back({std::move(member), {}, {}, 0, true}); }
  // The tree below folderHost, after what was given before.
  void addTree(const QByteArray& folderHost, const std::string& prefix, int depth) {
    roots_.push_back({{}, folderHost, prefix, depth, false});
  }

  bool next(lzh::SourceMember& member) {
    for (;;) {
      if (!folders_.empty()) {
        Folder& folder = folders_.back();
        if (folder.at == folder.names.size()) {
          folders_.pop_back();
          continue;
        }
        const QByteArray& name = folder.names[folder.at++];
        const QByteArray host = folder.host + '/' + name;
        if (isArchive(fromHostName(host), archive_)) continue;
        const std::string archiveName = folder.prefix + archiveNameOf(fromHostName(name), report_, folder.prefix);
        struct stat status{};
        switch (kindOf(host, &status)) {
          case EntryKind::Folder: {
            member = {host.toStdString(), archiveName, true, status};
            const int depth = folder.depth + 1;
            enter(host, archiveName + "/", depth);  // may move folder
            ++given_;
            return true;
          }
          case EntryKind::File:
            member = {host.toStdString(), archiveName, false, status};
            ++given_;
            return true;
          case EntryKind::LinkToFolder: skip(report_, archiveName, "a link to a folder"); break;
          case EntryKind::Missing:
          case EntryKind::Other: skip(report_, archiveName, "not a regular file"); break;
        }
        continue;
      }
      if (nextRoot_ == roots_.size()) return false;
      Root& root = roots_[nextRoot_++];
      if (!root.isMember) {
        enter(root.folderHost, root.prefix, root.depth);
        continue;
      }
      member = std::move(root.member);
      ++given_;
      return true;
    }
  }
  // How many members were handed out.
  size_t given() const { return given_; }

 private:
  struct Root {
    lzh::SourceMember member;
    QByteArray folderHost;
    std::string prefix;
    int depth = 0;
    bool isMember = false;
  };
  struct Folder {
    QByteArray host;
    std::string prefix;
    int depth = 0;
    std::vector<QByteArray> names;  // sorted
    size_t at = 0;
  };

  void enter(const QByteArray& folderHost, const std::string& prefix, int depth) {
    if (depth > 256) {
      skip(report_, prefix, "folders nested too deeply");
      return;
    }
    std::vector<QByteArray> names;
    if (DIR* dir = ::opendir(folderHost.constData())) {
      while (const dirent* entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (name != "." && name != "..") names.push_back(name);
      }
      ::closedir(dir);
    } else {
      skip(report_, prefix.empty() ? std::string(".") : prefix, "the folder cannot be read");
      return;
    }
    std::sort(names.begin(), names.end());
    folders_.push_back({folderHost, prefix, depth, std::move(names), 0});
  }

  const ArchiveIdentity& archive_;
  Report& report_;
  std::vector<Root> roots_;
  size_t nextRoot_ = 0;
  std::vector<Folder> folders_;  // the folders being gone through, innermost last
  size_t given_ = 0;
};

// Resolves the entries command names (or its whole folder) into walk;
// false after reporting a name that cannot be taken: then nothing is to be
// written.
bool planMembers(const AddCommand& command, const QString& folderHost, TreeWalk& walk, const ArchiveIdentity& archive,
                 Report& report) {
  if (command.wholeTree) {
    walk.addTree(toHostName(folderHost), "", 0);
    return true;
  }
  bool ok = true;
  const DriveMap map = DriveMap::fromUserSettings();
  for (const std::string& name : command.names) {
    const Result<QString> translated = map.toHost(fromHostName(command.folder + name));
    if (!translated.ok()) {
      report.failure("error: " + name + " cannot be reached (" + translated.status().description().toStdString() + ")");
      ok = false;
      continue;
    }
    const QString host = translated.value();
    const QByteArray hostBytes = toHostName(host);
    // The name as it is on disk (a case-insensitive match may differ).
    const QString onDisk = host.mid(host.lastIndexOf(QLatin1Char('/')) + 1);
    if (isArchive(host, archive)) {
      report.line("skipped: " + onDisk.toStdString() + " (the archive itself)");
      continue;
    }
    const EntryKind kind = kindOf(hostBytes);
    const std::string stored = kind == EntryKind::Missing ? std::string() : archiveNameOf(onDisk, report, "");
    if (kind == EntryKind::Folder) {
      walk.addMember({hostBytes.toStdString(), stored, true});
      walk.addTree(hostBytes, stored + "/", 1);
    } else if (kind == EntryKind::File) {
      walk.addMember({hostBytes.toStdString(), stored, false});
    } else if (kind == EntryKind::LinkToFolder) {
      skip(report, stored, "a link to a folder");
    } else if (kind == EntryKind::Other) {
      skip(report, stored, "not a regular file");
    } else {
      report.failure("error: " + name + " was not found in " + command.folder);
      ok = false;
    }
  }
  return ok;
}

bool isFolder(const QString& host) {
  struct stat st{};
  return ::stat(toHostName(host).constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

lzh::Method methodOf(LzhMethod method) {
  switch (method) {
    case LzhMethod::Lh5: return lzh::Method::Lh5;
    case LzhMethod::Lh6: return lzh::Method::Lh6;
    case LzhMethod::Lh7: break;
  }
  return lzh::Method::Lh7;
}

}  // namespace

bool gatherMembers(const AddCommand& command, const QString& folderHost, const QString& archiveHost,
                   std::vector<lzh::SourceMember>& members, Report& report) {
  const ArchiveIdentity archive = archiveIdentityOf(archiveHost);
  TreeWalk walk(archive, report);
  if (!planMembers(command, folderHost, walk, archive, report)) return false;
  for (lzh::SourceMember member; walk.next(member);) members.push_back(std::move(member));
  return true;
}

void addLzh(const AddCommand& command, Report& report) {
  if (!namesCanBeMade(command.archive, "archive", report)) return;
  const std::optional<QString> archiveHost = toHostPath(command.archive, "archive", report);
  const std::optional<QString> folderHost = toHostPath(command.folder, "folder", report);
  if (!archiveHost || !folderHost) return;
  if (kindOf(toHostName(*folderHost)) != EntryKind::Folder) {
    report.failure("error: the folder " + command.folder + " does not exist; no archive was written");
    return;
  }
  if (!isFolder(QFileInfo(*archiveHost).absolutePath())) {
    report.failure("error: the folder of the archive " + command.archive + " does not exist; no archive was written");
    return;
  }
  if (isFolder(*archiveHost)) {
    report.failure("error: " + command.archive + " is a folder; no archive was written");
    return;
  }
  const ArchiveIdentity archive = archiveIdentityOf(*archiveHost);
  TreeWalk walk(archive, report);
  if (!planMembers(command, *folderHost, walk, archive, report)) {
    report.failure("error: no archive was written");
    return;
  }
  // The first member is taken here, to know that there is one; the rest as
  // the writer asks for them.
  lzh::SourceMember first;
  if (!walk.next(first)) {
    report.failure("error: there is nothing to compress in " + command.folder + "; no archive was written");
    return;
  }
  bool firstTaken = false;
  const lzh::MemberSource members = [&](lzh::SourceMember& member) {
    if (firstTaken) return walk.next(member);
    member = std::move(first);
    firstTaken = true;
    return true;
  };
  lzh::AddOptions options;
  options.method = methodOf(command.method);
  options.highEffort = command.highEffort;
  size_t skipped = 0;
  const bool written = lzh::addToArchive(toHostName(*archiveHost).toStdString(), members, options,
                                         [&report](const std::string& line) { report.line(line); }, &skipped);
  if (!written) {
    report.failure("error: the archive " + command.archive + " was not written");
    return;
  }
  if (skipped > 0) report.markFailed();
  if (report.failed()) {
    report.line("error: the archive " + command.archive + " was written without the entries skipped above.");
    return;
  }
  report.line("done: the archive " + command.archive + " is complete (" + std::to_string(walk.given()) +
              (walk.given() == 1 ? " member" : " members") + " given).");
}

}  // namespace kavrel::arc
