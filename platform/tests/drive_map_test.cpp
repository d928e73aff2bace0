// The drive map over real temporary folders.
#include "platform/drive_map.h"

#include "tests/support/sandbox.h"

#include <QDir>
#include <QFile>
#include <QSettings>

#include <gtest/gtest.h>

namespace kavrel {
namespace {

using testing::DriveSandbox;
using testing::TestHome;

TEST(DriveMap, DefaultsAndOverridesFromTheStore) {
  TestHome home;
  // With nothing stored yet, C: is the host's root folder and A: a fixed floppy folder.
  EXPECT_EQ(DriveMap::fromUserSettings().folderOf(QLatin1Char('C')), std::optional<QString>(QStringLiteral("/")));
  EXPECT_EQ(DriveMap::fromUserSettings().folderOf(QLatin1Char('A')),
            std::optional<QString>(QStringLiteral("/media/floppy0")));
  QDir().mkpath(home.path() + QStringLiteral("/.config/Kavrel"));
  {
    // The inner scope ends the life of settings, whose destructor writes pending changes to the
    // file; the map read below depends on that.
    QSettings settings(home.settingsPath(), QSettings::IniFormat);
    settings.setValue(QStringLiteral("Drives/D"), home.path() + QStringLiteral("/bak/"));
    settings.setValue(QStringLiteral("Drives/A"), home.path());
    settings.setValue(QStringLiteral("Drives/EE"), home.path());      // not a letter
    settings.setValue(QStringLiteral("Drives/F"), QStringLiteral("relative"));  // not absolute
  }
  const DriveMap map = DriveMap::fromUserSettings();
  // D comes from the store, A is overridden there, and C keeps its default. EE and F are dropped
  // without spoiling the valid entries beside them.
  EXPECT_EQ(map.drives(), (QStringList{QStringLiteral("a:"), QStringLiteral("c:"), QStringLiteral("d:")}));
  // The letter is matched in either case, and the slash at the end of the stored "/bak/" is gone.
  EXPECT_EQ(map.folderOf(QLatin1Char('d')), std::optional<QString>(home.path() + QStringLiteral("/bak")));
  EXPECT_EQ(map.folderOf(QLatin1Char('A')), std::optional<QString>(home.path()));
}

TEST(DriveMap, ToHostLooksUpComponentsIgnoringCase) {
  DriveSandbox drives(QStringLiteral("CD"));
  drives.writeFile(QStringLiteral("C:\\Data\\Sub\\ReadMe.TXT"), "x");
  const DriveMap& map = drives.map();
  const QString c = drives.folderOf(QLatin1Char('C'));
  // Each component is matched ignoring case and comes back in its spelling on disk, so the result
  // can be passed to host calls.
  EXPECT_EQ(map.toHost(QStringLiteral("c:\\data\\SUB\\readme.txt")).value(), c + QStringLiteral("/Data/Sub/ReadMe.TXT"));
  EXPECT_EQ(map.toHost(QStringLiteral("C:\\Data\\new\\x")).value(), c + QStringLiteral("/Data/new/x"))
      << "missing components are used as given";
  // The root gives the drive's folder with no slash added, with or without the backslash.
  EXPECT_EQ(map.toHost(QStringLiteral("C:\\")).value(), c);
  EXPECT_EQ(map.toHost(QStringLiteral("C:")).value(), c);
  // The first ".." undoes "data"; the other two are already at the root and stay there.
  EXPECT_EQ(map.toHost(QStringLiteral("C:\\data\\..\\..\\..")).value(), c) << "never above the drive's folder";
  // A network path has no drive letter and is a bad path, whereas an unmapped letter reads as a
  // drive that is not ready.
  EXPECT_EQ(map.toHost(QStringLiteral("\\\\server\\share")).status().code(), ErrorCode::PathNotFound);
  EXPECT_EQ(map.toHost(QStringLiteral("Q:\\x")).status().code(), ErrorCode::DeviceNotReady);
}

TEST(DriveMap, ExactNameWinsOverCaseInsensitiveMatch) {
  DriveSandbox drives(QStringLiteral("C"));
  drives.writeFile(QStringLiteral("C:\\abc"), "lower");
  // Made through its host path, so that the map's own lookup has no part in choosing which file is
  // written. The test needs a host file system that tells case apart.
  QFile upper(drives.folderOf(QLatin1Char('C')) + QStringLiteral("/ABC"));
  ASSERT_TRUE(upper.open(QIODevice::WriteOnly));
  upper.close();
  // Both spellings would match either file if case were ignored, so each lookup must try the exact
  // name first.
  EXPECT_TRUE(drives.map().toHost(QStringLiteral("C:\\ABC")).value().endsWith(QStringLiteral("/ABC")));
  EXPECT_TRUE(drives.map().toHost(QStringLiteral("C:\\abc")).value().endsWith(QStringLiteral("/abc")));
}

TEST(DriveMap, ToWindowsUsesTheLongestMappedFolder) {
  DriveMap map({{QLatin1Char('C'), QStringLiteral("/")}, {QLatin1Char('D'), QStringLiteral("/srv/bak")}});
  // Both folders contain this path; /srv/bak is longer than / and wins, leaving x/y.txt below D:.
  EXPECT_EQ(map.toWindows(QStringLiteral("/srv/bak/x/y.txt")), std::optional<QString>(QStringLiteral("D:\\x\\y.txt")));
  EXPECT_EQ(map.toWindows(QStringLiteral("/srv/bak")), std::optional<QString>(QStringLiteral("D:\\")));
  // A folder matches on whole components: /srv/bak is a textual prefix of /srv/bakery but does not
  // contain it, so C: applies.
  EXPECT_EQ(map.toWindows(QStringLiteral("/srv/bakery")), std::optional<QString>(QStringLiteral("C:\\srv\\bakery")));
  EXPECT_EQ(map.toWindows(QStringLiteral("/")), std::optional<QString>(QStringLiteral("C:\\")));
  DriveMap noRoot({{QLatin1Char('D'), QStringLiteral("/srv/bak")}});
  // Without a drive on the root folder some host paths have no Windows name, and callers must
  // expect nullopt.
  EXPECT_EQ(noRoot.toWindows(QStringLiteral("/etc")), std::nullopt);
}

TEST(DriveMap, ReadyMeansTheFolderExistsAndCanBeRead) {
  DriveSandbox drives(QStringLiteral("CA"));
  EXPECT_TRUE(drives.map().isReady(QLatin1Char('a')));
  // The mapping stays while its folder goes, so readiness has to be looked up on disk at each
  // call.
  QDir(drives.folderOf(QLatin1Char('A'))).removeRecursively();
  EXPECT_FALSE(drives.map().isReady(QLatin1Char('A')));
  EXPECT_FALSE(drives.map().isReady(QLatin1Char('Q')));
}

TEST(DriveMap, NamesWindowsCannotHold) {
  // CONSOLE and con1 merely begin like the device name CON, and a leading dot or a double dot
  // inside a name is allowed.
  for (const char* good : {"a.txt", "日本語.txt", ".profile", "a b", "x..y", "CONSOLE", "con1"}) {
    SCOPED_TRACE(good);
    EXPECT_TRUE(DriveMap::checkName(QString::fromUtf8(good)).ok());
  }
  // Device names are refused in any case and also with an extension, as in nul.txt; a final dot or
  // blank and a control character such as the tab are refused too.
  for (const char* bad : {"", ".", "..", "C:", "a<b", "a>b", "a\"b", "a|b", "a?b", "a*b", "a/b", "a\\b", "tab\there",
                          "CON", "nul.txt", "Com1", "LPT9.log", "end.", "end "}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(DriveMap::checkName(QString::fromUtf8(bad)).code(), ErrorCode::BadFileName);
  }
  // The backslash at the end adds no empty component, although checkName() refuses an empty name.
  EXPECT_TRUE(DriveMap::checkPath(QStringLiteral("D:\\bak\\data\\")).ok());
  // A colon is accepted in the leading drive alone; the later "C:" is checked as a name and fails.
  EXPECT_FALSE(DriveMap::checkPath(QStringLiteral("D:\\bak\\C:\\")).ok());
}

}  // namespace
}  // namespace kavrel
