// The smaller ways an extraction once went wrong, each with archives the
// peers write: bsdtar's "./" entry, a folder left empty by encrypted
// members, permission bits, and a Deflate64 member.
#include "archive/lib/tests/arclib_fixture.h"
#include "archive/lib/tests/drives_fixture.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace kavrel::arc {
namespace {

using namespace kavrel::arc::testing;

class MemberDetails : public DrivesTest {
 protected:
  QString src() const { return c(QStringLiteral("/src")); }
  std::string inSrc(const std::string& command) const { return "cd '" + src().toStdString() + "' && " + command; }
  void file(const QString& name, const std::string& bytes, mode_t mode = 0644) const {
    const QString host = src() + QLatin1Char('/') + name;
    QDir().mkpath(QFileInfo(host).path());
    writeBytes(host, bytes);
    ::chmod(QFile::encodeName(host).constData(), mode);
  }
  static mode_t modeOf(const QString& host) {
    struct stat st{};
    ::stat(QFile::encodeName(host).constData(), &st);
    return st.st_mode & 07777;
  }
};

TEST_F(MemberDetails, ADotEntryIsTheTargetItself) {
  file(QStringLiteral("a.txt"), "a");
  file(QStringLiteral("dir/b.txt"), "b");
  ASSERT_EQ(run(inSrc("bsdtar --format zip -cf ../dot.zip .")), 0);
  const Answer x = callUnZip(R"(-xs "C:\dot.zip" "D:\out\")");
  EXPECT_EQ(x.result, 0) << x.text;
  EXPECT_EQ(readBytes(d(QStringLiteral("/out/a.txt"))), "a");
  EXPECT_EQ(readBytes(d(QStringLiteral("/out/dir/b.txt"))), "b");
}

TEST_F(MemberDetails, EncryptedMembersLeaveNoEmptyFolder) {
  file(QStringLiteral("secret/inner/s.txt"), "s");
  file(QStringLiteral("keep/empty/.keep"), "");
  file(QStringLiteral("plain.txt"), "p");
  ASSERT_EQ(run(inSrc("zip -q -r -e -P pw ../enc.zip secret && zip -q -r ../enc.zip plain.txt keep")), 0);
  const Answer x = callUnZip(R"(-xs "C:\enc.zip" "D:\out\")");
  EXPECT_NE(x.result, 0) << x.text;
  EXPECT_NE(x.text.find("refused: secret/inner/s.txt"), std::string::npos) << x.text;
  EXPECT_FALSE(QFileInfo::exists(d(QStringLiteral("/out/secret")))) << x.text;
  EXPECT_EQ(readBytes(d(QStringLiteral("/out/plain.txt"))), "p");
  EXPECT_TRUE(QFileInfo(d(QStringLiteral("/out/keep/empty"))).isDir());
}

// The bits a member carries come back, without set-id or sticky bits, and
// masked by the umask as any new file is.
TEST_F(MemberDetails, PermissionBitsAreRestored) {
  struct Row {
    const char* name;
    mode_t stored;
    mode_t expected;  // under umask 022
  } rows[] = {
      {"private", 0600, 0600}, {"program", 0755, 0755}, {"setuid", 04755, 0755},
      {"shared", 0666, 0644},  {"readonly", 0444, 0444},
  };
  for (const Row& row : rows) file(QString::fromLatin1(row.name), row.name, row.stored);
  const mode_t old = ::umask(022);
  ASSERT_EQ(run(inSrc("zip -q ../modes.zip private program setuid shared readonly")), 0);
  const Answer x = callUnZip(R"(-xs "C:\modes.zip" "D:\out\")");
  ::umask(old);
  ASSERT_EQ(x.result, 0) << x.text;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(modeOf(d(QStringLiteral("/out/")) + QString::fromLatin1(row.name)), row.expected);
  }
}

TEST_F(MemberDetails, PermissionBitsOfLzhMembersAreRestored) {
  LzhMemberFixture member;
  member.name = "private";
  member.data = "p";
  member.unixMode = 0104600;
  writeBytes(c(QStringLiteral("/modes.lzh")), lzhArchive({member}));
  const mode_t old = ::umask(022);
  const Answer x = callUnlha(R"(x -a1 "C:\modes.lzh" "D:\out\")");
  ::umask(old);
  ASSERT_EQ(x.result, 0) << x.text;
  EXPECT_EQ(modeOf(d(QStringLiteral("/out/private"))), 0600u);
}

