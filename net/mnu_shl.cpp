// mnu_shl.cpp: the program launchers. Each starts, without waiting, the
// configured program with the first selected file (joined with a single
// space, no quotes added), the selected file itself as the program, or a
// typed command line; nothing is logged and the pointer is left alone.
#include "net/mnu_shl.h"

#include "core/paths.h"
#include "net/launch.h"

namespace kavrel {
namespace {

const QString kCommandPrompt = QStringLiteral("ｺﾏﾝﾄﾞを入力してください");
const QString kCommandTitle = QStringLiteral("ｺﾏﾝﾄﾞ入力");
const QString kNoFileSelected = QStringLiteral("ﾌｧｲﾙが選択されていません。");

const QString& programSetting(const AppSettings& appSet, int index) {
  switch (index) {
    case 0: return appSet.txtEdt;
    case 1: return appSet.picEdt;
    case 2: return appSet.binEdt;
    default: return appSet.brwNam;
  }
}

}  // namespace

void mnuShl_Click(Session& session, int index) {
  if (index < 0 || index > 5) return;
  try {
    if (index <= 3) {
      // Open the first selected file in the configured program, or start
      // the program alone.
      session.getSelFilNms();
      const QString& program = programSetting(session.appSet, index);
      launchConfigured(session, program,
                       session.selection.selFilCnt() == 0
                           ? QString()
                           : nrmDir(session.window.currentFolder()) + session.selection.selFilNms(0));
    } else if (index == 4) {
      // Run the selected program. Without a selection there is nothing to
      // run: say so rather than start the bare folder path or a name left
      // from an earlier snapshot.
      session.getSelFilNms();
      if (session.selection.selFilCnt() == 0) {
        session.dialogs.message(kNoFileSelected);
        return;
      }
      // The file itself is the program, whatever blanks its name holds.
      launchProgramFile(session, nrmDir(session.window.currentFolder()) + session.selection.selFilNms(0));
    } else {
      // The reply as typed; Cancel gives the empty line, which fails.
      launch(session, session.dialogs.prompt(kCommandPrompt, kCommandTitle, QString()));
    }
  } catch (const Failure& failure) {
    showTrap(session.dialogs, failure.status(), QStringLiteral("mnuShl_Click"));
  }
}

}  // namespace kavrel
