// The settings store over a real INI file in a temporary home.
#include "core/settings.h"

#include "platform/ini_file.h"
#include "platform/protect.h"
#include "tests/support/sandbox.h"

#include <QFile>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace kavrel {
namespace {

using testing::TestHome;

// Opens its own IniFile on the path, so the result shows what reached the disk and not what a
// store may hold in memory.
QStringList allKeys(const QString& path) {
  const IniFile ini(path);
  QStringList keys;
  for (const QString& section : ini.sections())
    for (const QString& key : ini.keys(section)) keys << section + QLatin1Char('/') + key;
  return keys;
}

TEST(SettingsStore, EmptyStoreGivesDefaults) {
  TestHome home;
  SettingsStore store;
  const AppSettings s = store.loadAppSettings();
  EXPECT_EQ(s.txtEdt, QStringLiteral("c:\\windows\\notepad.exe"));
  EXPECT_EQ(s.picEdt, QStringLiteral("c:\\program files\\accessories\\mspaint.exe"));
  EXPECT_EQ(s.brwNam, QStringLiteral("c:\\Program Files\\Internet Explorer\\iExplore.exe"));
  // These six have no built-in default, so an absent key comes back as empty text.
  for (const QString& field : {s.binEdt, s.urlNam, s.ftpSvr, s.ftpUsr, s.ftpPw, s.ftpRDir}) EXPECT_TRUE(field.isEmpty());
  // Here the caller supplies the default as the third argument.
  EXPECT_EQ(store.read(QStringLiteral("dstDir"), QStringLiteral("path"), defaults::kDstDir), QStringLiteral("c:\\tmp"));
  EXPECT_EQ(store.readCheck(QStringLiteral("chkMkFol")), 1);
  EXPECT_EQ(store.readCheck(QStringLiteral("chkCpy")), 1);
  // Checked last so that it covers the reads above: a store that wrote its defaults back would
  // leave keys here.
  EXPECT_TRUE(allKeys(home.settingsPath()).isEmpty()) << "reading writes nothing";
}

TEST(SettingsStore, AbsentAndEmptyAreToldApart) {
  TestHome home;
  SettingsStore store;
  ASSERT_TRUE(store.save(QStringLiteral("App"), QStringLiteral("txtEdt"), QString()).ok());
  // QString's == treats null and empty alike, so this shows that the key is present without text,
  // whichever of the two comes back.
  EXPECT_EQ(store.read(QStringLiteral("App"), QStringLiteral("txtEdt")), std::optional<QString>(QString()));
  EXPECT_EQ(store.read(QStringLiteral("App"), QStringLiteral("picEdt")), std::nullopt);
  // A fresh store on the same file sees the saved value: saves are synced.
  SettingsStore again;
  // The default replaces only an absent key: a saved empty text wins over the notepad path.
  EXPECT_EQ(again.loadAppSettings().txtEdt, QString());
}

TEST(SettingsStore, AllNineKeysRoundTripWithSealedPassword) {
  TestHome home;
  // The values strain the file format: backslashes, an empty text, Japanese letters, and a
  // password holding a space, "=" and ";", the last two having a meaning in INI syntax.
  AppSettings s{QStringLiteral("/usr/bin/gedit"), QStringLiteral("C:\\usr\\bin\\gimp"), QString(),
                QStringLiteral("firefox"), QStringLiteral("http://example.invalid/"), QStringLiteral("127.0.0.1:2121"),
                QStringLiteral("ユーザ"), QStringLiteral("pa ss=word;日本"), QStringLiteral("pub")};
  {
    SettingsStore store;
    ASSERT_TRUE(store.saveAppSettings(s).ok());
    ASSERT_TRUE(store.save(QStringLiteral("dstDir"), QStringLiteral("path"), QStringLiteral("d:\\x")).ok());
    ASSERT_TRUE(store.saveCheck(QStringLiteral("chkMkFol"), 0).ok());
    ASSERT_TRUE(store.saveCheck(QStringLiteral("chkCpy"), 1).ok());
  }
  // Nine settings, one folder path and two check values make 12, so the empty setting must be
  // written as a key too.
  EXPECT_EQ(allKeys(home.settingsPath()).size(), 12);
  QFile raw(home.settingsPath());
  ASSERT_TRUE(raw.open(QIODevice::ReadOnly));
  const QByteArray text = raw.readAll();
  EXPECT_FALSE(text.contains("pa ss=word")) << "the password is never stored in the clear";
  // Without this, the check above would also pass if the password had been left out of the file.
  EXPECT_TRUE(text.contains(kSealedPrefix));

  SettingsStore store;
  const AppSettings back = store.loadAppSettings();
  EXPECT_EQ(back.txtEdt, s.txtEdt);
  EXPECT_EQ(back.picEdt, s.picEdt);
  EXPECT_EQ(back.binEdt, s.binEdt);
  EXPECT_EQ(back.brwNam, s.brwNam);
  EXPECT_EQ(back.urlNam, s.urlNam);
  EXPECT_EQ(back.ftpSvr, s.ftpSvr);
  EXPECT_EQ(back.ftpUsr, s.ftpUsr);
  EXPECT_EQ(back.ftpPw, s.ftpPw);
  EXPECT_EQ(back.ftpRDir, s.ftpRDir);
  EXPECT_EQ(store.read(QStringLiteral("dstDir"), QStringLiteral("path"), defaults::kDstDir), QStringLiteral("d:\\x"));
  // An absent check reads as 1, so only a value really taken from the file can give 0.
  EXPECT_EQ(store.readCheck(QStringLiteral("chkMkFol")), 0);
}

TEST(SettingsStore, PlainLegacyPasswordIsTakenThenSealedOnSave) {
  TestHome home;
  SettingsStore store;
  // Plain save stores the text as given, which puts an unsealed password in the file;
  // saveAppSettings below is what seals it.
  ASSERT_TRUE(store.save(QStringLiteral("FTP"), QStringLiteral("password"), QStringLiteral("legacy")).ok());
  AppSettings s = store.loadAppSettings();
  EXPECT_EQ(s.ftpPw, QStringLiteral("legacy"));
  ASSERT_TRUE(store.saveAppSettings(s).ok());
  // The dereference relies on the save just above having left the key present.
  EXPECT_TRUE(isSealed(*store.read(QStringLiteral("FTP"), QStringLiteral("password"))));
  EXPECT_EQ(SettingsStore().loadAppSettings().ftpPw, QStringLiteral("legacy"));
}

TEST(SettingsStore, PasswordSealedUnderAnotherKeyReadsEmpty) {
  QString sealedElsewhere;
  {
    // The inner scope ends this home before the next one is made; only the sealed text outlives
    // it.
    TestHome other;
    sealedElsewhere = seal(QStringLiteral("secret")).value();
  }
  TestHome home;
  SettingsStore store;
  ASSERT_TRUE(store.save(QStringLiteral("FTP"), QStringLiteral("password"), sealedElsewhere).ok());
  EXPECT_EQ(store.loadAppSettings().ftpPw, QString()) << "no key here at all";
  // Sealing any text gives this home a key, which turns the case from a missing key into a wrong
  // one; the result itself is not needed.
  seal(QStringLiteral("make a key of this user")).value();
  EXPECT_EQ(store.loadAppSettings().ftpPw, QString()) << "this user's key cannot open it";
}

TEST(SettingsStore, CheckValuesThatAreNotWholeNumbers) {
  TestHome home;
  SettingsStore store;
  const struct {
    const char* stored;
    int value;
  } rows[] = {{"1", 1}, {"0", 0}, {" 1 ", 1}, {"2", 1}, {"-1", 1}, {"1.5", 1}, {"0.0", 0}, {"abc", 0}, {"", 0}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.stored);
    // Each row overwrites the same key, so one store serves the whole table.
    ASSERT_TRUE(store.save(QStringLiteral("chkCpy"), QStringLiteral("value"), QString::fromUtf8(row.stored)).ok());
    EXPECT_EQ(store.readCheck(QStringLiteral("chkCpy")), row.value);
  }
}

TEST(SettingsStore, FailedWriteIsReportedNotFatal) {
  TestHome home;
  // A folder where the INI file should be makes every write fail, also as root.
  QDir().mkpath(home.settingsPath());
  SettingsStore store;
  // The failure has to come back in the Status; an exception here would fail the test.
  const Status status = store.save(QStringLiteral("dstDir"), QStringLiteral("path"), QStringLiteral("c:\\tmp"));
  EXPECT_FALSE(status.ok());
  EXPECT_FALSE(status.description().isEmpty());
}

}  // namespace
}  // namespace kavrel