// Folders come back with their own permission bits too (no set-id or
// sticky bits, the umask applying), set once their contents are written; a
// folder that was there before keeps its bits.
TEST_F(MemberDetails, PermissionBitsOfFoldersAreRestored) {
  struct Row {
    const char* name;
    const char* stored;
    mode_t expected;  // under umask 022
  } rows[] = {
      {"d700", "700", 0700}, {"d750", "750", 0750}, {"d2775", "2775", 0755}, {"d777", "777", 0755}, {"d555", "555", 0555},
  };
  std::string script;
  for (const Row& row : rows) {
    file(QString::fromLatin1(row.name) + QStringLiteral("/inside.txt"), "inside");
    script += std::string("chmod ") + row.stored + " " + row.name + " && ";
  }
  ASSERT_EQ(run(inSrc(script + "zip -q -r ../dirs.zip d700 d750 d2775 d777 d555")), 0);
  ASSERT_EQ(run(inSrc("chmod -R u+w .")), 0);
  ASSERT_TRUE(QDir().mkpath(d(QStringLiteral("/old/d700"))));
  ::chmod(QFile::encodeName(d(QStringLiteral("/old/d700"))).constData(), 0755);
  const mode_t old = ::umask(022);
  const Answer x = callUnZip(R"(-xs "C:\dirs.zip" "D:\out\")");
  const Answer again = callUnZip(R"(-xs "C:\dirs.zip" "D:\old\")");
  ::umask(old);
  ASSERT_EQ(x.result, 0) << x.text;
  ASSERT_EQ(again.result, 0) << again.text;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const QString folder = d(QStringLiteral("/out/")) + QString::fromLatin1(row.name);
    EXPECT_EQ(modeOf(folder), row.expected);
    EXPECT_EQ(readBytes(folder + QStringLiteral("/inside.txt")), "inside");
  }
  EXPECT_EQ(modeOf(d(QStringLiteral("/old/d700"))), 0755u);
  EXPECT_EQ(modeOf(d(QStringLiteral("/old/d750"))), 0750u);
  ::chmod(QFile::encodeName(d(QStringLiteral("/out/d555"))).constData(), 0755);
  ::chmod(QFile::encodeName(d(QStringLiteral("/old/d555"))).constData(), 0755);
}

// Deflate64 (7-Zip writes it; zlib and libarchive do not read it) is
// decoded byte for byte, text and noise, small and past its 64 KiB window;
// damaged data is reported as damage, not written.
TEST_F(MemberDetails, Deflate64IsDecoded) {
  std::string text;
  for (int i = 0; i < 60000; ++i) text += "line " + std::to_string(i * 7919 % 1000) + "\n";
  file(QStringLiteral("text.txt"), text);
  const std::string noise = randomBytes(300000, 5);
  file(QStringLiteral("noise.bin"), noise);
  file(QStringLiteral("small.txt"), "small");
  ASSERT_EQ(run(inSrc("7zz a -tzip -mm=Deflate64 -mx=9 ../d64.zip text.txt noise.bin small.txt")), 0);
  ASSERT_NE(callUnZip(R"(-l "C:\d64.zip")").text.find("Deflat64"), std::string::npos);
  const Answer x = callUnZip(R"(-xs "C:\d64.zip" "D:\out\")");
  ASSERT_EQ(x.result, 0) << x.text;
  EXPECT_TRUE(readBytes(d(QStringLiteral("/out/text.txt"))) == text);
  EXPECT_TRUE(readBytes(d(QStringLiteral("/out/noise.bin"))) == noise);
  EXPECT_EQ(readBytes(d(QStringLiteral("/out/small.txt"))), "small");
  // A byte of text.txt's data changed (past its local header's name and
  // extra field): that member is not written.
  std::string bytes = readBytes(c(QStringLiteral("/d64.zip")));
  const size_t name = bytes.find("text.txt");
  ASSERT_NE(name, std::string::npos);
  const size_t extra = static_cast<uint8_t>(bytes[name - 2]) | static_cast<uint8_t>(bytes[name - 1]) << 8;
  const size_t inData = name + 8 + extra + 200;
  bytes[inData] = static_cast<char>(bytes[inData] ^ 0x55);
  writeBytes(c(QStringLiteral("/bad.zip")), bytes);
  const Answer bad = callUnZip(R"(-xs "C:\bad.zip" "D:\bad\")");
  EXPECT_NE(bad.result, 0) << bad.text;
  EXPECT_FALSE(QFileInfo::exists(d(QStringLiteral("/bad/text.txt")))) << bad.text;
  EXPECT_EQ(readBytes(d(QStringLiteral("/bad/small.txt"))), "small");
}

}  // namespace
}  // namespace kavrel::arc
