/*
 * Reads and writes named values of one INI file through ini_, which is made with the store and
 * serves each read and save. Check-box numbers, the settings record and the certificates are built
 * on the same plain read and save. The password passes through seal on its way into the store and
 * through unseal on its way back, and core dumps are dealt with as soon as a non-empty one is
 * held.
 */
#include "core/settings.h"

#include "platform/ini_file.h"
#include "platform/protect.h"
#include "platform/secret_memory.h"
#include "platform/user_paths.h"

#include <QDir>
#include <QFileInfo>

namespace kavrel {

namespace {
// A key name any INI reader keeps as it is: letters, digits, "." and "-";
// everything else becomes "_".
QString plainKey(const QString& text) {
  // Lower case comes first, because capitals would otherwise turn into "_". "Host:990" gives
  // "host_990", the same key as "host:990".
  QString key = text.toLower();
  for (QChar& c : key)
    if (!((c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('0') && c <= QLatin1Char('9')) ||
          c == QLatin1Char('.') || c == QLatin1Char('-')))
      c = QLatin1Char('_');
  return key;
}
}  // namespace

SettingsStore::SettingsStore() : SettingsStore(userSettingsPath()) {}

SettingsStore::SettingsStore(const QString& iniPath)
    : path_(iniPath), ini_(std::make_unique<IniFile>(iniPath)) {}

// Defined here because unique_ptr needs the complete IniFile to delete it, and the header only
// declares that class.
SettingsStore::~SettingsStore() = default;

const QString& SettingsStore::problem() const { return ini_->problem(); }

std::optional<QString> SettingsStore::read(const QString& section, const QString& key) const {
  return ini_->value(section, key);
}

QString SettingsStore::read(const QString& section, const QString& key, const QString& defaultValue) const {
  // The default stands in for an absent key only. A value stored as empty text comes back empty,
  // so a cleared setting stays cleared.
  return read(section, key).value_or(defaultValue);
}

Status SettingsStore::save(const QString& section, const QString& key, const QString& value) {
  // Creates the folders above the INI file, which may not exist before the first save.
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
  if (!s.ftpPw.isEmpty()) keepSecretsOutOfCoreDumps();
  s.ftpRDir = read(QStringLiteral("FTP"), QStringLiteral("remotedir"), QString());
  return s;
}

Status SettingsStore::saveAppSettings(const AppSettings& s) {
  // Comes before the first write, since the record passed in already holds the plain password.
  if (!s.ftpPw.isEmpty()) keepSecretsOutOfCoreDumps();
  // Every key is written even when an earlier one failed, so that one bad
  // write does not drop the rest; the first failure is reported.
  Status first;
  // Once first holds a failure it is no longer ok, so later failures do not replace it.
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
  // An empty password is written as empty text without sealing, which replaces one stored earlier.
  if (s.ftpPw.isEmpty()) {
    keep(save(QStringLiteral("FTP"), QStringLiteral("password"), QString()));
  } else {
    // When sealing fails the password key is not written at all, so the store keeps its former
    // value while the other keys are still saved.
    auto sealed = seal(s.ftpPw);
    // Never fall back to storing the password in the clear.
    if (sealed.ok()) keep(save(QStringLiteral("FTP"), QStringLiteral("password"), sealed.value()));
    else keep(sealed.status());
  }
  keep(save(QStringLiteral("FTP"), QStringLiteral("remotedir"), s.ftpRDir));
  return first;
}

std::optional<QString> SettingsStore::trustedCertificate(const QString& server) const {
  // Must use the same plainKey as saveTrustedCertificate. A change to the key form would leave
  // certificates already stored under the old keys unfound.
  return read(QStringLiteral("Certificates"), plainKey(server));
}

Status SettingsStore::saveTrustedCertificate(const QString& server, const QString& fingerprint) {
  return save(QStringLiteral("Certificates"), plainKey(server), fingerprint);
}

}  // namespace kavrel
