// Drive A: as the desktop's removable volume, over fake /media/$USER roots
// and mount tables written by the test.
#include "platform/drive_map.h"
#include "platform/removable_drive.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace kavrel {
namespace {

// Each test gets its own temporary folder with both media roots in it. The search is handed these
// roots and a table file, so the disks of the machine that runs the test play no part in the
// result.
class RemovableDrive : public testing::Test {
 protected:
  RemovableDrive() {
    media_ = dir_.filePath(QStringLiteral("media/me"));
    runMedia_ = dir_.filePath(QStringLiteral("run/media/me"));
    QDir().mkpath(media_);
    QDir().mkpath(runMedia_);
  }
  // A mount table listing these mount points (the folders are made).
  RemovableSearch searchWith(const QStringList& mounted, const QStringList& listedOnly = {}) const {
    // The /proc line lies under neither root, so even a table for no volumes holds a mount that
    // has to be passed over.
    QByteArray table = "22 28 0:21 / /proc rw,relatime - proc proc rw\n";
    int id = 40;
    for (const QString& point : mounted + listedOnly) {
      // A point in listedOnly gets its table line but no folder, which is how the GONE row comes
      // about.
      if (mounted.contains(point)) QDir().mkpath(point);
      QByteArray escaped = QFile::encodeName(point);
      // Fields in a mount table are separated by spaces, so a space within a path is written as
      // octal 040. Left as it is, "MY STICK" would be split into two fields.
      escaped.replace(" ", "\\040");
      table += QByteArray::number(id++) + " 28 8:17 / " + escaped + " rw,nosuid,nodev - vfat /dev/sdb1 rw\n";
    }
    // Each call writes a new file (mountinfo0, mountinfo1 and so on), so a search made earlier
    // keeps the table it was given.
    const QString path = dir_.filePath(QStringLiteral("mountinfo%1").arg(tables_++));
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(table);
    return {{media_, runMedia_}, path};
  }
  QTemporaryDir dir_;
  QString media_, runMedia_;
  mutable int tables_ = 0;
};

TEST_F(RemovableDrive, TheOneVolumeOfTheDesktopIsDriveA) {
  const struct {
    const char* name;
    QStringList mounted;
    QStringList listedOnly;
    int expectedIndex;  // into mounted; -1: none chosen
    const char* logSays;
  } rows[] = {
      {"one under /media/$USER", {media_ + "/STICK"}, {}, 0, ""},
      {"one under /run/media/$USER", {runMedia_ + "/CARD"}, {}, 0, ""},
      {"a name with a space", {media_ + "/MY STICK"}, {}, 0, ""},
      {"none", {}, {}, -1, "No removable disk"},
      {"mounts elsewhere do not count", {dir_.filePath("mnt/disk"), media_ + "/STICK/inner"}, {}, -1, "No removable disk"},
      {"a listed mount whose folder is gone", {}, {media_ + "/GONE"}, -1, "No removable disk"},
      {"several", {media_ + "/ONE", runMedia_ + "/TWO"}, {}, -1, "Several removable disks"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const DriveAChoice choice = chooseDriveA(searchWith(row.mounted, row.listedOnly));
    if (row.expectedIndex < 0) {
      EXPECT_FALSE(choice.folder.has_value());
      EXPECT_TRUE(choice.logLine.contains(QLatin1String(row.logSays))) << choice.logLine.toStdString();
      EXPECT_TRUE(choice.logLine.contains(QStringLiteral("[Drives]"))) << "how to map A: by hand";
      EXPECT_TRUE(choice.logLine.contains(QStringLiteral("A="))) << choice.logLine.toStdString();
    } else {
      EXPECT_EQ(choice.folder, std::optional<QString>(row.mounted[row.expectedIndex]));
      EXPECT_TRUE(choice.logLine.isEmpty());
    }
    // Clears the mount folders this row made. For STICK/inner the parent STICK stays, but no later
    // row lists it.
    for (const QString& point : row.mounted) QDir(point).removeRecursively();
  }
}

TEST_F(RemovableDrive, DriveMapFollowsTheVolumeOnlyWhenTheSettingsMapNoA) {
  // This folder lies outside the temporary roots, so the test could not hide it from the map when
  // it expects drive A: to be empty.
  if (QFileInfo::exists(QStringLiteral("/media/floppy0"))) GTEST_SKIP() << "this machine has /media/floppy0";
  const QString ini = dir_.filePath(QStringLiteral("Kavrel.ini"));
  // The settings file does not exist yet, so nothing maps A: here.
  DriveMap automatic = DriveMap::fromIniFile(ini);
  EXPECT_TRUE(automatic.driveAIsAutomatic());
  automatic.setRemovableSearch(searchWith({}));
  EXPECT_FALSE(automatic.isReady(QLatin1Char('A')));
  EXPECT_TRUE(automatic.driveAHint().contains(QStringLiteral("No removable disk")));
  // Plugged in later: found at the next use.
  const QString stick = media_ + QStringLiteral("/STICK");
  // The map object is the same as before, so an answer kept from the empty search would show up
  // here.
  automatic.setRemovableSearch(searchWith({stick}));
  EXPECT_TRUE(automatic.isReady(QLatin1Char('A')));
  EXPECT_EQ(automatic.toHost(QStringLiteral("A:\\data.000")).value(), stick + QStringLiteral("/data.000"));
  EXPECT_TRUE(automatic.driveAHint().isEmpty());

  QFile file(ini);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("[Drives]\nA=" + QFile::encodeName(dir_.filePath(QStringLiteral("byhand"))) + "\n");
  // Closing flushes the buffered text to disk, which must happen before fromIniFile reads it.
  file.close();
  DriveMap byHand = DriveMap::fromIniFile(ini);
  // A stick is mounted and the byhand folder is never made, yet the folder from the settings must
  // still win.
  byHand.setRemovableSearch(searchWith({stick}));
  EXPECT_FALSE(byHand.driveAIsAutomatic());
  EXPECT_EQ(byHand.folderOf(QLatin1Char('A')), std::optional<QString>(dir_.filePath(QStringLiteral("byhand"))));
  EXPECT_TRUE(byHand.driveAHint().isEmpty()) << "a hand-made map is not second-guessed";
}

}  // namespace
}  // namespace kavrel
