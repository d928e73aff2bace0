#include "core/settings.h"

#include "platform/ini_file.h"
#include "platform/protect.h"
#include "platform/user_paths.h"

#include <QDir>
#include <QFileInfo>

namespace kavrel {

SettingsStore::SettingsStore() : SettingsStore(userSettingsPath()) {}

SettingsStore::SettingsStore(const QString& iniPath)
    : path_(iniPath), ini_(std::make_unique<IniFile>(iniPath)) {}

SettingsStore::~SettingsStore() = default;

const QString& SettingsStore::problem() const { return ini_->problem(); }

std::optional<QString> SettingsStore::read(const QString& section, const QString& key) const {
  return ini_->value(section, key);
}

QString SettingsStore::read(const QString& section, const QString& key, const QString& defaultValue) const {
  return read(section, key).value_or(defaultValue);
}

Status SettingsStore::save(const QString& section, const QString& key, const QString& value) {
  QDir().mkpath(QFileInfo(path_).path());
  return ini_->setValue(section, key, value);
}

int SettingsStore::readCheck(const QString& section, int defaultValue) const {
  const auto stored = read(section, QStringLiteral("value"));
  if (!stored) return defaultValue;
  bool whole = false;
  const qlonglong asWhole = stored->trimmed().toLongLong(&whole);
  if (whole) return asWhole != 0 ? 1 : 0;
  bool number = false;
  const double asNumber = stored->trimmed().toDouble(&number);
  return number && asNumber != 0.0 ? 1 : 0;
}

Status SettingsStore::saveCheck(const QString& section, int value) {
  return save(section, QStringLiteral("value"), QString::number(value));
}

AppSettings SettingsStore::loadAppSettings() const {
  AppSettings s;
  s.txtEdt = read(QStringLiteral("App"), QStringLiteral("txtEdt"), defaults::kTxtEdt);
  s.picEdt = read(QStringLiteral("App"), QStringLiteral("picEdt"), defaults::kPicEdt);
  s.binEdt = read(QStringLiteral("App"), QStringLiteral("binEdt"), QString());
  s.brwNam = read(QStringLiteral("Browser"), QStringLiteral("name"), defaults::kBrwNam);
  s.urlNam = read(QStringLiteral("URL"), QStringLiteral("name"), QString());
  s.ftpSvr = read(QStringLiteral("FTP"), QStringLiteral("server"), QString());
  s.ftpUsr = read(QStringLiteral("FTP"), QStringLiteral("user"), QString());
  s.ftpPw = unseal(read(QStringLiteral("FTP"), QStringLiteral("password"), QString()));
  s.ftpRDir = read(QStringLiteral("FTP"), QStringLiteral("remotedir"), QString());
  return s;
}

Status SettingsStore::saveAppSettings(const AppSettings& s) {
  // Every key is written even when an earlier one failed, so that one bad
  // write does not drop the rest; the first failure is reported.
  Status first;
  auto keep = [&first](Status status) {
    if (first.ok() && !status.ok()) first = status;
  };
  keep(save(QStringLiteral("App"), QStringLiteral("txtEdt"), s.txtEdt));
  keep(save(QStringLiteral("App"), QStringLiteral("picEdt"), s.picEdt));
  keep(save(QStringLiteral("App"), QStringLiteral("binEdt"), s.binEdt));
  keep(save(QStringLiteral("Browser"), QStringLiteral("name"), s.brwNam));
  keep(save(QStringLiteral("URL"), QStringLiteral("name"), s.urlNam));
  keep(save(QStringLiteral("FTP"), QStringLiteral("server"), s.ftpSvr));
  keep(save(QStringLiteral("FTP"), QStringLiteral("user"), s.ftpUsr));
  if (s.ftpPw.isEmpty()) {
    keep(save(QStringLiteral("FTP"), QStringLiteral("password"), QString()));
  } else {
    auto sealed = seal(s.ftpPw);
    // Never fall back to storing the password in the clear.
    if (sealed.ok()) keep(save(QStringLiteral("FTP"), QStringLiteral("password"), sealed.value()));
    else keep(sealed.status());
  }
  keep(save(QStringLiteral("FTP"), QStringLiteral("remotedir"), s.ftpRDir));
  return first;
}

}  // namespace kavrel
