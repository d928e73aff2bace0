// Floppy backup and restore: the temporary archive is cut into disk-sized
// volumes in the root of A:, and gathered back from them.
#include "archive/mnu_bup.h"

#include "archive/archiver_library.h"
#include "archive/backup_temp.h"
#include "archive/backup_volumes.h"
#include "archive/command_line.h"
#include "core/paths.h"
#include "files/copy_engine.h"

#include <QFileInfo>

#include <exception>
#include <optional>

namespace kavrel {

namespace {

const QString kNoDestination = QStringLiteral("転送先ﾃﾞｨﾚｸﾄﾘを指定してください");
const QString kSetDisk = QStringLiteral("FDをセットした後、[OK]を推してください。");
const QString kDiskCountQuestion = QStringLiteral("復元するFDは何枚ですか？");

QString setDiskNumber(int64_t number) {
  return QString::number(number) + QStringLiteral("枚目のFDをセットした後、[OK]を推してください。");
}

// The user has just been asked to put a disk in: make sure there is one.
void requireDriveA(Session& session) {
  const DriveMap& drives = session.fs.driveMap();
  if (drives.isReady(QLatin1Char('A'))) return;
  // A: that follows the desktop's removable disk: the log says why there is
  // none and how to map A: by hand.
  if (const QString hint = drives.driveAHint(); !hint.isEmpty()) session.log.appendLine(hint);
  fail(ErrorCode::DeviceNotReady, QStringLiteral("A:"));
}

// Work stopped by the user ends without the command's last step; its
// temporary archive goes all the same (a trap leaves it, as it says).
class TemporaryGoesOnCancel {
 public:
  TemporaryGoesOnCancel(Session& session, const QString& path)
      : session_(session), path_(path), unwinding_(std::uncaught_exceptions()) {}
  ~TemporaryGoesOnCancel() {
    if (std::uncaught_exceptions() > unwinding_ && session_.work != nullptr && session_.work->stopped())
      (void)session_.fs.deleteFile(path_);
  }
  TemporaryGoesOnCancel(const TemporaryGoesOnCancel&) = delete;
  TemporaryGoesOnCancel& operator=(const TemporaryGoesOnCancel&) = delete;

