// The archive commands of the main window and the shared extraction.
#include "archive/mnu_arc.h"

#include "archive/zip_password.h"

#include "archive/archiver_library.h"
#include "archive/command_line.h"
#include "core/paths.h"

namespace kavrel {

namespace {

const QString kNoDestination = QStringLiteral("転送先ﾃﾞｨﾚｸﾄﾘを指定してください");
const QString kExtractOne = QStringLiteral("解凍する圧縮ﾌｧｲﾙを1個指定してください");
const QString kListOne = QStringLiteral("一覧する圧縮ﾌｧｲﾙを1個指定してください");
const QString kNoLibrary = QStringLiteral("対応するdllがありません");

enum class Kind { Lzh, Zip, Other };

Kind kindOf(const QString& path) {
  const QString extension = filNamExt(path);
  if (sameText(extension, QStringLiteral("lzh"))) return Kind::Lzh;
  if (sameText(extension, QStringLiteral("zip"))) return Kind::Zip;
  return Kind::Other;
}

// The destination folder normalised, or empty when it counts as missing.
QString destinationFolder(Session& session) {
  const QString dst = nrmDir(session.window.dstDirText());
  return dst.size() < 3 ? QString() : dst;
}

void runAndLog(Session& session, Archiver which, const QString& commandLine) {
  const ArchiverCall call = runArchiver(session, which, commandLine);
  session.log.logAns(call.answer);
}

void compress(Session& session, const QString& cur) {
  const QString dst = destinationFolder(session);
  if (dst.isEmpty()) {
    session.dialogs.message(kNoDestination);
    return;
  }
  const QString archive = dst + compressArchiveName(session.window.cmpFilText(), session.window.currentFolder());
  // The library's result is not looked at: its report tells.
  runAndLog(session, Archiver::Unlha, addCommandLine(archive, cur, session.selection.selected()));
}

void extract(Session& session, const QString& cur) {
  if (session.selection.selFilCnt() != 1) {
    session.dialogs.message(kExtractOne);
    return;
  }
  unpFil(session, cur + session.selection.selFilNms(0));
}

void list(Session& session, const QString& cur) {
  if (session.selection.selFilCnt() != 1) {
    session.dialogs.message(kListOne);
    return;
  }
  const QString name = session.selection.selFilNms(0);
  const QString archive = cur + name;
  switch (kindOf(name)) {
    case Kind::Lzh: runAndLog(session, Archiver::Unlha, unlhaListCommandLine(archive)); return;
    case Kind::Zip: runAndLog(session, Archiver::UnZip, unzipListCommandLine(archive)); return;
    case Kind::Other: session.dialogs.message(kNoLibrary); return;
  }
}

}  // namespace

QString compressArchiveName(const QString& cmpFil, const QString& currentFolder) {
  // Only the empty text falls back; a text of spaces is a name.
  QString name = cmpFil.isEmpty() ? lwrPth(currentFolder) : cmpFil;
  if (sameText(name.right(4), QStringLiteral(".lzh"))) name.chop(4);
  return name + QStringLiteral(".lzh");
}

void mnuArc_Click(Session& session, int index) {
  if (index < 0 || index > 2) return;
  // Declared before the trap so the default pointer comes back only after
  // any message box has been closed.
  BusyPointer busy(session.dialogs);
  try {
    const QString cur = nrmDir(session.window.currentFolder());
    session.getSelFilNms();
    switch (index) {
      case 0: compress(session, cur); break;
      case 1: extract(session, cur); break;
      case 2: list(session, cur); break;
    }
  } catch (const Failure& failure) {
    showTrap(session.dialogs, failure.status(), QStringLiteral("mnuArc_Click"));
  }
}

void unpFil(Session& session, const QString& srcFil) {
  const QString dst = destinationFolder(session);
  if (dst.isEmpty()) {
    session.dialogs.message(kNoDestination);
    return;
  }
  const QString target =
      session.window.mkFolChecked() ? dst + filNamHed(lwrPth(srcFil)) + QLatin1Char('\\') : dst;
  // The extension is read before anything is quoted: a quoted start-up
  // argument ends in a quote and so is simply not an archive we know.
  switch (kindOf(srcFil)) {
    case Kind::Lzh: runAndLog(session, Archiver::Unlha, unlhaExtractCommandLine(srcFil, target)); return;
    case Kind::Zip: session.log.logAns(runZipExtract(session, srcFil, unzipExtractCommandLine(srcFil, target)).answer); return;
    case Kind::Other: session.dialogs.message(kNoLibrary); return;
  }
}

void extractAtStartup(Session& session, const QString& argument) {
  if (!isPresent(argument)) return;
  QString srcFil = argument;
  if (srcFil.startsWith(QLatin1Char('/'))) {
    if (const auto windows = session.fs.driveMap().toWindows(srcFil)) srcFil = *windows;
  }
  BusyPointer busy(session.dialogs);
  try {
    unpFil(session, srcFil);
  } catch (const Failure& failure) {
    // Outside any command: reported like a trap, and the window still opens.
    showTrap(session.dialogs, failure.status(), QStringLiteral("Form_Load"));
  }
}

}  // namespace kavrel
