#include "files/mnu_fil.h"

#include "core/paths.h"
#include "files/copy_engine.h"
#include "files/delete_engine.h"
#include "files/folder_nesting.h"

#include <QStringList>

namespace kavrel {

namespace {

const QString kCopyStart = QStringLiteral("Now copying ...");
const QString kMoveStart = QStringLiteral("Now moving ...");
const QString kDeleteStart = QStringLiteral("Now deleting ...");
const QString kRenameStart = QStringLiteral("Now renaming ...");

QString renamedLine(const QString& oldName, const QString& newName) {
  return QStringLiteral("Success to rename ") + oldName + QStringLiteral(" to ") + newName + QLatin1Char('.');
}

// Syncs the folders a move copied into; on failure nothing may be deleted.
bool copiesAreDurable(Session& session, const CopyRecord& record) {
  const Status synced = syncCopies(record);
  if (synced.ok()) return true;
  showTrap(session.dialogs, synced, QStringLiteral("mnuFil_Click"));
  return false;
}

// Copy (move = false) and move (move = true), indexes 0 and 1.
void copyOrMove(Session& session, bool move) {
  const QString& start = move ? kMoveStart : kCopyStart;
  const QString closingText = move ? QStringLiteral("No file was moved.") : QStringLiteral("No file was copied.");
  const QString src = session.window.currentFolder();
  session.getSelFilNms();
  session.selDir = session.dialogs.chooseFolder(QStringLiteral("複写・移動先を指定してください。"), QString());
  if (isPresent(session.selDir)) {
    BusyPointer busy(session.dialogs);
    session.log.startLine(start);
    session.selDir = nrmDir(session.selDir);
    // A move records what its copy made sure of and deletes only that, after
    // the copies' folders are on the disk.
    CopyRecord record;
    CopyRecord* moveRecord = move ? &record : nullptr;
    if (session.selection.selFilCnt() == 0) {
      const int16_t copied = cpyFol(session, src, session.selDir, moveRecord);
      if (move && copied != 0 && copiesAreDurable(session, record)) delMovedFol(session, src, record);
    } else if (move && isSameFolder(session.fs, session.selDir, src)) {
      // Every destination would be its source: nothing to move, nothing to lose.
      session.dialogs.message(moveIntoItselfMessage(session.selDir));
    } else {
      const int16_t copied = cpySelFil(session, src, session.selDir, moveRecord);
      if (move && copied != 0 && copiesAreDurable(session, record)) delMovedSelFil(session, src, record);
    }
    busy.release();
  }
  session.log.closing(start, closingText);
}

void deleteCommand(Session& session) {
  const QString src = session.window.currentFolder();
  session.getSelFilNms();
  if (session.selection.selFilCnt() == 0) {
    const QString question = QStringLiteral("ﾌｫﾙﾀﾞ") + src + QStringLiteral("を削除します。いいですか？");
    if (session.dialogs.message(question, Buttons::YesNo) == Answer::Yes) {
      session.log.startLine(kDeleteStart);
      delFol(session, src, deleteCommandMode());
    }
  } else {
    const QString question = QStringLiteral("選択されているﾌｧｲﾙを削除します。いいですか？");
    if (session.dialogs.message(question, Buttons::YesNo) == Answer::Yes) {
      session.log.startLine(kDeleteStart);
      delSelFil(session, src, deleteCommandMode());
    }
  }
  session.log.closing(kDeleteStart, QStringLiteral("No file was deleted."));
}

void makeFolderCommand(Session& session) {
  const QString reply =
      session.dialogs.prompt(QStringLiteral("ﾌｫﾙﾀﾞ名を入力してください"), QStringLiteral("ﾌｫﾙﾀﾞの作成"), QString());
  if (!isPresent(reply)) return;
  check(session.fs.makeFolder(nrmDir(session.window.currentFolder()) + reply));
  session.log.replace(QStringLiteral("Success to make a folder.") + kCrLf);
}

void renameCommand(Session& session) {
  session.log.startLine(kRenameStart);
  session.getSelFilNms();
  const int count = session.selection.selFilCnt();
  const QString current = session.window.currentFolder();
  if (count == 0) {
    const QString old = lwrPth(current);
    const QString parent = nrmDir(uprPth(current));
    const QString reply =
        session.dialogs.prompt(QStringLiteral("新しい名前を入力してください"), QStringLiteral("ファルダ名変更"), old);
    if (isPresent(reply)) {
      check(session.fs.rename(parent + old, parent + reply));
      session.log.appendLine(renamedLine(old, reply));
    }
  } else if (count == 1) {
    const QString folder = nrmDir(current);
    const QString old = session.selection.selFilNms(0);
    const QString reply =
        session.dialogs.prompt(QStringLiteral("新しい名前を入力してください"), QStringLiteral("ファイル名変更"), old);
    if (isPresent(reply)) {
      check(session.fs.rename(folder + old, folder + reply));
      session.log.appendLine(renamedLine(old, reply));
    }
  } else {
    const QString folder = nrmDir(current);
    const QString stem = session.dialogs.prompt(QStringLiteral("名前の共通部分(追番、拡張子除く)を入力してください"),
                                                QStringLiteral("ファイル名一括変換"), QString());
    if (isPresent(stem)) {
      for (int i = 0; i < count; ++i) {
        const QString old = session.selection.selFilNms(i);
        session.nextItem(old);
        const QString extension = filNamExt(old);
        const QString numbered = stem + QStringLiteral("%1").arg(i, 3, 10, QLatin1Char('0'));
        const QString newName = numbered + QLatin1Char('.') + extension;
        // Windows drops the trailing dot of a name without an extension.
        check(session.fs.rename(folder + old, folder + (extension.isEmpty() ? numbered : newName)));
        session.log.appendLine(renamedLine(old, newName));
      }
    }
  }
  session.log.closing(kRenameStart, QStringLiteral("No file was renamed."));
}

void changeExtensionsCommand(Session& session) {
  const QString folder = nrmDir(session.window.currentFolder());
  session.getSelFilNms();
  const int count = session.selection.selFilCnt();
  if (count == 0) {
    session.dialogs.message(QStringLiteral("拡張子を変更するﾌｧｲﾙを指定して下さい"));
    return;
  }
  const QString extension =
      session.dialogs.prompt(QStringLiteral("新しい拡張子を入力してください"), QStringLiteral("拡張子変更"), QString());
  if (isPresent(extension)) {
    session.log.startLine(kRenameStart);
    for (int i = 0; i < count; ++i) {
      const QString old = session.selection.selFilNms(i);
      session.nextItem(old);
      const QString newName = filNamHed(old) + QLatin1Char('.') + extension;
      check(session.fs.rename(folder + old, folder + newName));
      session.log.appendLine(renamedLine(old, newName));
    }
  }
  session.log.closing(kRenameStart, QStringLiteral("No file was renamed."));
}

void lowerCaseCommand(Session& session) {
  const QString folder = nrmDir(session.window.currentFolder());
  const QStringList names = session.fs.entries(folder).orThrow();
  for (const QString& name : names) {
    session.nextItem(name);
    const QString lower = lowerCaseName(name);
    // A name already in lower case is its own new name: nothing to do.
    if (lower != name) check(session.fs.rename(folder + name, folder + lower));
  }
  session.log.replace(QStringLiteral("Success to rename ") + kCrLf);
}

}  // namespace

QString lowerCaseName(const QString& name) {
  QString out = name;
  for (QChar& c : out) {
    const char16_t u = c.unicode();
    if ((u >= u'A' && u <= u'Z') || (u >= u'Ａ' && u <= u'Ｚ')) c = QChar(char16_t(u + 0x20));
  }
  return out;
}

QString moveIntoItselfMessage(const QString& folder) {
  return QStringLiteral("移動先") + folder + QStringLiteral("は移動元と同じﾌｫﾙﾀﾞです。ﾌｧｲﾙをそれ自身へは移動できません。");
}

void mnuFil_Click(Session& session, int index) {
  // Temporaries a killed run left behind go at this command's first write.
  host::forgetCleanedFolders();
  try {
    switch (index) {
      case 0: copyOrMove(session, false); break;
      case 1: copyOrMove(session, true); break;
      case 2: deleteCommand(session); break;
      case 3: makeFolderCommand(session); break;
      case 4: renameCommand(session); break;
      case 5: changeExtensionsCommand(session); break;
      case 6: lowerCaseCommand(session); break;
      default: break;
    }
  } catch (const Failure& failure) {
    // Copy and move have already set the default pointer on their way out.
    showTrap(session.dialogs, failure.status(), QStringLiteral("mnuFil_Click"));
  }
}

}  // namespace kavrel
