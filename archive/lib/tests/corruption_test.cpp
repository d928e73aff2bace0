// Random damage: bytes flipped and archives cut at random places, many
// times over, through both entries. Whatever the damage, a call returns,
// and every file it leaves under a final name is the right one.
#include "archive/lib/tests/arclib_fixture.h"
#include "archive/lib/tests/drives_fixture.h"


#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QRandomGenerator>

#include <gtest/gtest.h>

#include <map>

namespace kavrel::arc {
namespace {

using namespace kavrel::arc::testing;

class Corruption : public DrivesTest {
 protected:
  std::map<QString, std::string> originals_;

  void SetUp() override {
    const QString src = c(QStringLiteral("/src"));
    QDir().mkpath(src + QStringLiteral("/sub"));
    QRandomGenerator random(11);
    for (int i = 0; i < 4; ++i) {
      std::string bytes;
      const int size = 2000 + static_cast<int>(random.bounded(30000));
      for (int k = 0; k < size; ++k) bytes += static_cast<char>('a' + random.bounded(i + 2));  // compressible
      const QString name = (i % 2 ? QStringLiteral("sub/f") : QStringLiteral("f")) + QString::number(i);
      writeBytes(src + QLatin1Char('/') + name, bytes);
      originals_[name] = bytes;
    }
  }

  // Every regular file below out is one of the originals, byte for byte,
  // and no temporary is left.
  void checkOutput(const QString& out, const std::string& context) {
    QDir dir(out);
    if (!dir.exists()) return;
    QDirIterator it(out, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
      const QString path = it.next();
      const QString relative = path.mid(out.size() + 1);
      SCOPED_TRACE(context + " " + relative.toStdString());
      EXPECT_FALSE(relative.contains(QStringLiteral(".kvtmp-")));
      const std::string bytes = readBytes(path);
      const auto original = originals_.find(relative);
      if (original != originals_.end()) {
        EXPECT_EQ(bytes, original->second);
      } else {
        // A ZIP directory name carries no check of its own: a damaged name
        // may give another name, never other bytes.
        bool known = false;
        for (const auto& [name, content] : originals_) known = known || content == bytes;
        EXPECT_TRUE(known) << "unknown file with unknown content";
      }
    }
  }

  void hammer(const std::string& good, const QString& archivePath, const std::string& line, int rounds) {
    QRandomGenerator random(99);
    for (int round = 0; round < rounds; ++round) {
      std::string bytes = good;
      std::string what;
      if (round % 3 == 2) {
        const size_t length = random.bounded(static_cast<quint32>(good.size()));
        bytes.resize(length);
        what = "cut at " + std::to_string(length);
      } else {
        const int flips = 1 + static_cast<int>(random.bounded(3));
        for (int k = 0; k < flips; ++k) {
          const size_t at = random.bounded(static_cast<quint32>(good.size()));
          bytes[at] = static_cast<char>(bytes[at] ^ (1 + random.bounded(255)));
          what += "flip " + std::to_string(at) + " ";
        }
      }
      QDir(d(QStringLiteral("/out"))).removeRecursively();
      writeBytes(archivePath, bytes);
      const Answer a = line.rfind("-xs", 0) == 0 ? callUnZip(line) : callUnlha(line);
      if (a.result == 0) {
        EXPECT_NE(a.text.find("extracted"), std::string::npos) << what << "\n" << a.text;
      }
      checkOutput(d(QStringLiteral("/out")), what);
    }
  }
};

TEST_F(Corruption, LzhDamageNeverLeavesAWrongFile) {
  for (const char* method : {"ao7", "ao5"}) {
    SCOPED_TRACE(method);
    QFile::remove(c(QStringLiteral("/a.lzh")));
    ASSERT_EQ(run("cd '" + c(QStringLiteral("/src")).toStdString() + "' && jlha " + method + " '" +
                  c(QStringLiteral("/a.lzh")).toStdString() + "' f0 sub f2"),
              0);
    hammer(readBytes(c(QStringLiteral("/a.lzh"))), c(QStringLiteral("/a.lzh")), R"(x -a1 "C:\a.lzh" "D:\out\")", 120);
  }
}

TEST_F(Corruption, ZipDamageNeverLeavesAWrongFile) {
  ASSERT_EQ(run("cd '" + c(QStringLiteral("/src")).toStdString() + "' && zip -qr '" + c(QStringLiteral("/a.zip")).toStdString() +
                "' f0 sub f2"),
            0);
  hammer(readBytes(c(QStringLiteral("/a.zip"))), c(QStringLiteral("/a.zip")), R"(-xs "C:\a.zip" "D:\out\")", 150);
}

}  // namespace
}  // namespace kavrel::arc
