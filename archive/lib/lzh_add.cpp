#include "archive/lib/lzh_add.h"

#include "archive/lib/host_path.h"
#include "archive/lib/path_commands.h"
#include "platform/drive_map.h"
#include "platform/host_name.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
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

// Appends the tree below folderHost, names prefixed by prefix ("" or
// "name/"), folders before their contents, in byte order of the names so
// that the same folder always gives the same archive.
void addTree(const QString& folderHost, const std::string& prefix, const ArchiveIdentity& archive,
             std::vector<lzh::SourceMember>& members, Report& report, int depth) {
  if (depth > 256) {
    report.line("skipped: " + prefix + " (folders nested too deeply)");
    return;
  }
  QDir dir(folderHost);
  QStringList names = dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::NoSort);
  std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) { return a.toUtf8() < b.toUtf8(); });
  for (const QString& name : names) {
    const QString host = folderHost + QLatin1Char('/') + name;
    const std::string archiveName = prefix + name.toStdString();
    const QFileInfo info(host);
    if (isArchive(host, archive)) continue;
    if (info.isSymLink() && info.isDir()) {
      report.line("skipped: " + archiveName + " (a link to a folder)");
      continue;
    }
    if (info.isDir()) {
      members.push_back({toHostName(host).toStdString(), archiveName, true});
      addTree(host, archiveName + "/", archive, members, report, depth + 1);
    } else if (info.isFile()) {
      members.push_back({toHostName(host).toStdString(), archiveName, false});
    } else {
      report.line("skipped: " + archiveName + " (not a regular file)");
    }
  }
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
  if (command.wholeTree) {
    addTree(folderHost, "", archive, members, report, 0);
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
    const std::optional<QString> host = translated.value();
    const QFileInfo info(*host);
    // The name as it is on disk (a case-insensitive match may differ).
    const std::string stored = info.fileName().toStdString();
    if (isArchive(*host, archive)) {
      report.line("skipped: " + stored + " (the archive itself)");
      continue;
    }
    if (info.isDir() && !info.isSymLink()) {
      members.push_back({toHostName(*host).toStdString(), stored, true});
      addTree(*host, stored + "/", archive, members, report, 1);
    } else if (info.isFile()) {
      members.push_back({toHostName(*host).toStdString(), stored, false});
    } else {
      report.failure("error: " + name + " was not found in " + command.folder);
      ok = false;
    }
  }
  return ok;
}

void addLzh(const AddCommand& command, Report& report) {
  if (!namesCanBeMade(command.archive, "archive", report)) return;
  const std::optional<QString> archiveHost = toHostPath(command.archive, "archive", report);
  const std::optional<QString> folderHost = toHostPath(command.folder, "folder", report);
  if (!archiveHost || !folderHost) return;
  if (!QFileInfo(*folderHost).isDir()) {
    report.failure("error: the folder " + command.folder + " does not exist; no archive was written");
    return;
  }
  if (!QFileInfo(QFileInfo(*archiveHost).absolutePath()).isDir()) {
    report.failure("error: the folder of the archive " + command.archive + " does not exist; no archive was written");
    return;
  }
  if (QFileInfo(*archiveHost).isDir()) {
    report.failure("error: " + command.archive + " is a folder; no archive was written");
    return;
  }
  std::vector<lzh::SourceMember> members;
  if (!gatherMembers(command, *folderHost, *archiveHost, members, report)) {
    report.failure("error: no archive was written");
    return;
  }
  if (members.empty()) {
    report.failure("error: there is nothing to compress in " + command.folder + "; no archive was written");
    return;
  }
  lzh::AddOptions options;
  options.method = methodOf(command.method);
  options.highEffort = command.highEffort;
  const bool written =
      lzh::addToArchive(toHostName(*archiveHost).toStdString(), members, options, [&report](const std::string& line) { report.line(line); });
  if (!written) {
    report.failure("error: the archive " + command.archive + " was not written");
    return;
  }
  report.line("done: the archive " + command.archive + " is complete (" + std::to_string(members.size()) +
              (members.size() == 1 ? " member" : " members") + " given).");
}

}  // namespace kavrel::arc
