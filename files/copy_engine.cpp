#include "files/copy_engine.h"

#include "core/paths.h"
#include "files/folder_nesting.h"
#include "files/folder_walk.h"

#include <QSet>
#include <QStringList>

#include <optional>

namespace kavrel {

namespace {

// What one level of a folder copy knows when it has made its target itself:
// the folder then holds only what this level copied into it, so a file whose
// name (ignoring case) is not among those is new there and needs neither the
// newer-only comparison nor a case-insensitive lookup of its destination.
struct FreshTarget {
  QString sourceHost;  // host path of the source folder
  QString targetHost;  // host path of the target folder, made by this level
  QSet<QString> copiedNames;  // case-folded names copied so far
};

int16_t copyOneFile(Session& session, const QString& srcFil, const QString& dstDir, FreshTarget* fresh);

// Capacities of the per-folder tables of a folder copy.
constexpr int kFileTableSize = 501;
constexpr int kSubFolderTableSize = 101;

// One level of the folder copy. topSource is the folder the caller asked to
// copy; an existing target inside it is refused at every level.
int16_t copyFolderLevel(Session& session, const QString& srcFol, const QString& dstDir, const QString& topSource) {
  try {
    const QString target = nrmDir(dstDir) + lwrPth(srcFol) + QLatin1Char('\\');
    const QString source = nrmDir(srcFol);
    FileSystem& fs = session.fs;

    if (folderIsSameOrInside(fs, target, topSource) || folderIsSameOrInside(fs, dstDir, topSource)) {
      session.dialogs.message(copyIntoItselfMessage(target, nrmDir(topSource)));
      return 0;
    }

    std::optional<FreshTarget> fresh;
    session.checkpoint();  // before the target folder is made
    if (!fs.folderExists(target)) {
      check(fs.makeFolder(target));
      session.log.appendLine(QStringLiteral("Success to make ") + target + QLatin1Char('.'));
      auto targetHost = fs.hostPath(target);
      if (targetHost.ok()) fresh = FreshTarget{{}, targetHost.value(), {}};
    } else {
      const QString question = QStringLiteral("複写先に同名ﾌｫﾙﾀﾞ") + target + QStringLiteral("があります。上書きしますか？");
      if (session.dialogs.message(question, Buttons::YesNo) != Answer::Yes) return 0;
    }

    // One enumeration fills both tables; nothing is copied meanwhile.
    QStringList files;
    QStringList subFolders;
    // Closed before the sub-folders are entered: a deep tree holds no
    // descriptor per level.
    std::unique_ptr<HostFolder> open = HostFolder::open(fs, source).orThrow();
    for (const HostFolder::Entry& entry : open->entries().orThrow()) {
      if (entry.directory) {
        if (subFolders.size() >= kSubFolderTableSize) fail(ErrorCode::SubscriptOutOfRange, source + entry.name);
        subFolders << entry.name;
      } else {
        if (files.size() >= kFileTableSize) fail(ErrorCode::SubscriptOutOfRange, source + entry.name);
        files << entry.name;
      }
    }

    if (fresh) fresh->sourceHost = open->hostPath();
    open.reset();
    for (const QString& file : files) {
      if (copyOneFile(session, source + file, target, fresh ? &*fresh : nullptr) == 0) return 0;
    }
    for (const QString& subFolder : subFolders) {
      if (copyFolderLevel(session, source + subFolder, target, topSource) == 0) return 0;
    }
    return 1;
  } catch (const Failure& failure) {
    if (showTrap(session.dialogs, failure.status(), QStringLiteral("cpyFol"), Buttons::OkCancel) == Answer::Cancel)
      session.dialogs.endSystem();
    return 0;
  }
}

}  // namespace

bool sourceIsLater(FileTime source, FileTime destination) {
  // Only a destination time in whole seconds can have been rounded by its
  // disk; any other is compared exactly, so that a genuine edit is never
  // taken for rounding (a move would then delete the newer source).
  constexpr FileTime kSecond = FileTime(1000) * 1000 * 1000;
  FileTime step = 1;
  if (destination % kSecond == 0) step = (destination / kSecond) % 2 == 0 ? kTimeResolution : kSecond;
  return source - destination >= step;
}

QString copyIntoItselfMessage(const QString& target, const QString& source) {
  return QStringLiteral("複写先") + target + QStringLiteral("は複写元ﾌｫﾙﾀﾞ") + source +
         QStringLiteral("と同じか、その中にあります。ﾌｫﾙﾀﾞをそれ自身の中へは複写できません。");
}

int16_t cpyFil(Session& session, const QString& srcFil, const QString& dstDir) {
  return copyOneFile(session, srcFil, dstDir, nullptr);
}

namespace {

int16_t copyOneFile(Session& session, const QString& srcFil, const QString& dstDir, FreshTarget* fresh) {
  try {
    session.nextItem(srcFil);
    const QString name = lwrPth(srcFil);
    const QString destination = nrmDir(dstDir) + name;
    FileSystem& fs = session.fs;
    if (fresh != nullptr) {
      const QString folded = name.toCaseFolded();
      if (!fresh->copiedNames.contains(folded)) {
        check(DriveMap::checkName(name));
        check(host::copyFile(fresh->sourceHost + QLatin1Char('/') + name, fresh->targetHost + QLatin1Char('/') + name));
        fresh->copiedNames.insert(folded);
        session.log.appendLine(QStringLiteral("Success to copy ") + destination + QLatin1Char('.'));
        session.itemDone();
        return 1;
      }
    }
    if (session.window.cpyChecked() && fs.fileExists(destination)) {
      const FileTime sourceTime = fs.modificationTime(srcFil).orThrow();
      const FileTime destinationTime = fs.modificationTime(destination).orThrow();
      if (!sourceIsLater(sourceTime, destinationTime)) return 1;
    }
    check(fs.copyFile(srcFil, destination));
    session.log.appendLine(QStringLiteral("Success to copy ") + destination + QLatin1Char('.'));
    session.itemDone();
    return 1;
  } catch (const Failure& failure) {
    session.checkpoint();  // a copy the user stopped midway is no failure
    showTrap(session.dialogs, failure.status(), QStringLiteral("cpyFil"));
    return 0;
  }
}

}  // namespace

int16_t cpySelFil(Session& session, const QString& srcDir, const QString& dstDir) {
  try {
    const QString folder = nrmDir(srcDir);
    const int count = session.selection.selFilCnt();
    for (int i = 0; i < count; ++i) {
      if (cpyFil(session, folder + session.selection.selFilNms(i), dstDir) == 0) return 0;
    }
    return 1;
  } catch (const Failure& failure) {
    showTrap(session.dialogs, failure.status(), QStringLiteral("cpySelFil"));
    return 0;
  }
}

int16_t cpyFol(Session& session, const QString& srcFol, const QString& dstDir) {
  return copyFolderLevel(session, srcFol, dstDir, srcFol);
}

}  // namespace kavrel
