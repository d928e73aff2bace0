// floppy_support.h: disks for drive A: in tests. A: is a mapped folder; a
// disk is the set of files it holds. A prompt's answer hook takes the disk
// out (its files move to the disk kept by the test) and puts the next in,
// the way the user swaps disks while a prompt is open.
#pragma once

#include "tests/support/session_fixture.h"

#include <QDir>
#include <QFile>
#include <QString>

#include <gtest/gtest.h>

#include <map>
#include <vector>

namespace kavrel::testing {

using Disk = std::map<QString, QByteArray>;

class Floppies {
 public:
  explicit Floppies(SessionFixture& f) : folder_(f.drives.folderOf(QLatin1Char('A'))) {}

  // Takes the disk in A: out and keeps it as disks()[index].
  void eject(size_t index) {
    if (disks_.size() <= index) disks_.resize(index + 1);
    QDir dir(folder_);
    for (const QString& name : dir.entryList(QDir::Files | QDir::Hidden)) {
      QFile file(dir.filePath(name));
      ASSERT_TRUE(file.open(QIODevice::ReadOnly));
      disks_[index][name] = file.readAll();
      file.close();
      ASSERT_TRUE(QFile::remove(dir.filePath(name)));
    }
  }
  // Empties A: and puts disk in.
  void insert(const Disk& disk) {
    QDir dir(folder_);
    for (const QString& name : dir.entryList(QDir::Files | QDir::Hidden)) QFile::remove(dir.filePath(name));
    for (const auto& [name, bytes] : disk) {
      QFile file(dir.filePath(name));
      ASSERT_TRUE(file.open(QIODevice::WriteOnly));
      file.write(bytes);
    }
  }
  // Hook for the prompt of disk number (index + 1) of a backup: the disk of
  // the previous volume comes out.
  ScriptedDialogs::Hook backupSwap(size_t index) {
    return [this, index](const DialogCall&) {
      if (index > 0) eject(index - 1);
    };
  }
  // Hook for the prompt of disk number (index + 1) of a restore.
  ScriptedDialogs::Hook restoreSwap(Disk disk) {
    return [this, disk](const DialogCall&) { insert(disk); };
  }

  std::vector<Disk>& disks() { return disks_; }
  const QString& folder() const { return folder_; }

 private:
  QString folder_;
  std::vector<Disk> disks_;
};

// The bytes the stand-in archiver writes as an archive of length bytes.
inline QByteArray archivePattern(qsizetype length) {
  QByteArray bytes(length, '\0');
  for (qsizetype i = 0; i < length; ++i) bytes[i] = static_cast<char>((i * 31 + i / 997) & 0xFF);
  return bytes;
}

inline const QString kSetDisk = QStringLiteral("FDをセットした後、[OK]を推してください。");
inline QString setDiskNumber(int number) {
  return QString::number(number) + QStringLiteral("枚目のFDをセットした後、[OK]を推してください。");
}
inline QString disksNeeded(int count) {
  return QStringLiteral("空のFDが") + QString::number(count) + QStringLiteral("枚必要です。");
}
inline const QString kDiskCountQuestion = QStringLiteral("復元するFDは何枚ですか？");

}  // namespace kavrel::testing
