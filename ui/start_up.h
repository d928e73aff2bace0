// start_up.h: the start of the system. startUp runs the steps in order:
// create frmMain (lists at the working folder), set its outer height, place
// it, load the settings, extract the command-line archive when there is
// one, and only then show the window.
#pragma once

#include "platform/drive_map.h"
#include "ui/frm_main.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace kavrel::ui {

// Everything after the program's own name as one text: the words joined by
// single spaces, quotes kept.
QString commandLineArgument(const QStringList& argumentsAfterProgram);
// A host path ("/home/me/a.lzh") in its Windows form; other texts unchanged.
QString windowsArgument(const QString& argument, const DriveMap& drives);
// The process's working folder in Windows form (a drive's root when no
// mapped drive holds it).
QString workingFolder(const DriveMap& drives);

using StartupExtraction = std::function<void(Session&, const QString&)>;

// Steps 1 to 6. extract is the archive command's start-up extraction.
std::unique_ptr<FrmMain> startUp(const FrmMain::Parts& parts, const QString& argument,
                                 const StartupExtraction& extract);

// Sets the application-wide look: fonts with their fallback, style, icon.
void applyApplicationLook();

}  // namespace kavrel::ui
