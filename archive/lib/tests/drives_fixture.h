// drives_fixture.h: the base of the library tests: drive letters mapped to
// fresh temporary folders, with host paths below C: and D:, and the walk
// that shows what a call left in a folder.
#pragma once

#include "tests/support/sandbox.h"

#include <QDir>
#include <QFileInfo>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

namespace kavrel::arc::testing {

class DrivesTest : public ::testing::Test {
 protected:
  // letters: the drives mapped (see DriveSandbox).
  explicit DrivesTest(const QString& letters = QStringLiteral("CD")) : drives{letters} {}

  kavrel::testing::DriveSandbox drives;
  QString c(const QString& rest = {}) const { return drives.folderOf(QLatin1Char('C')) + rest; }
  QString d(const QString& rest = {}) const { return drives.folderOf(QLatin1Char('D')) + rest; }
};

// Every file below root, relative, "/" separated, sorted; links are listed
// as files, not followed.
inline QStringList filesBelow(const QString& root) {
  QStringList out;
  for (const QFileInfo& info :
       QDir(root).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
    if (info.isDir() && !info.isSymLink())
      for (const QString& inner : filesBelow(info.filePath())) out << info.fileName() + QLatin1Char('/') + inner;
    else
      out << info.fileName();
  }
  out.sort();
  return out;
}

}  // namespace kavrel::arc::testing
