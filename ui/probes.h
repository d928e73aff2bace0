// probes.h: hooks for the screenshot script and the start-up benchmark,
// switched on by environment variables of the program's own and inert
// otherwise:
//  KAVREL_SCREENSHOTS=folder  writes main.png, settings.png, version.png and
//                             chooser.png of the real windows, then quits.
//  KAVREL_QUIT_WHEN_SHOWN=1   prints the milliseconds from the start of main
//                             to the first shown frame on stderr, then quits.
#pragma once

#include <chrono>

namespace kavrel::ui {

class FrmMain;

// Installs whichever probe the environment asks for.
void installProbes(FrmMain& window, std::chrono::steady_clock::time_point mainStarted);

}  // namespace kavrel::ui
