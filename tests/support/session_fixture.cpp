/*
 * Wires the fixture's members into its Session, which is declared last so that the others exist
 * first.
 */
#include "tests/support/session_fixture.h"

namespace kavrel::testing {

SessionFixture::SessionFixture(const QString& letters)
    : drives(letters),
      fs(drives.map()),
      session{window, dialogs, log, appSet, fs, selection, selDir, binFolder()} {}

QString binFolder() { return QStringLiteral(KAVREL_BIN_DIR); }

}  // namespace kavrel::testing
