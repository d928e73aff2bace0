// launch.h: starting a command line, a file or a configured program for the launchers (mnuShl, the home
// page of mnuInt) through the platform's program start over the session's
// drive map. Throws Failure when nothing can be started.
#pragma once

#include "core/session.h"

#include <QString>

namespace kavrel {

void launch(Session& session, const QString& commandLine);
// The file itself as the program, no arguments (see startProgramFile).
void launchProgramFile(Session& session, const QString& path);
// A program setting with an argument text (see startConfiguredProgram).
void launchConfigured(Session& session, const QString& program, const QString& arguments);

}  // namespace kavrel
