#include "net/launch.h"

#include "platform/program_start.h"

namespace kavrel {

void launch(Session& session, const QString& commandLine) {
  // The program's id is not used: nothing waits for it or tracks it.
  (void)startProgram(commandLine, session.fs.driveMap()).orThrow();
}

void launchProgramFile(Session& session, const QString& path) {
  (void)startProgramFile(path, session.fs.driveMap()).orThrow();
}

void launchConfigured(Session& session, const QString& program, const QString& arguments) {
  (void)startConfiguredProgram(program, arguments, session.fs.driveMap()).orThrow();
}

}  // namespace kavrel
