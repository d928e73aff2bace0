// copy_test_support.h: helpers shared by the copy, delete and mnuFil tests:
// expected log texts, entries that cannot be read or deleted, and folders
// full of small files.
#pragma once

#include "platform/file_system.h"
#include "tests/support/sandbox.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <ostream>

// Readable QString values in failure messages.
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

namespace kavrel::testing {

// The lines joined, each followed by CR LF.
inline QString crlfLines(std::initializer_list<QString> lines) {
  QString out;
  for (const QString& line : lines) out += line + QStringLiteral("\r\n");
  return out;
}
inline QString crlfLines(const QStringList& lines) {
  QString out;
  for (const QString& line : lines) out += line + QStringLiteral("\r\n");
  return out;
}

// The names in a host folder exactly as stored, sorted.
inline QStringList namesIn(const QString& hostFolder) {
  QStringList names =
      QDir(hostFolder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
  names.sort();
  return names;
}

// An entry that exists and is no folder but whose bytes cannot be read.
// Without root a file with no permissions; as root (who reads every file) a
// link to this process's own memory file, whose first bytes no read can
// reach (EIO). A socket or pipe would not do: those are skipped unopened.
inline void makeUnreadableFile(const QString& hostPath) {
  if (::geteuid() != 0) {
    QFile file(hostPath);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    ASSERT_EQ(::chmod(QFile::encodeName(hostPath).constData(), 0), 0);
    return;
  }
  ASSERT_EQ(::symlink("/proc/self/mem", QFile::encodeName(hostPath).constData()), 0);
}

// A local socket at hostPath (closed at once: the entry stays).
inline void makeSocket(const QString& hostPath) {
  const QByteArray path = QFile::encodeName(hostPath);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  ASSERT_LT(size_t(path.size()), sizeof(address.sun_path)) << "socket path too long";
  std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
  ::close(fd);
}

// A file that cannot be deleted while this lives: marked immutable (as
// root, where permissions do not stop an unlink), or its folder made
// read-only (without root). ok() is false when neither can be done here.
class UndeletableFile {
 public:
  explicit UndeletableFile(const QString& hostPath) : path_(hostPath) {
    if (::geteuid() == 0) {
      const int fd = ::open(QFile::encodeName(path_).constData(), O_RDONLY | O_CLOEXEC);
      int flags = 0;
      if (fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
        flags |= FS_IMMUTABLE_FL;
        immutable_ = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
      }
      if (fd >= 0) ::close(fd);
      ok_ = immutable_;
    } else {
      folder_ = QFileInfo(path_).path();
      ok_ = ::chmod(QFile::encodeName(folder_).constData(), 0555) == 0;
    }
  }
  ~UndeletableFile() {
    if (immutable_) {
      const int fd = ::open(QFile::encodeName(path_).constData(), O_RDONLY | O_CLOEXEC);
      int flags = 0;
      if (fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
        flags &= ~FS_IMMUTABLE_FL;
        ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
      }
      if (fd >= 0) ::close(fd);
    } else if (!folder_.isEmpty()) {
      ::chmod(QFile::encodeName(folder_).constData(), 0755);
    }
  }
  bool ok() const { return ok_; }
  UndeletableFile(const UndeletableFile&) = delete;
  UndeletableFile& operator=(const UndeletableFile&) = delete;

 private:
  QString path_;
  QString folder_;
  bool immutable_ = false;
  bool ok_ = false;
};

// count files named f000.txt ... in the Windows folder, each a few bytes.
inline void writeManyFiles(const DriveSandbox& drives, const QString& windowsFolder, int count) {
  drives.makeFolder(windowsFolder);
  const QString host = drives.host(windowsFolder);
  for (int i = 0; i < count; ++i) {
    QFile file(host + QStringLiteral("/f%1.txt").arg(i, 3, 10, QLatin1Char('0')));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray::number(i));
  }
}

// count empty sub-folders named s000 ... in the Windows folder.
inline void makeManyFolders(const DriveSandbox& drives, const QString& windowsFolder, int count) {
  const QString host = drives.host(windowsFolder);
  for (int i = 0; i < count; ++i) ASSERT_TRUE(QDir().mkpath(host + QStringLiteral("/s%1").arg(i, 3, 10, QLatin1Char('0'))));
}

// The entries of a Windows folder in platform order, as the workers meet them.
inline QStringList platformOrder(const FileSystem& fs, const QString& windowsFolder) {
  return fs.entries(windowsFolder).value();
}

}  // namespace kavrel::testing
