/*
 * Shows a status and the procedure it came from in one message box, returning the answer.
 */
#include "core/session.h"

namespace kavrel {

Answer showTrap(Dialogs& dialogs, const Status& status, const QString& procedure, Buttons buttons) {
  return dialogs.message(status.description() + QStringLiteral("(in ") + procedure + QLatin1Char(')'),
                         buttons);
}

}  // namespace kavrel
