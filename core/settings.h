// settings.h: the settings record appSet (app settings) and the per-user
// settings store.
//
// The store is an INI file (platform/ini_file.h) at userSettingsPath(),
// sections and keys exactly as the system names them; absent and empty are
// told apart. The file is read once, when the store is made; reads come from
// memory. Every save rewrites only its own line and is synced at once. The
// FTP password is kept sealed (platform/protect.h) in the store and plain in
// memory only.
#pragma once

#include "platform/status.h"

#include <QString>

#include <memory>
#include <optional>

namespace kavrel {

class IniFile;

struct AppSettings {
  QString txtEdt;   // text editor program
  QString picEdt;   // image program
  QString binEdt;   // binary editor program
  QString brwNam;   // browser program
  QString urlNam;   // home page URL
  QString ftpSvr;   // FTP server, optionally "host:port"
  QString ftpUsr;   // FTP user name
  QString ftpPw;    // FTP password, plain in memory only
  QString ftpRDir;  // FTP remote folder
};

// Defaults of the keys that have one.
namespace defaults {
inline const QString kTxtEdt = QStringLiteral("c:\\windows\\notepad.exe");
inline const QString kPicEdt = QStringLiteral("c:\\program files\\accessories\\mspaint.exe");
inline const QString kBrwNam = QStringLiteral("c:\\Program Files\\Internet Explorer\\iExplore.exe");
inline const QString kDstDir = QStringLiteral("c:\\tmp");
}  // namespace defaults

class SettingsStore {
 public:
  // The per-user store (userSettingsPath()), or an explicit INI file.
  SettingsStore();
  explicit SettingsStore(const QString& iniPath);
  ~SettingsStore();
  SettingsStore(const SettingsStore&) = delete;
  SettingsStore& operator=(const SettingsStore&) = delete;

  const QString& path() const { return path_; }
  // What could not be understood in the file when it was read, worded for
  // the user; empty when everything was understood.
  const QString& problem() const;

  // The stored value, or nullopt when the key is absent.
  std::optional<QString> read(const QString& section, const QString& key) const;
  QString read(const QString& section, const QString& key, const QString& defaultValue) const;
  // Creates or replaces the value and syncs. A failed write is reported,
  // never fatal.
  Status save(const QString& section, const QString& key, const QString& value);

  // A check-box value ("value" key of section). Absent: defaultValue. A value
  // that is not a whole number reads as checked when it is a number other
  // than 0, unchecked otherwise (an empty or garbled text counts as 0).
  int readCheck(const QString& section, int defaultValue = 1) const;
  Status saveCheck(const QString& section, int value);

  // The nine appSet keys with their defaults, the password unsealed; in the
  // store's order of reading (App, Browser, URL, FTP).
  AppSettings loadAppSettings() const;
  // The nine keys in the dialog's order, the password sealed.
  Status saveAppSettings(const AppSettings& settings);

  // TLS certificates the user chose to trust, one per server ("host:port"):
  // section "Certificates", the SHA-256 fingerprint as "AB:CD:...".
  std::optional<QString> trustedCertificate(const QString& server) const;
  Status saveTrustedCertificate(const QString& server, const QString& fingerprint);

 private:
  QString path_;
  std::unique_ptr<IniFile> ini_;
};

}  // namespace kavrel
