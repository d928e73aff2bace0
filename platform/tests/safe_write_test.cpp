// The safe write under every copy: a file replaced by host::copyFile is the
// whole old or the whole new file at any moment, also when the writer is
// killed, and what a killed writer leaves is cleaned up at the next write.
#include "platform/file_system.h"

#include "platform/host_name.h"
#include "tests/support/sandbox.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <csignal>
#include <ctime>

#include <sys/wait.h>
#include <unistd.h>

namespace kavrel {
namespace {

using testing::DriveSandbox;

QStringList entriesOf(const QString& hostFolder) {
  QStringList names = QDir(hostFolder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
  names.sort();
  return names;
}

void writeFilled(const QString& path, char fill, qint64 size) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  const QByteArray block(1 << 20, fill);
  for (qint64 done = 0; done < size; done += block.size()) ASSERT_EQ(file.write(block), block.size());
}

// The one fill byte of a file made wholly of it, or 0 for a mixed or short one.
char wholeFill(const QString& path, qint64 size) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly) || file.size() != size) return 0;
  char fill = 0;
  while (!file.atEnd()) {
    const QByteArray block = file.read(1 << 20);
    for (char c : block) {
      if (fill == 0) fill = c;
      if (c != fill) return 0;
    }
  }
  return fill;
}

// A process of that id that is gone (the id of a reaped child).
pid_t deadProcessId() {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ::waitpid(child, nullptr, 0);
  return child;
}

TEST(SafeWrite, AWriterKilledAtAnyPointLeavesTheWholeOldOrTheWholeNewFileAndNoTemporary) {
  DriveSandbox drives{QStringLiteral("C")};
  const QString folder = drives.folderOf(QLatin1Char('C'));
  const QString source = folder + QStringLiteral("/new.bin");
  const QString destination = folder + QStringLiteral("/target.bin");
  constexpr qint64 kSize = qint64(96) << 20;
  writeFilled(source, 'n', kSize);
  const int delaysMicroseconds[] = {0, 200, 1000, 3000, 8000, 15000, 30000, 60000, 120000, 400000};
  int sawNew = 0;
  for (int delay : delaysMicroseconds) {
    SCOPED_TRACE("killed after " + std::to_string(delay) + " us");
    writeFilled(destination, 'o', kSize);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      const Status copied = host::copyFile(source, destination);
      ::_exit(copied.ok() ? 0 : 1);
    }
    if (delay > 0) ::usleep(useconds_t(delay));
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    const char fill = wholeFill(destination, kSize);
    EXPECT_TRUE(fill == 'o' || fill == 'n') << "the destination is neither the old nor the new file";
    if (fill == 'n') ++sawNew;
    // Between giving the finished copy a name and renaming it into place
    // there is one named link of it; the next write into the folder removes
    // it (the old file stays whole).
    host::forgetCleanedFolders();
    ASSERT_TRUE(host::copyFile(source, folder + QStringLiteral("/other.bin")).ok());
    EXPECT_EQ(entriesOf(folder),
              (QStringList{QStringLiteral("new.bin"), QStringLiteral("other.bin"), QStringLiteral("target.bin")}));
    ASSERT_TRUE(QFile::remove(folder + QStringLiteral("/other.bin")));
  }
  // The last delay lets the copy finish; the kill then meets nothing.
  EXPECT_GE(sawNew, 1);
}

TEST(SafeWrite, StaleTemporariesOfGoneWritersAreRemovedAtTheNextWriteAndLiveOnesStay) {
  DriveSandbox drives{QStringLiteral("C")};
  const QString folder = drives.folderOf(QLatin1Char('C'));
  const QByteArray dead = QByteArray::number(deadProcessId());
  const QByteArray alive = QByteArray::number(::getpid());
  const QByteArray names[] = {"." "a.txt.kvtmp-" + dead + "-Xy12ab", "." "a.txt.kvtmp-" + alive + "-Zz99cd",
                              ".kvren-" + dead + "-Photo.JPG", "user.kvtmp-" + dead + "-keep"};
  for (const QByteArray& name : names) writeFilled(folder + QLatin1Char('/') + fromHostName(name), 't', 1);
  writeFilled(folder + QStringLiteral("/src.txt"), 's', 1);
  host::forgetCleanedFolders();
  ASSERT_TRUE(host::copyFile(folder + QStringLiteral("/src.txt"), folder + QStringLiteral("/b.txt")).ok());
  EXPECT_EQ(entriesOf(folder), (QStringList{QStringLiteral(".a.txt.kvtmp-") + QString::fromLatin1(alive) + QStringLiteral("-Zz99cd"),
                                            QStringLiteral("Photo.JPG"), QStringLiteral("b.txt"), QStringLiteral("src.txt"),
                                            QStringLiteral("user.kvtmp-") + QString::fromLatin1(dead) + QStringLiteral("-keep")}))
      << "the temporary of a live writer stays; a cut-off change of case is finished; names not ours stay";
}

TEST(SafeWrite, PipesAndDevicesAreNeverOpened) {
  DriveSandbox drives{QStringLiteral("C")};
  const QString folder = drives.folderOf(QLatin1Char('C'));
  const QString fifo = folder + QStringLiteral("/fifo");
  ASSERT_EQ(::mkfifo(toHostName(fifo).constData(), 0644), 0);
  ::alarm(60);  // a pipe opened for reading would wait here for good
  std::optional<NotCopyable> why;
  EXPECT_EQ(host::openRegularFile(fifo, &why).status().code(), ErrorCode::PermissionDenied);
  EXPECT_EQ(why, NotCopyable::Pipe);
  EXPECT_EQ(host::copyFile(fifo, folder + QStringLiteral("/copy")).code(), ErrorCode::PermissionDenied);
  EXPECT_EQ(host::whyNotCopyable(QStringLiteral("/dev/null")), NotCopyable::Device);
  FileSystem fs{drives.map()};
  EXPECT_FALSE(fs.readAll(QStringLiteral("C:\\fifo")).ok());
  ::alarm(0);
  EXPECT_EQ(entriesOf(folder), QStringList{QStringLiteral("fifo")});
}

}  // namespace
}  // namespace kavrel
