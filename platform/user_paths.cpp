/*
 * Builds each per-user path by adding a fixed Kavrel suffix to a base folder that xdgFolder reads
 * from the environment at every call. No folder is made or checked here.
 */
#include "platform/user_paths.h"

#include <QDir>

#include <cstdlib>

namespace kavrel {

namespace {
QString xdgFolder(const char* variable, const char* fallbackBelowHome) {
  const char* value = std::getenv(variable);
  // An empty or relative value counts as unset: XDG_CACHE_HOME=cache gives $HOME/.cache.
  if (value != nullptr && value[0] == '/') return QString::fromLocal8Bit(value);
  const char* home = std::getenv("HOME");
  const QString base = home != nullptr ? QString::fromLocal8Bit(home) : QDir::homePath();
  return base + QLatin1Char('/') + QLatin1String(fallbackBelowHome);
}
}  // namespace

QString userSettingsPath() { return xdgFolder("XDG_CONFIG_HOME", ".config") + QStringLiteral("/Kavrel/Kavrel.ini"); }
QString userKeyPath() { return xdgFolder("XDG_DATA_HOME", ".local/share") + QStringLiteral("/Kavrel/key"); }
QString userCacheFolder() { return xdgFolder("XDG_CACHE_HOME", ".cache") + QStringLiteral("/Kavrel"); }

}  // namespace kavrel
