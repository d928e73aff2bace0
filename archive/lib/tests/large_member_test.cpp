// A file of 4 GiB or more goes into the archive whole, its sizes in the
// 64-bit extended header of level 2, and comes back byte for byte through
// our own extraction and through two peers (lha and bsdtar read that
// header; 7zz and lsar refuse the archive rather than misread it). The
// file is sparse, with a marker every 64 MiB and at its end, so that the
// test needs little disk and still shows any shifted or lost byte.
#include "archive/lib/tests/arclib_fixture.h"
#include "archive/lib/tests/drives_fixture.h"

#include "archive/lib/format/lzh_index.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

namespace kavrel::arc {
namespace {

using namespace kavrel::arc::testing;

std::string output(const std::string& command) {
  std::string out;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
    ::pclose(pipe);
  }
  return out;
}

std::string sha256Of(const std::string& command) { return output(command + " | sha256sum").substr(0, 64); }

class LargeMember : public DrivesTest {};

TEST_F(LargeMember, FourGibibytesAndMoreComeBackByteForByte) {
  const QString folder = drives.folderOf(QLatin1Char('C')) + QStringLiteral("/work");
  QDir().mkpath(folder);
  const QString file = folder + QStringLiteral("/huge.bin");
  const uint64_t size = (uint64_t{4} << 30) + 12345;
  {
    const int fd = ::open(QFile::encodeName(file).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    for (uint64_t at = 0; at < size; at += uint64_t{64} << 20) {
      const std::string marker = "marker " + std::to_string(at) + "\n";
      ASSERT_EQ(::pwrite(fd, marker.data(), marker.size(), static_cast<off_t>(at)), static_cast<ssize_t>(marker.size()));
    }
    const std::string last = "the last bytes\n";
    ASSERT_EQ(::pwrite(fd, last.data(), last.size(), static_cast<off_t>(size - last.size())), static_cast<ssize_t>(last.size()));
    ::close(fd);
  }
  const Answer a = callUnlha(R"(a -a1 "C:\huge.lzh" "C:\work\" "huge.bin")");
  ASSERT_EQ(a.result, 0) << a.text;
  const QString archive = drives.folderOf(QLatin1Char('C')) + QStringLiteral("/huge.lzh");
  {
    const int fd = ::open(QFile::encodeName(archive).constData(), O_RDONLY);
    const LzhIndex index = readLzhIndex(fd, static_cast<uint64_t>(QFileInfo(archive).size()), 10);
    ::close(fd);
    ASSERT_TRUE(index.complete()) << index.error;
    ASSERT_EQ(index.members.size(), 1u);
    EXPECT_EQ(index.members[0].originalSize, size);
  }
  const std::string expected = sha256Of("cat '" + file.toStdString() + "'");
  // lha prints a banner of three lines (27 bytes for this name) before the data.
  EXPECT_EQ(sha256Of("lha p '" + archive.toStdString() + "' | tail -c +28"), expected);
  EXPECT_EQ(sha256Of("bsdtar -xOf '" + archive.toStdString() + "'"), expected);
  const Answer x = callUnlha(R"(x -a1 "C:\huge.lzh" "D:\out\")");
  ASSERT_EQ(x.result, 0) << x.text;
  const QString back = drives.folderOf(QLatin1Char('D')) + QStringLiteral("/out/huge.bin");
  EXPECT_EQ(sha256Of("cat '" + back.toStdString() + "'"), expected);
  QFile::remove(back);
  QFile::remove(file);
}

}  // namespace
}  // namespace kavrel::arc
