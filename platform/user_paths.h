// user_paths.h: where Kavrel keeps per-user files on this platform.
// All follow the XDG variables (HOME, XDG_CONFIG_HOME, XDG_DATA_HOME,
// XDG_CACHE_HOME), so tests point them at a temporary home.
#pragma once

#include <QString>

namespace kavrel {

QString userSettingsPath();  // $XDG_CONFIG_HOME/Kavrel/Kavrel.ini
QString userKeyPath();       // $XDG_DATA_HOME/Kavrel/key
QString userCacheFolder();   // $XDG_CACHE_HOME/Kavrel

}  // namespace kavrel