 private:
  Session& session_;
  const QString& path_;
  int unwinding_;
};

// Deleting an absent temporary archive passes in silence; any other failure
// goes to the caller's trap.
void deleteTemporaryArchive(Session& session, const QString& path) {
  const Status status = session.fs.deleteFile(path);
  if (!status.ok() && status.code() != ErrorCode::FileNotFound && status.code() != ErrorCode::PathNotFound)
    throw Failure(status);
}

void backup(Session& session) {
  const QString temporary = temporaryArchiveFolder(session) + kTemporaryArchiveName;
  session.getSelFilNms();
  const QString cur = nrmDir(session.window.currentFolder());
  // An archive left by a command that ended in its trap would otherwise
  // have its old members added to this backup.
  deleteTemporaryArchive(session, temporary);
  const TemporaryGoesOnCancel onCancel(session, temporary);
  const ArchiverCall call =
      runArchiver(session, Archiver::Unlha, addCommandLine(temporary, cur, session.selection.selected()));
  session.log.logAns(call.answer);
  if (call.result == 0 && cpyToFd(session, temporary) > 0)
    session.log.replace(QStringLiteral("Success to Backup files.") + kCrLf);
  deleteTemporaryArchive(session, temporary);
}

void restore(Session& session) {
  const QString dst = nrmDir(session.window.dstDirText());
  if (dst.size() < 3) {
    session.dialogs.message(kNoDestination);
    return;
  }
  const QString folder = temporaryArchiveFolder(session);
  const QString temporary = folder + kTemporaryArchiveName;
  // A stale archive must not stand in for the disks' content (the one-disk
  // copy keeps an existing file that is newer).
  deleteTemporaryArchive(session, temporary);
  const TemporaryGoesOnCancel onCancel(session, temporary);
  if (cncFd(session, kTemporaryArchiveName, folder) == 0) {
    deleteTemporaryArchive(session, temporary);
    return;
  }
  const QString target = session.window.mkFolChecked() ? dst + QStringLiteral("restore\\") : dst;
  const ArchiverCall call = runArchiver(session, Archiver::Unlha, unlhaExtractCommandLine(temporary, target));
  session.log.logAns(call.answer);
  deleteTemporaryArchive(session, temporary);
  if (call.result == 0) session.log.replace(QStringLiteral("Success to restore files.") + kCrLf);
}

// Writes one volume durably: on the disk, under its name, complete, before
// the next disk is asked for.
void writeVolume(Session& session, const QString& name, const char* data, int64_t size) {
  requireDriveA(session);
  check(session.fs.writeAll(name, QByteArray::fromRawData(data, static_cast<qsizetype>(size)), true));
}

}  // namespace

void mnuBup_Click(Session& session, int index) {
  if (index < 0 || index > 1) return;
  try {
    if (index == 0)
      backup(session);
    else
      restore(session);
  } catch (const Failure& failure) {
    showTrap(session.dialogs, failure.status(), QStringLiteral("mnuBup_Click"));
  }
}

int16_t cpyToFd(Session& session, const QString& orgFilPth) {
  // Declared before the trap so the default pointer comes back only after
  // the trap's box has been closed.
  std::optional<BusyPointer> busy;
  try {
    if (!session.fs.fileExists(orgFilPth)) return 0;
    const QString fileName = QFileInfo(session.fs.hostPath(orgFilPth).orThrow()).fileName();
    const QByteArray bytes = session.fs.readAll(orgFilPth).orThrow();
    const int64_t length = bytes.size();
    if (length == 0) fail(ErrorCode::IoError, orgFilPth);
    const int64_t count = volumeCount(length);
    if (count > 32767) fail(ErrorCode::Overflow, orgFilPth);
    const QString question =
        QStringLiteral("空のFDが") + QString::number(count) + QStringLiteral("枚必要です。");
    if (session.dialogs.message(question, Buttons::OkCancel) == Answer::Cancel) return 0;
    busy.emplace(session.dialogs);
    if (count == 1) {
      session.dialogs.message(kSetDisk);
      writeVolume(session, volumeName(fileName, 0, count), bytes.constData(), length);
    } else {
      for (int64_t i = 0; i < count; ++i) {
        session.nextItem(volumeName(fileName, static_cast<int>(i), count));
        const int64_t offset = i * kVolumeSize;
        const int64_t size = std::min(kVolumeSize, length - offset);
        session.dialogs.message(setDiskNumber(i + 1));
        writeVolume(session, volumeName(fileName, static_cast<int>(i), count), bytes.constData() + offset, size);
      }
    }
    return static_cast<int16_t>(count);
  } catch (const Failure& failure) {
    showTrap(session.dialogs, failure.status(), QStringLiteral("cpyToFd"));
    return 0;
  }
}

int16_t cncFd(Session& session, const QString& fdFilNam, const QString& cncFilDir) {
  std::optional<BusyPointer> busy;
  try {
    const int16_t count = diskCountFromReply(session.dialogs.prompt(kDiskCountQuestion, QString(), QString())).orThrow();
    if (count < 1) return 0;
    busy.emplace(session.dialogs);
    if (count == 1) {
      session.dialogs.message(kSetDisk);
      requireDriveA(session);
      const QString volume = volumeName(fdFilNam, 0, 1);
      // A volume of no bytes is no archive: refused here rather than copied.
      if (session.fs.fileExists(volume) && session.fs.length(volume).orThrow() == 0)
        fail(ErrorCode::IoError, volume);
      // The copy reports its own failure; the gathering is done either way.
      cpyFil(session, volume, cncFilDir);
      return 1;
    }
    QByteArray gathered;
    for (int i = 0; i < count; ++i) {
      session.nextItem(volumeName(fdFilNam, i, count));
      session.dialogs.message(setDiskNumber(i + 1));
      requireDriveA(session);
      const QString volume = volumeName(fdFilNam, i, count);
      const QByteArray bytes = session.fs.readAll(volume).orThrow();
      if (bytes.isEmpty()) fail(ErrorCode::IoError, volume);
      gathered.append(bytes);
    }
    check(session.fs.writeAll(nrmDir(cncFilDir) + fdFilNam, gathered, true));
    return 1;
  } catch (const Failure& failure) {
    showTrap(session.dialogs, failure.status(), QStringLiteral("cncFd"));
    return 0;
  }
}

}  // namespace kavrel
