// launch.h: starting a command line for the launchers (mnuShl, the home
// page of mnuInt) through the platform's program start over the session's
// drive map. Throws Failure when nothing can be started.
#pragma once

#include "core/session.h"

#include <QString>

namespace kavrel {

void launch(Session& session, const QString& commandLine);

}  // namespace kavrel
