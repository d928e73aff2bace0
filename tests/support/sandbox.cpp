/*
 * Redirects the process's home variables to one temporary folder and maps drive letters to folders
 * under another. DriveSandbox holds its TestHome as the first member, so the variables are already
 * redirected when the drive table is written, and are restored only after the drive folder is
 * released. The file helpers pass through host(), so an unmapped path fails the test there. The
 * environment belongs to the whole process, so overlapping homes must be destroyed in reverse
 * order of creation.
 */
#include "tests/support/sandbox.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/stat.h>
#include <utime.h>

namespace kavrel::testing {

namespace {
const char* const kHomeVariables[] = {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"};

// Outside a running test there is no test info, which counts as not failed, so the folder is then
// removed.
bool currentTestFailed() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  return info != nullptr && info->result() != nullptr && info->result()->Failed();
}

std::unique_ptr<QTemporaryDir> makeTemp(const char* what) {
  auto dir = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/kavrel-") + QLatin1String(what) +
                                             QStringLiteral("-XXXXXX"));
  if (!dir->isValid()) ADD_FAILURE() << "cannot make a temporary folder";
  return dir;
}

// Must run before the QTemporaryDir is destroyed, since its destructor is what removes the folder.
void keepIfFailed(QTemporaryDir& dir) {
  if (currentTestFailed()) {
    dir.setAutoRemove(false);
    std::fprintf(stderr, "kept for inspection: %s\n", qPrintable(dir.path()));
  }
}
}  // namespace

TestHome::TestHome() : dir_(makeTemp("home")), root_(dir_->path()) {
  for (const char* name : kHomeVariables) {
    const char* old = std::getenv(name);
    // Kept apart from the value so that a variable that was unset is unset again later, not
    // restored as an empty string.
    had_[name] = old != nullptr;
    if (old) saved_[name] = old;
  }
  ::setenv("HOME", qPrintable(root_), 1);
  ::setenv("XDG_CONFIG_HOME", qPrintable(root_ + QStringLiteral("/.config")), 1);
  ::setenv("XDG_DATA_HOME", qPrintable(root_ + QStringLiteral("/.local/share")), 1);
  ::setenv("XDG_CACHE_HOME", qPrintable(root_ + QStringLiteral("/.cache")), 1);
}

TestHome::~TestHome() {
  for (const char* name : kHomeVariables) {
    if (had_[name]) ::setenv(name, saved_[name].constData(), 1);
    else ::unsetenv(name);
  }
  keepIfFailed(*dir_);
}

QString TestHome::settingsPath() const { return root_ + QStringLiteral("/.config/Kavrel/Kavrel.ini"); }

// The letters may be in either case: "cd" makes the folders C and D under the root and enters both
// in the table in upper case.
DriveSandbox::DriveSandbox(const QString& letters) : dir_(makeTemp("drives")), root_(dir_->path()) {
  DriveMap::Table table;
  for (const QChar letter : letters) {
    const QString folder = root_ + QLatin1Char('/') + letter.toUpper();
    QDir().mkpath(folder);
    table[letter.toUpper()] = folder;
  }
  // Unlisted defaults (C:, A:) must not reach the real machine.
  if (!table.count(QLatin1Char('C'))) table[QLatin1Char('C')] = root_ + QStringLiteral("/unmapped-C");
  if (!table.count(QLatin1Char('A'))) table[QLatin1Char('A')] = root_ + QStringLiteral("/unmapped-A");
  map_ = DriveMap(table);
  QDir().mkpath(QFileInfo(home_.settingsPath()).path());
  QSettings settings(home_.settingsPath(), QSettings::IniFormat);
  // The slash separates the INI section from the key, so drive C is stored as key C in [Drives].
  for (const auto& [letter, folder] : table) settings.setValue(QStringLiteral("Drives/") + letter, folder);
  // Writes the file now, so that a library opening it by path already finds the drives.
  settings.sync();
}

DriveSandbox::~DriveSandbox() { keepIfFailed(*dir_); }

QString DriveSandbox::folderOf(QChar letter) const { return map_.folderOf(letter).value_or(QString()); }

// EXPECT is used because ASSERT needs a function returning void; after a failure the caller gets
// an empty path and continues.
QString DriveSandbox::host(const QString& windowsPath) const {
  auto host = map_.toHost(windowsPath);
  EXPECT_TRUE(host.ok()) << "unmapped path " << windowsPath.toStdString();
  return host.ok() ? host.value() : QString();
}

// An existing file is replaced. A failed ASSERT leaves only this helper, so the calling test goes
// on with the failure recorded.
void DriveSandbox::writeFile(const QString& windowsPath, const QByteArray& bytes) const {
  const QString path = host(windowsPath);
  QDir().mkpath(QFileInfo(path).path());
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
  ASSERT_EQ(file.write(bytes), bytes.size());
}

QByteArray DriveSandbox::readFile(const QString& windowsPath) const {
  QFile file(host(windowsPath));
  if (!file.open(QIODevice::ReadOnly)) {
    ADD_FAILURE() << "cannot read " << windowsPath.toStdString();
    return {};
  }
  return file.readAll();
}

void DriveSandbox::makeFolder(const QString& windowsPath) const { QDir().mkpath(host(windowsPath)); }

bool DriveSandbox::exists(const QString& windowsPath) const { return QFileInfo::exists(host(windowsPath)); }

void DriveSandbox::setTime(const QString& windowsPath, qint64 secondsSinceEpoch) const {
  // The first value is the access time, the second the modification time.
  struct utimbuf times{secondsSinceEpoch, secondsSinceEpoch};
  ASSERT_EQ(::utime(qPrintable(host(windowsPath)), &times), 0);
}

}  // namespace kavrel::testing
