// The "a" command through the Unlha entry, read back by our own "x" and by
// the peers: the command lines of compress and backup.
#include "archive/lib/tests/arclib_fixture.h"
#include "archive/lib/tests/drives_fixture.h"


#include <QDir>
#include <QFileInfo>

#include "tests/support/peers.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <random>
#include <string>

namespace kavrel::arc {
namespace {

using namespace kavrel::arc::testing;

// Compresses a small folder tree with the "a" command and checks that the same tree comes back.
// SetUp fills C:\work\docs with cases that are easily lost: Japanese names, an empty subfolder, a
// hidden file, an empty file and a read-only one. The tests then archive all or part of it, or a
// folder of their own, and extract to D: or list the result, comparing against tree(), text_ and
// noise_. Two of them also pass the archive to the outside peer-check tool and are skipped when it
// is not found.
class LzhRoundTrip : public DrivesTest {
 protected:
  std::string text_, noise_;
  void SetUp() override {
    for (int i = 0; i < 3000; ++i) text_ += "text line " + std::to_string(i % 50) + "\n";
    // Random bytes give the compressor nothing to shorten, and 65537 is one more than 64 KiB, so
    // the data runs just past the -lh7- window.
    noise_ = randomBytes(65537, 3);
    QDir().mkpath(c(QStringLiteral("/work/docs/フォルダ/空")));
    writeBytes(c(QStringLiteral("/work/docs/フォルダ/表示ソ.txt")), text_);
    writeBytes(c(QStringLiteral("/work/docs/noise.bin")), noise_);
    writeBytes(c(QStringLiteral("/work/docs/.hidden")), "hidden");
    writeBytes(c(QStringLiteral("/work/docs/empty")), "");
    // The content has to be written before the mode is set to 0444, which would bar an ordinary
    // user from opening the file for writing.
    writeBytes(c(QStringLiteral("/work/docs/readonly.txt")), "read only");
    ::chmod(QFile::encodeName(c(QStringLiteral("/work/docs/readonly.txt"))).constData(), 0444);
  }
  // Lists everything below root as relative paths, so that trees in different places compare
  // equal. Each folder is an entry of its own with a closing slash, such as フォルダ/空/, which is how
  // a missing empty folder is noticed. Sorting makes the result independent of the order in which
  // the directory is read.
  QStringList tree(const QString& root) const {
    QStringList out;
    for (const QFileInfo& info :
         QDir(root).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
      out << info.fileName() + (info.isDir() ? QStringLiteral("/") : QString());
      if (info.isDir())
        for (const QString& inner : tree(info.filePath())) out << info.fileName() + QLatin1Char('/') + inner;
    }
    out.sort();
    return out;
  }
};

TEST_F(LzhRoundTrip, WholeFolderCompressedAndExtractedBack) {
  QDir().mkpath(c(QStringLiteral("/bak")));
  const Answer a = callUnlha(R"(a -d1 "C:\bak\docs.lzh" "C:\work\docs\")");
  ASSERT_EQ(a.result, 0) << a.text;
  const Answer x = callUnlha(R"(x -a1 "C:\bak\docs.lzh" "D:\out\docs\")");
  ASSERT_EQ(x.result, 0) << x.text;
  // Member names are relative to the folder given, without docs itself, so the two roots line up
  // directly.
  EXPECT_EQ(tree(d(QStringLiteral("/out/docs"))), tree(c(QStringLiteral("/work/docs"))));
  EXPECT_EQ(readBytes(d(QStringLiteral("/out/docs/フォルダ/表示ソ.txt"))), text_);
  EXPECT_EQ(readBytes(d(QStringLiteral("/out/docs/noise.bin"))), noise_);
  EXPECT_TRUE(QFileInfo(d(QStringLiteral("/out/docs/フォルダ/空"))).isDir());
  // The read-only state must survive the trip: the owner may not have write permission on the
  // extracted copy.
  EXPECT_FALSE(QFileInfo(d(QStringLiteral("/out/docs/readonly.txt"))).permissions() & QFile::WriteOwner);
  const Answer l = callUnlha(R"(l "C:\bak\docs.lzh")");
  EXPECT_EQ(l.result, 0);
  // No method switch was given, so this also fixes -lh7- as the default.
  EXPECT_NE(l.text.find("-lh7-"), std::string::npos) << l.text;
  // SetUp writes five files and makes the folders フォルダ and 空; the root folder is not counted.
  EXPECT_NE(l.text.find("5 files, 2 folders"), std::string::npos) << l.text;
}

TEST_F(LzhRoundTrip, PeersReadWhatTheEntryWrote) {
  const QString peerCheck = QString::fromStdString(::kavrel::testing::peerCheckTool());
  if (peerCheck.isEmpty()) GTEST_SKIP() << "peer-check is not beside the source tree";
  // peer-check compares with a folder; the read-only bit would make the
  // peers' copies differ in nothing but mode, which diff ignores.
  ASSERT_EQ(callUnlha(R"(a -d1 "C:\docs.lzh" "C:\work\docs\")").result, 0);
  EXPECT_EQ(run("'" + peerCheck.toStdString() + "' '" + c(QStringLiteral("/docs.lzh")).toStdString() + "' '" +
                c(QStringLiteral("/work/docs")).toStdString() + "'"),
            0);
}

TEST_F(LzhRoundTrip, HighEffortSwitchWritesWhatThePeersReadBack) {
  const QString peerCheck = QString::fromStdString(::kavrel::testing::peerCheckTool());
  if (peerCheck.isEmpty()) GTEST_SKIP() << "peer-check is not beside the source tree";
  // Lines of words drawn at random: text on which the deeper search finds
  // longer matches than the normal one.
  std::mt19937 random(5);
  // The seed is fixed and mt19937 gives the same sequence on every platform. With a plain
  // remainder instead of a library distribution, the text, and so the size comparison at the end,
  // is the same everywhere.
  const char* words[] = {"alpha", "beta", "gamma", "delta", "member", "struct", "value", "count", "size", "index"};
  std::string lines;
  for (int line = 0; line < 4000; ++line)
    for (int word = 0; word < 8; ++word) lines += std::string(words[random() % 10]) + (word < 7 ? " " : "\n");
  // This must be in place before both compressions, since their sizes are comparable only if they
  // cover the same files.
  writeBytes(c(QStringLiteral("/work/docs/words.txt")), lines);
  const Answer a = callUnlha(R"(a -d1 -jm7x "C:\docs.lzh" "C:\work\docs\")");
  ASSERT_EQ(a.result, 0) << a.text;
  EXPECT_EQ(run("'" + peerCheck.toStdString() + "' '" + c(QStringLiteral("/docs.lzh")).toStdString() + "' '" +
                c(QStringLiteral("/work/docs")).toStdString() + "'"),
            0);
  const Answer x = callUnlha(R"(x -a1 "C:\docs.lzh" "D:\out\")");
  ASSERT_EQ(x.result, 0) << x.text;
  EXPECT_EQ(tree(d(QStringLiteral("/out"))), tree(c(QStringLiteral("/work/docs"))));
  EXPECT_EQ(readBytes(d(QStringLiteral("/out/フォルダ/表示ソ.txt"))), text_);
  // The deeper search did run: the same tree at the normal effort is larger.
  ASSERT_EQ(callUnlha(R"(a -d1 -jm7 "C:\normal.lzh" "C:\work\docs\")").result, 0);
  // The comparison is strict: if the x in -jm7x were ignored, the two archives would come out
  // equally large and the test would fail.
  EXPECT_LT(QFileInfo(c(QStringLiteral("/docs.lzh"))).size(), QFileInfo(c(QStringLiteral("/normal.lzh"))).size());
}

TEST_F(LzhRoundTrip, BackupLineWithNamedFilesAndMethodSwitch) {
  QDir().mkpath(c(QStringLiteral("/prog")));
  // The names after the base folder are taken relative to it, and フォルダ brings its contents along.
  // The files empty and readonly.txt are not named and must stay out.
  const Answer a = callUnlha(R"(a -a1 -jm5 "C:\prog\lhtemp.lzh" "C:\work\docs\" "noise.bin" "フォルダ" ".hidden")");
  ASSERT_EQ(a.result, 0) << a.text;
  EXPECT_TRUE(QFileInfo(c(QStringLiteral("/prog/lhtemp.lzh"))).isFile());
  const Answer l = callUnlha(R"(l "C:\prog\lhtemp.lzh")");
  EXPECT_NE(l.text.find("-lh5-"), std::string::npos) << l.text;
  // noise.bin and the text both have to follow -jm5, so no member may fall back to the default
  // method.
  EXPECT_EQ(l.text.find("-lh7-"), std::string::npos) << l.text;
  EXPECT_EQ(l.text.find("readonly.txt"), std::string::npos);
  const Answer x = callUnlha(R"(x -a1 "C:\prog\lhtemp.lzh" "D:\restore\")");
  ASSERT_EQ(x.result, 0) << x.text;
  // The expected list is in the order tree() sorts by, which is by UTF-16 code unit: the dot, then
  // Latin letters, then kana, and 空 before 表.
  EXPECT_EQ(tree(d(QStringLiteral("/restore"))),
            QStringList({QStringLiteral(".hidden"), QStringLiteral("noise.bin"), QStringLiteral("フォルダ/"),
                         QStringLiteral("フォルダ/空/"), QStringLiteral("フォルダ/表示ソ.txt")}));
  EXPECT_EQ(readBytes(d(QStringLiteral("/restore/noise.bin"))), noise_);
}

TEST_F(LzhRoundTrip, AddingToAnArchiveReplacesAndKeeps) {
  ASSERT_EQ(callUnlha(R"(a -a1 "C:\a.lzh" "C:\work\docs\" "noise.bin" "empty")").result, 0);
  // The member changes from zero bytes to real content, so a stale copy cannot pass for the new
  // one.
  writeBytes(c(QStringLiteral("/work/docs/empty")), "now with data");
  // The second run covers all three cases: empty is replaced, .hidden is added, and noise.bin, not
  // named this time, must be carried over from the existing archive.
  const Answer again = callUnlha(R"(a -a1 "C:\a.lzh" "C:\work\docs\" "empty" ".hidden")");
  ASSERT_EQ(again.result, 0) << again.text;
  ASSERT_EQ(callUnlha(R"(x -a1 "C:\a.lzh" "D:\out\")").result, 0);
  EXPECT_EQ(readBytes(d(QStringLiteral("/out/noise.bin"))), noise_);
  EXPECT_EQ(readBytes(d(QStringLiteral("/out/empty"))), "now with data");
  EXPECT_EQ(readBytes(d(QStringLiteral("/out/.hidden"))), "hidden");
}

TEST_F(LzhRoundTrip, NamesWithoutACp932FormComeBack) {
  // The writer adds a UTF-16 name beside the CP932 one; the reader prefers it.
  QDir().mkpath(c(QStringLiteral("/intl/한국어")));
  // The Hangul folder, the emoji and é have no CP932 form, and the emoji takes two UTF-16 units,
  // D83D DE00. ソ adds the 5C byte in the CP932 name.
  writeBytes(c(QStringLiteral("/intl/한국어/😀 café ソ.txt")), "intl");
  ASSERT_EQ(callUnlha(R"(a -d1 "C:\intl.lzh" "C:\intl\")").result, 0);
  const Answer x = callUnlha(R"(x -a1 "C:\intl.lzh" "D:\intl\")");
  ASSERT_EQ(x.result, 0) << x.text;
  EXPECT_EQ(readBytes(d(QStringLiteral("/intl/한국어/😀 café ソ.txt"))), "intl") << x.text;
}

TEST_F(LzhRoundTrip, ArchiveInsideTheFolderIsNotTakenIntoItself) {
  // The compress of a folder into itself: twice, so the second run meets
  // the archive of the first.
  for (int run = 0; run < 2; ++run) {
    // The trace gives the run number, which tells a failure on the archive being written from one
    // on the archive already there.
    SCOPED_TRACE(run);
    const Answer a = callUnlha(R"(a -d1 "C:\work\docs\docs.lzh" "C:\work\docs\")");
    ASSERT_EQ(a.result, 0) << a.text;
    const Answer l = callUnlha(R"(l "C:\work\docs\docs.lzh")");
    EXPECT_EQ(l.text.find("  docs.lzh\n"), std::string::npos) << l.text;
  }
}

}  // namespace
}  // namespace kavrel::arc
