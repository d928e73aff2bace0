#include "core/settings.h"

#include "platform/file_system.h"
#include "platform/protect.h"
#include "platform/user_paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryFile>

namespace kavrel {

namespace {
QString keyOf(const QString& section, const QString& key) { return section + QLatin1Char('/') + key; }

// The file on disk holds exactly what settings holds. QSettings may report
// a sync whose write failed as done, leaving a short or empty file.
// INI bytes parsed apart from the file they came from: QSettings objects of
// one path share what they cached, so a second one on the path would not
// look at the disk.
class ParsedCopy {
 public:
  explicit ParsedCopy(const QByteArray& bytes) {
    ok_ = copy_.open() && copy_.write(bytes) == bytes.size() && copy_.flush();
    if (ok_) settings_ = std::make_unique<QSettings>(copy_.fileName(), QSettings::IniFormat);
    ok_ = ok_ && settings_->status() == QSettings::NoError;
  }
  bool ok() const { return ok_; }
  QSettings& settings() { return *settings_; }

 private:
  QTemporaryFile copy_;
  std::unique_ptr<QSettings> settings_;
  bool ok_ = false;
};

bool readWhole(const QString& path, QByteArray& bytes) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return false;
  bytes = file.readAll();
  return file.error() == QFileDevice::NoError;
}

bool fileMatches(const QString& path, QSettings& settings) {
  QByteArray bytes;
  if (!readWhole(path, bytes)) return false;
  ParsedCopy parsed(bytes);
  if (!parsed.ok()) return false;
  QSettings& written = parsed.settings();
  const QStringList keys = settings.allKeys();
  if (written.status() != QSettings::NoError || written.allKeys().size() != keys.size()) return false;
  for (const QString& key : keys)
    if (written.value(key) != settings.value(key)) return false;
  return true;
}
}  // namespace

SettingsStore::SettingsStore() : SettingsStore(userSettingsPath()) {}

SettingsStore::SettingsStore(const QString& iniPath)
    : path_(iniPath), settings_(std::make_unique<QSettings>(iniPath, QSettings::IniFormat)) {}

SettingsStore::~SettingsStore() = default;

std::optional<QString> SettingsStore::read(const QString& section, const QString& key) const {
  const QString name = keyOf(section, key);
  if (!settings_->contains(name)) return std::nullopt;
  return settings_->value(name).toString();
}

QString SettingsStore::read(const QString& section, const QString& key, const QString& defaultValue) const {
  return read(section, key).value_or(defaultValue);
}

Status SettingsStore::save(const QString& section, const QString& key, const QString& value) {
  QDir().mkpath(QFileInfo(path_).path());
  // The file as it is now: put back whole should the sync not write it
  // whole, and the source of every key the store missed when it read the
  // file (a failed read must not make the save drop them). The store never
  // removes keys, so a key on disk only is one it failed to read.
  QByteArray previous;
  const bool haveFile = QFileInfo::exists(path_);
  const bool previousWhole = haveFile && readWhole(path_, previous);
  if (haveFile && !previousWhole) return Status::error(ErrorCode::PermissionDenied, path_);
  if (previousWhole) {
    ParsedCopy onDisk(previous);
    if (!onDisk.ok()) return Status::error(ErrorCode::PermissionDenied, path_);
    for (const QString& name : onDisk.settings().allKeys())
      if (!settings_->contains(name)) settings_->setValue(name, onDisk.settings().value(name));
  }
  settings_->setValue(keyOf(section, key), value);
  settings_->sync();
  if (settings_->status() == QSettings::NoError && fileMatches(path_, *settings_)) return Status::success();
  if (previousWhole) {
    if (auto file = AtomicFile::create(path_); file.ok() && file.value()->write(previous).ok()) file.value()->commit(true);
  }
  return Status::error(ErrorCode::PermissionDenied, path_);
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
