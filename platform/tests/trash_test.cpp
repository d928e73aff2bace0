// The desktop's trash over real folders: the home trash of a temporary home,
// and, where the test may mount (as root), a tmpfs as a second disk with its
// own $topdir trash. trash-list (trash-cli), a reader of its own, judges the
// .trashinfo files where it is installed.
#include "platform/trash.h"

#include "tests/support/sandbox.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <utility>
#include <vector>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kavrel {
namespace {

// A file that cannot be opened reads as empty, so comparing the result with non-empty bytes also
// proves that the file exists.
QByteArray readBytes(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Makes the parent folders too. A failed ASSERT leaves only this helper, and the calling test goes
// on.
void writeBytes(const QString& path, const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(path).path());
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(bytes);
}

// The Path= of a .trashinfo file, after a check of its form.
QByteArray trashedPath(const QString& infoPath) {
  const QByteArray info = readBytes(infoPath);
  const QList<QByteArray> lines = info.split('\n');
  // A good file ends in a newline, so the split gives four pieces, the last one empty. EXPECT does
  // not stop the function, hence the separate return before lines are indexed.
  EXPECT_GE(lines.size(), 3) << info.constData();
  if (lines.size() < 3) return {};
  EXPECT_EQ(lines[0], "[Trash Info]");
  EXPECT_TRUE(lines[1].startsWith("Path=")) << info.constData();
  EXPECT_TRUE(QRegularExpression(QStringLiteral("^DeletionDate=\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d$"))
                  .match(QString::fromLatin1(lines[2]))
                  .hasMatch())
      << info.constData();
  // Drops the five characters of "Path=" and decodes the rest: dir/a%20b.txt becomes dir/a b.txt.
  // The result stays bytes, as file names need not be valid UTF-8.
  return QByteArray::fromPercentEncoding(lines[1].mid(5));
}

// What trash-list says is in the trashes: "date time path" lines.
QString trashList() {
  QProcess list;
  list.start(QStringLiteral("trash-list"), {});
  // A reader that does not start or takes over 30 seconds gives an empty list, which fails the
  // contains checks of the callers.
  if (!list.waitForFinished(30000)) return QString();
  return QString::fromUtf8(list.readAllStandardOutput());
}

// The tests of the home trash need work_ and the temporary home on one file system, since
// moveToTrash takes the home trash only when the device numbers match.
class TrashTest : public ::testing::Test {
 protected:
  QString place(const QString& name) const { return work_.filePath(name); }
  testing::TestHome home_;
  QTemporaryDir work_;
};

TEST_F(TrashTest, FilesAndFoldersGoToTheHomeTrashWithTheirInfo) {
  const QString trash = homeTrashFolder();
  EXPECT_TRUE(trash.startsWith(home_.path()));
  const QString nonUtf8 = QFile::decodeName("caf\xE9.txt");
  const QStringList names = {QStringLiteral("a.txt"), QStringLiteral("with space %.txt"), nonUtf8,
                             QStringLiteral("tree")};
  for (const QString& name : names) {
    if (name == QStringLiteral("tree")) writeBytes(place(QStringLiteral("tree/sub/b.txt")), "b");
    else writeBytes(place(name), name.toUtf8());
  }
  for (const QString& name : names) {
    SCOPED_TRACE(name.toStdString());
    ASSERT_EQ(moveToTrash(place(name)).value(), TrashOutcome::Trashed);
    EXPECT_FALSE(QFileInfo::exists(place(name)));
    EXPECT_TRUE(QFileInfo::exists(trash + QStringLiteral("/files/") + name));
    // The home trash records absolute paths. The expected value goes through encodeName, which
    // gives the bytes Qt used when it made the file.
    EXPECT_EQ(trashedPath(trash + QStringLiteral("/info/") + name + QStringLiteral(".trashinfo")),
              QFile::encodeName(QFileInfo(place(name)).absoluteFilePath()));
  }
  EXPECT_EQ(readBytes(trash + QStringLiteral("/files/tree/sub/b.txt")), "b") << "a folder goes whole";
  // A second a.txt takes another name; the first stays.
  writeBytes(place(QStringLiteral("a.txt")), "second");
  // The first attempt finds files/a.txt taken, and the second adds its number, giving a.txt.2. The
  // info file takes the same name, so the pair stays together.
  ASSERT_EQ(moveToTrash(place(QStringLiteral("a.txt"))).value(), TrashOutcome::Trashed);
  EXPECT_EQ(readBytes(trash + QStringLiteral("/files/a.txt")), "a.txt");
  EXPECT_EQ(readBytes(trash + QStringLiteral("/files/a.txt.2")), "second");
  EXPECT_TRUE(QFileInfo::exists(trash + QStringLiteral("/info/a.txt.2.trashinfo")));
  struct stat st;
  ASSERT_EQ(::stat(QFile::encodeName(trash + QStringLiteral("/files")).constData(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  // This return ends the test, so checks that do not need trash-list belong above it.
  if (QStandardPaths::findExecutable(QStringLiteral("trash-list")).isEmpty()) return;
  const QString listed = trashList();
  EXPECT_TRUE(listed.contains(place(QStringLiteral("with space %.txt")))) << listed.toStdString();
  EXPECT_TRUE(listed.contains(place(QStringLiteral("tree")))) << listed.toStdString();
}

TEST_F(TrashTest, MissingEntryIsAFailureAndLeavesNoInfo) {
  auto moved = moveToTrash(place(QStringLiteral("gone.txt")));
  EXPECT_FALSE(moved.ok());
  EXPECT_EQ(moved.status().code(), ErrorCode::FileNotFound);
  // The move fails at its first lstat, before a trash folder is looked for or made. A missing info
  // folder counts as empty here.
  EXPECT_TRUE(QDir(homeTrashFolder() + QStringLiteral("/info")).isEmpty());
}

TEST_F(TrashTest, TheFolderThatHoldsTheTrashIsRefusedNotDeleted) {
  writeBytes(place(QStringLiteral("x.txt")), "x");
  // Puts one file in the trash first, so the loop can show that a refused move left the contents
  // alone.
  ASSERT_EQ(moveToTrash(place(QStringLiteral("x.txt"))).value(), TrashOutcome::Trashed);
  // The home folder is a parent of the trash and the second entry is the trash itself. Both must
  // be failures and not NoTrash, because a caller answers NoTrash by deleting for good.
  for (const QString& folder : {home_.path(), homeTrashFolder()}) {
    SCOPED_TRACE(folder.toStdString());
    auto moved = moveToTrash(folder);
    ASSERT_FALSE(moved.ok());
    EXPECT_EQ(moved.status().code(), ErrorCode::PermissionDenied);
    EXPECT_TRUE(QFileInfo::exists(homeTrashFolder() + QStringLiteral("/files/x.txt")));
  }
  EXPECT_EQ(moveToTrash(homeTrashFolder() + QStringLiteral("/files/x.txt")).value(), TrashOutcome::NoTrash)
      << "already in the trash: the caller deletes it for good";
}

TEST_F(TrashTest, SwitchInTheSettingsFile) {
  const QString ini = place(QStringLiteral("Kavrel.ini"));
  EXPECT_TRUE(trashSwitchedOn(ini)) << "no file: on";
  // Only a number equal to zero in [Trash] turns the trash off. Section and key match in either
  // case, spaces around the equals sign are allowed, and the same key under [App] has no effect.
  for (const auto& [text, on] : std::vector<std::pair<QByteArray, bool>>{
           {"[Trash]\nuse=0\n", false}, {"[Trash]\nuse=1\n", true}, {"[trash]\nUSE = 0\n", false}, {"[App]\nuse=0\n", true}}) {
    SCOPED_TRACE(text.constData());
    writeBytes(ini, text);
    EXPECT_EQ(trashSwitchedOn(ini), on);
  }
}

// A tmpfs mounted on a folder of the test's own: another disk than the home.
class SecondDisk : public TrashTest {
 protected:
  void SetUp() override {
    top_ = place(QStringLiteral("disk"));
    QDir().mkpath(top_);
    if (::mount("kavrel-test", QFile::encodeName(top_).constData(), "tmpfs", 0, "size=4m") != 0)
      GTEST_SKIP() << "cannot mount a tmpfs here (needs root)";
    mounted_ = true;
  }
  void TearDown() override {
    // TearDown runs before work_ is destroyed, so the mount is gone when the temporary folder is
    // removed. MNT_DETACH works even if something on the disk is still open.
    if (mounted_) ::umount2(QFile::encodeName(top_).constData(), MNT_DETACH);
  }
  QString top_;
  bool mounted_ = false;
};

TEST_F(SecondDisk, EntriesGoToTheTrashOfTheirOwnDisk) {
  const QString uid = QString::number(::getuid());
  const struct {
    const char* name;
    // Runs on the emptied disk, before the file to be trashed is written.
    std::function<void(const QString& top)> prepare;
    const char* trash;  // relative to the disk's top; "" = deleted for good
  } rows[] = {
      {"own trash made", [](const QString&) {}, ".Trash-$uid"},
      {"shared sticky .Trash",
       [](const QString& top) {
         QDir().mkpath(top + QStringLiteral("/.Trash"));
         ::chmod(QFile::encodeName(top + QStringLiteral("/.Trash")).constData(), 01777);
       },
       ".Trash/$uid"},
      {".Trash without its sticky bit is not used",
       [](const QString& top) { QDir().mkpath(top + QStringLiteral("/.Trash")); }, ".Trash-$uid"},
      {".Trash as a link is not used",
       [this](const QString& top) {
         // The link leads to a real folder, but moveToTrash looks at the link itself with lstat
         // and falls back to the user's own folder.
         QDir().mkpath(place(QStringLiteral("elsewhere")));
         QFile::link(place(QStringLiteral("elsewhere")), top + QStringLiteral("/.Trash"));
       },
       ".Trash-$uid"},
      {"no trash can be made", [uid](const QString& top) { writeBytes(top + QStringLiteral("/.Trash-") + uid, "x"); },
       ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // The rows share one disk, so each starts by emptying it. Hidden entries are included because
    // the trash folders begin with a dot.
    for (const QString& entry : QDir(top_).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)) {
      // Remove comes first so that a .Trash link is itself deleted and the folder it points to is
      // not entered. Real folders are left for the recursive call.
      QFile::remove(top_ + QLatin1Char('/') + entry);
      QDir(top_ + QLatin1Char('/') + entry).removeRecursively();
    }
    row.prepare(top_);
    const QString file = top_ + QStringLiteral("/dir/a b.txt");
    writeBytes(file, "payload");
    const auto moved = moveToTrash(file);
    // NoTrash is an outcome and not a failure, so this holds for the last row as well. There a
    // plain file sits where the trash folder would go.
    ASSERT_TRUE(moved.ok()) << moved.status().description().toStdString();
    const QString trash = QString::fromLatin1(row.trash).replace(QStringLiteral("$uid"), uid);
    if (trash.isEmpty()) {
      EXPECT_EQ(moved.value(), TrashOutcome::NoTrash);
      EXPECT_TRUE(QFileInfo::exists(file)) << "left for the caller to delete for good";
      continue;
    }
    EXPECT_EQ(moved.value(), TrashOutcome::Trashed);
    EXPECT_FALSE(QFileInfo::exists(file));
    const QString folder = top_ + QLatin1Char('/') + trash;
    EXPECT_EQ(readBytes(folder + QStringLiteral("/files/a b.txt")), "payload");
    // The disk's top and one slash are cut from the path, so the entry can be restored wherever
    // the disk is mounted.
    EXPECT_EQ(trashedPath(folder + QStringLiteral("/info/a b.txt.trashinfo")), "dir/a b.txt")
        << "relative to the disk's top";
    EXPECT_TRUE(QDir(homeTrashFolder() + QStringLiteral("/files")).isEmpty()) << "nothing crossed to the home";
    if (!QStandardPaths::findExecutable(QStringLiteral("trash-list")).isEmpty()) {
      const QString listed = trashList();
      // The reader joins the relative path to the disk's top again, so the full path is expected.
      EXPECT_TRUE(listed.contains(file)) << listed.toStdString();
    }
  }
}

}  // namespace
}  // namespace kavrel
