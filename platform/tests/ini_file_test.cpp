// The INI reader and writer over real files: what a person writes, what
// QSettings wrote before, and what we write ourselves.
#include "platform/ini_file.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace kavrel {
namespace {

// gtest builds a fresh fixture for each test, so the temporary folder is new every time and the
// INI file is absent until a test creates it. writeBytes and readBytes deliberately go around
// IniFile: they put raw bytes on disk and fetch them back, so that a check of the file does not
// depend on the reader or writer under test.
class IniFileTest : public testing::Test {
 protected:
  QString path() const { return dir_.filePath(QStringLiteral("Kavrel.ini")); }
  // The ASSERT leaves only this helper when the open fails, not the calling test. The QFile closes
  // on return, so the bytes are on disk before the caller constructs or uses an IniFile.
  void writeBytes(const QByteArray& bytes) const {
    QFile file(path());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
  }
  // A file that cannot be opened reads as empty bytes, so a comparison with expected contents
  // fails instead of aborting the test.
  QByteArray readBytes() const {
    QFile file(path());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }
  QTemporaryDir dir_;
};

// Values as a person types them into the file, and as QSettings wrote them.
TEST_F(IniFileTest, HandWrittenAndEarlierValuesReadAsMeant) {
  const QString longValue(40000, QLatin1Char('x'));
  // The rows fix how ambiguous text is told apart. Paired backslashes halve when the whole value
  // is written that way, but the leading pair of \\server\share\x.exe stays, because single ones
  // follow. Quotes go when the content needs them, as in "x,y;z=w" or " lead", and stay as part of
  // the value around a word such as "me" or a path with inner blanks.
  const struct {
    const char* name;
    QByteArray file;
    const char* section;
    const char* key;
    // std::nullopt means the key is absent, while QString() means it is present with nothing after
    // the equals sign; a reader that merged the two would fail the rows for binEdt and picEdt.
    std::optional<QString> expected;
  } rows[] = {
      {"single backslashes", "[App]\ntxtEdt=c:\\windows\\notepad.exe\n", "App", "txtEdt",
       QStringLiteral("c:\\windows\\notepad.exe")},
      {"escaped by QSettings", "[App]\ntxtEdt=c:\\\\windows\\\\notepad.exe\n", "App", "txtEdt",
       QStringLiteral("c:\\windows\\notepad.exe")},
      {"folder with a trailing backslash", "[dstDir]\npath=c:\\tmp\\\n", "dstDir", "path", QStringLiteral("c:\\tmp\\")},
      {"tab-like escape kept", "[dstDir]\npath=c:\\tmp\n", "dstDir", "path", QStringLiteral("c:\\tmp")},
      {"share path", "[App]\ntxtEdt=\\\\server\\share\\x.exe\n", "App", "txtEdt",
       QStringLiteral("\\\\server\\share\\x.exe")},
      {"share path by QSettings", "[App]\ntxtEdt=\\\\\\\\server\\\\share\n", "App", "txtEdt",
       QStringLiteral("\\\\server\\share")},
      {"comma", "[URL]\nname=http://h/a,b\n", "URL", "name", QStringLiteral("http://h/a,b")},
      {"semicolon", "[URL]\nname=http://h/a;b=c\n", "URL", "name", QStringLiteral("http://h/a;b=c")},
      {"quoted by QSettings", "[URL]\nname=\"x,y;z=w\"\n", "URL", "name", QStringLiteral("x,y;z=w")},
      {"leading space by QSettings", "[App]\nbinEdt=\" lead\"\n", "App", "binEdt", QStringLiteral(" lead")},
      {"quotes a person wrote", "[App]\ntxtEdt=\"c:\\program files\\ed.exe\" -n\n", "App", "txtEdt",
       QStringLiteral("\"c:\\program files\\ed.exe\" -n")},
      {"quoted path a person wrote", "[App]\ntxtEdt=\"c:\\program files\\ed.exe\"\n", "App", "txtEdt",
       QStringLiteral("\"c:\\program files\\ed.exe\"")},
      {"quoted word needing no quotes", "[FTP]\nuser=\"me\"\n", "FTP", "user", QStringLiteral("\"me\"")},
      {"escaped quotes by QSettings", "[FTP]\nuser=\xE6\x97\xA5\\\"q\\\"\n", "FTP", "user", QStringLiteral("日\"q\"")},
      {"doubled at by QSettings", "[FTP]\nuser=@@at\n", "FTP", "user", QStringLiteral("@at")},
      {"at a person wrote", "[FTP]\nuser=@home\n", "FTP", "user", QStringLiteral("@home")},
      {"bytes that are not UTF-8", "[App]\ntxtEdt=caf\xE9\xFF.exe\n", "App", "txtEdt",
       QStringLiteral("caf") + QChar(0xDCE9) + QChar(0xDCFF) + QStringLiteral(".exe")},
      {"UTF-8", "[FTP]\nuser=\xE3\x83\xA6\xE3\x83\xBC\xE3\x82\xB6\n", "FTP", "user", QStringLiteral("ユーザ")},
      {"spaces around the equals sign", "[FTP]\n  user  =  me  \n", "FTP", "user", QStringLiteral("me")},
      {"empty value is present", "[App]\nbinEdt=\n", "App", "binEdt", QString()},
      {"absent key", "[App]\nbinEdt=x\n", "App", "picEdt", std::nullopt},
      {"key in another section", "[App]\nname=x\n", "URL", "name", std::nullopt},
      {"CRLF line ends", "[App]\r\ntxtEdt=e.exe\r\n", "App", "txtEdt", QStringLiteral("e.exe")},
      {"byte order mark", "\xEF\xBB\xBF[App]\ntxtEdt=e.exe\n", "App", "txtEdt", QStringLiteral("e.exe")},
      {"no final line end", "[App]\ntxtEdt=e.exe", "App", "txtEdt", QStringLiteral("e.exe")},
      {"case of section and key", "[app]\nTXTEDT=e.exe\n", "App", "txtEdt", QStringLiteral("e.exe")},
      {"exact case first", "[App]\ntxtedt=lower\ntxtEdt=exact\n", "App", "txtEdt", QStringLiteral("exact")},
      {"first of duplicates", "[App]\ntxtEdt=one\ntxtEdt=two\n", "App", "txtEdt", QStringLiteral("one")},
      {"comment lines", "[App]\n;txtEdt=no\n#txtEdt=no\ntxtEdt=yes\n", "App", "txtEdt", QStringLiteral("yes")},
      {"section name escaped by QSettings", "[h%3A21]\nk=v\n", "h:21", "k", QStringLiteral("v")},
      {"section split in two", "[App]\na=1\n[URL]\nname=u\n[App]\ntxtEdt=e\n", "App", "txtEdt", QStringLiteral("e")},
      {"long value", "[App]\ntxtEdt=" + longValue.toLatin1() + "\n", "App", "txtEdt", longValue},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    writeBytes(row.file);
    // A new object for each row, made after the bytes are written, so nothing read from the
    // previous row's file can answer for this one.
    IniFile ini(path());
    EXPECT_EQ(ini.value(QString::fromUtf8(row.section), QString::fromUtf8(row.key)), row.expected);
    // Even the row with bytes that are not UTF-8 must pass without a reported problem: such bytes
    // are carried as escapes, not treated as a parse error.
    EXPECT_TRUE(ini.problem().isEmpty()) << ini.problem().toStdString();
  }
}

// Shared by the test of our own writer and the one of QSettings' files. Both name the keys k0, k1
// and so on by position, and the byte checks on k0 and k3 rely on the first and fourth entries, so
// add new values at the end. The list is built on the first call and handed out by reference.
const QStringList& valuesToKeep() {
  static const QStringList values = {
      QStringLiteral("c:\\windows\\notepad.exe"), QStringLiteral("c:\\tmp\\"), QStringLiteral("\\\\server\\share"),
      QStringLiteral("x,y;z=w"), QStringLiteral(" lead"), QStringLiteral("trail "), QStringLiteral("  "),
      QStringLiteral("日本語\"q\""), QStringLiteral("\"quoted\""), QStringLiteral("\"a,b\""), QStringLiteral("@at"),
      QStringLiteral("@@at"), QStringLiteral("@\"x\""), QString(), QStringLiteral("%41"), QStringLiteral("pa ss=word;日本"),
      QStringLiteral("c:\\\\x"), QString(70000, QLatin1Char('y'))};
  return values;
}

TEST_F(IniFileTest, OurOwnFilesReadBackWhatWeWrote) {
  // A copy, because the control characters and the escaped byte added next are tried only with our
  // own writer, not with QSettings.
  QStringList values = valuesToKeep();
  values << QStringLiteral("tab\there") << QStringLiteral("line\nbreak\r") << QStringLiteral("bell\x07")
         << (QStringLiteral("caf") + QChar(0xDCE9));
  {
    IniFile ini(path());
    for (int i = 0; i < values.size(); ++i)
      ASSERT_TRUE(ini.setValue(QStringLiteral("App"), QStringLiteral("k%1").arg(i), values[i]).ok());
  }
  // The writing object is already gone, so these values can come only from the file.
  IniFile again(path());
  EXPECT_TRUE(again.problem().isEmpty());
  for (int i = 0; i < values.size(); ++i) {
    // Cut to 40 characters to keep the value of 70000 out of the failure message.
    SCOPED_TRACE(values[i].left(40).toStdString());
    // Wrapping the expected value in an optional makes a lost key fail even where the value is
    // empty: std::nullopt does not equal an optional that holds an empty QString.
    EXPECT_EQ(again.value(QStringLiteral("App"), QStringLiteral("k%1").arg(i)), std::optional<QString>(values[i]));
  }
  // Plain values are written as they are, for a person to read and edit.
  const QByteArray bytes = readBytes();
  EXPECT_TRUE(bytes.contains("k0=c:\\windows\\notepad.exe\n"));
  EXPECT_TRUE(bytes.contains("k3=x,y;z=w\n"));
}

TEST_F(IniFileTest, FilesWrittenByQSettingsReadTheSame) {
  const QStringList& values = valuesToKeep();
  {
    // QSettings writes its pending changes when it is destroyed, so this scope has to end before
    // IniFile opens the same path. The slash in App/k0 separates section from key.
    QSettings settings(path(), QSettings::IniFormat);
    for (int i = 0; i < values.size(); ++i) settings.setValue(QStringLiteral("App/k%1").arg(i), values[i]);
    // QSettings percent-escapes the colon in the section header, so looking up h:21 below works
    // only if the header is decoded.
    settings.setValue(QStringLiteral("h:21/fingerprint"), QStringLiteral("ab:cd"));
  }
  IniFile ini(path());
  for (int i = 0; i < values.size(); ++i) {
    SCOPED_TRACE(values[i].left(40).toStdString());
    EXPECT_EQ(ini.value(QStringLiteral("App"), QStringLiteral("k%1").arg(i)), std::optional<QString>(values[i]));
  }
  EXPECT_EQ(ini.value(QStringLiteral("h:21"), QStringLiteral("fingerprint")), std::optional<QString>(QStringLiteral("ab:cd")));
}

TEST_F(IniFileTest, SavingOneKeyKeepsEveryOtherLineByteForByte) {
  // One file with everything a rewrite could disturb: a comment, CRLF ends, blanks around an
  // equals sign, a byte that is not UTF-8, quotes, and a line with no equals sign. That last line
  // is what makes problem() non-empty, yet saving must still work.
  const QByteArray before =
      "; my settings\r\n[App]\r\ntxtEdt = c:\\windows\\notepad.exe\r\npicEdt=caf\xE9.exe\r\nthis line means nothing\r\n"
      "binEdt=\"a,b\"\r\n[dstDir]\r\npath=c:\\tmp\r\n";
  writeBytes(before);
  IniFile ini(path());
  EXPECT_FALSE(ini.problem().isEmpty());
  ASSERT_TRUE(ini.setValue(QStringLiteral("dstDir"), QStringLiteral("path"), QStringLiteral("d:\\x")).ok());
  // The expectation is the old bytes with a single replacement, so any other normalised byte shows
  // as a difference.
  QByteArray expected = before;
  expected.replace("path=c:\\tmp", "path=d:\\x");
  EXPECT_EQ(readBytes(), expected);
  // A new key joins its section; a new section goes at the end.
  ASSERT_TRUE(ini.setValue(QStringLiteral("app"), QStringLiteral("urlNam"), QStringLiteral("u")).ok());
  ASSERT_TRUE(ini.setValue(QStringLiteral("FTP"), QStringLiteral("server"), QStringLiteral("h")).ok());
  // The lower-case "app" finds [App] instead of starting a second section, and the key goes after
  // that section's last line, ahead of [dstDir].
  expected.replace("binEdt=\"a,b\"\r\n", "binEdt=\"a,b\"\r\nurlNam=u\r\n");
  // The new section is set off by an empty line and takes over the CRLF ends of the file.
  expected += "\r\n[FTP]\r\nserver=h\r\n";
  EXPECT_EQ(readBytes(), expected);
  // The key keeps the spelling and spacing of the file.
  ASSERT_TRUE(ini.setValue(QStringLiteral("App"), QStringLiteral("txtEdt"), QStringLiteral("e")).ok());
  EXPECT_TRUE(readBytes().contains("\r\ntxtEdt = e\r\n"));
}

TEST_F(IniFileTest, FileThatCannotBeParsedIsReportedWithItsLineAndStillSaves) {
  QByteArray junk;
  // Repeatable noise: 251 is prime and does not divide 7919, so every run of 251 bytes holds each
  // value from 0 to 250 once, including NUL, line ends and brackets. The first two bytes are 13
  // and 151.
  for (int i = 0; i < 4096; ++i) junk += char((i * 7919 + 13) % 251);
  writeBytes(junk);
  IniFile ini(path());
  EXPECT_TRUE(ini.problem().contains(path())) << ini.problem().toStdString();
  EXPECT_TRUE(ini.problem().contains(QStringLiteral("行目")));
  ASSERT_TRUE(ini.setValue(QStringLiteral("dstDir"), QStringLiteral("path"), QStringLiteral("c:\\tmp")).ok());
  // A prefix check, because the new section is added behind the unreadable bytes.
  EXPECT_TRUE(readBytes().startsWith(junk)) << "what could not be read is kept";
  EXPECT_EQ(IniFile(path()).value(QStringLiteral("dstDir"), QStringLiteral("path")),
            std::optional<QString>(QStringLiteral("c:\\tmp")));
}

TEST_F(IniFileTest, HandEditWhileRunningIsNotOverwritten) {
  IniFile ini(path());
  ASSERT_TRUE(ini.setValue(QStringLiteral("dstDir"), QStringLiteral("path"), QStringLiteral("c:\\tmp")).ok());
  // The size changes, so the edit shows even within the clock's resolution.
  writeBytes("[dstDir]\npath=c:\\tmp\n[Drives]\nA=/media/me/STICK\n");
  // The same object saves again after the file changed beneath it. What it knew from its first
  // save had no [Drives] section, so writing that back would lose the edit; the new value has to
  // be merged into what is on disk now.
  ASSERT_TRUE(ini.setValue(QStringLiteral("dstDir"), QStringLiteral("path"), QStringLiteral("d:\\")).ok());
  EXPECT_EQ(readBytes(), QByteArray("[dstDir]\npath=d:\\\n[Drives]\nA=/media/me/STICK\n"));
}

TEST_F(IniFileTest, SaveKeepsTheFileModeAndWritesThroughALink) {
  writeBytes("[App]\ntxtEdt=e\n");
  ::chmod(QFile::encodeName(path()).constData(), 0600);
  const QString link = dir_.filePath(QStringLiteral("link.ini"));
  ASSERT_TRUE(QFile::link(path(), link));
  IniFile ini(link);
  ASSERT_TRUE(ini.setValue(QStringLiteral("App"), QStringLiteral("txtEdt"), QStringLiteral("f")).ok());
  // A save that renamed a new file over the link's own path would leave a regular file here and
  // the target with its old text.
  EXPECT_TRUE(QFileInfo(link).isSymLink());
  EXPECT_EQ(readBytes(), QByteArray("[App]\ntxtEdt=f\n"));
  struct stat st;
  ASSERT_EQ(::stat(QFile::encodeName(path()).constData(), &st), 0);
  // The mask drops the file type bits. A save that creates a new file must carry the mode over, or
  // the umask would decide it.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

}  // namespace
}  // namespace kavrel
