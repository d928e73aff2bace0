#include "files/copy_engine.h"

#include "core/paths.h"
#include "files/folder_nesting.h"

#include <QStringList>

namespace kavrel {

namespace {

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

    if (!fs.folderExists(target)) {
      check(fs.makeFolder(target));
      session.log.appendLine(QStringLiteral("Success to make ") + target + QLatin1Char('.'));
    } else {
      const QString question = QStringLiteral("複写先に同名ﾌｫﾙﾀﾞ") + target + QStringLiteral("があります。上書きしますか？");
      if (session.dialogs.message(question, Buttons::YesNo) != Answer::Yes) return 0;
    }

    // One enumeration fills both tables; nothing is copied meanwhile.
    const QStringList names = fs.entries(source).orThrow();
    QStringList files;
    QStringList subFolders;
    for (const QString& name : names) {
      const FileAttributes attributes = fs.attributes(source + name).orThrow();
      if (attributes.directory) {
        if (subFolders.size() >= kSubFolderTableSize) fail(ErrorCode::SubscriptOutOfRange, source + name);
        subFolders << name;
      } else {
        if (files.size() >= kFileTableSize) fail(ErrorCode::SubscriptOutOfRange, source + name);
        files << name;
      }
    }

    for (const QString& file : files) {
      if (cpyFil(session, source + file, target) == 0) return 0;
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

bool sourceIsLater(FileTime source, FileTime destination) { return source - destination >= kTimeResolution; }

QString copyIntoItselfMessage(const QString& target, const QString& source) {
  return QStringLiteral("複写先") + target + QStringLiteral("は複写元ﾌｫﾙﾀﾞ") + source +
         QStringLiteral("と同じか、その中にあります。ﾌｫﾙﾀﾞをそれ自身の中へは複写できません。");
}

int16_t cpyFil(Session& session, const QString& srcFil, const QString& dstDir) {
  try {
    const QString destination = nrmDir(dstDir) + lwrPth(srcFil);
    FileSystem& fs = session.fs;
    if (session.window.cpyChecked() && fs.fileExists(destination)) {
      const FileTime sourceTime = fs.modificationTime(srcFil).orThrow();
      const FileTime destinationTime = fs.modificationTime(destination).orThrow();
      if (!sourceIsLater(sourceTime, destinationTime)) return 1;
    }
    check(fs.copyFile(srcFil, destination));
    session.log.appendLine(QStringLiteral("Success to copy ") + destination + QLatin1Char('.'));
    return 1;
  } catch (const Failure& failure) {
    showTrap(session.dialogs, failure.status(), QStringLiteral("cpyFil"));
    return 0;
  }
}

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
