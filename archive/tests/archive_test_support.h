// archive_test_support.h: helpers shared by the archive command tests: a
// program folder inside the drive sandbox holding either the stand-in
// archivers (which record their command lines) or the real libraries, and
// a recorder of the stand-ins' calls.
#pragma once

#include "archive/archiver_library.h"
#include "tests/support/session_fixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>

namespace kavrel::testing {

inline QString fakeArchiverFolder() { return QStringLiteral(KAVREL_FAKE_ARCHIVER_DIR); }

inline bool realLibrariesBuilt() {
  return QFileInfo::exists(binFolder() + QStringLiteral("/libunlha32.so")) &&
         QFileInfo::exists(binFolder() + QStringLiteral("/libunzip32.so"));
}

// Whether the loader can load the library of folder at all (the stand-ins
// always exist).
inline bool loaderWorks(const QString& folder) {
  // The probe must not show up among the recorded calls.
  const char* record = std::getenv("KAVREL_FAKE_RECORD");
  const QByteArray saved = record ? QByteArray(record) : QByteArray();
  ::unsetenv("KAVREL_FAKE_RECORD");
  const bool ok = callArchiver(folder, Archiver::Unlha, 0, QStringLiteral("l \"C:\\none.lzh\"")).ok();
  if (record) ::setenv("KAVREL_FAKE_RECORD", saved.constData(), 1);
  return ok;
}

#define KAVREL_REQUIRE_LOADER()                                                   \
  do {                                                                            \
    ASSERT_TRUE(::kavrel::testing::loaderWorks(::kavrel::testing::fakeArchiverFolder())) \
        << "the archiver loader does not work";                                   \
  } while (0)

#define KAVREL_REQUIRE_REAL_LIBRARIES()                                                        \
  do {                                                                                         \
    ASSERT_TRUE(::kavrel::testing::realLibrariesBuilt()) << "libunlha32.so / libunzip32.so not built"; \
    ASSERT_TRUE(::kavrel::testing::loaderWorks(::kavrel::testing::binFolder()))                    \
        << "the archiver loader does not work";                                                    \
  } while (0)

// Makes C:\prog\ with links to the libraries of libraryFolder (none when
// empty) and makes it the session's program folder. Returns "C:\prog\".
inline QString installProgramFolder(SessionFixture& f, const QString& libraryFolder) {
  f.drives.makeFolder(QStringLiteral("C:\\prog"));
  const QString host = f.drives.host(QStringLiteral("C:\\prog"));
  if (!libraryFolder.isEmpty()) {
    for (const char* name : {"libunlha32.so", "libunzip32.so"})
      QFile::link(libraryFolder + QLatin1Char('/') + QLatin1String(name), host + QLatin1Char('/') + QLatin1String(name));
  }
  f.session.programFolder = host;
  return QStringLiteral("C:\\prog\\");
}

// Records the stand-ins' calls for the life of the object.
class FakeArchiverCalls {
 public:
  FakeArchiverCalls() {
    path_ = dir_.path() + QStringLiteral("/calls.txt");
    ::setenv("KAVREL_FAKE_RECORD", qPrintable(path_), 1);
    for (const char* name : {"KAVREL_FAKE_RESULT", "KAVREL_FAKE_ANSWER", "KAVREL_FAKE_ARCHIVE_SIZE", "KAVREL_FAKE_KEEP"})
      ::unsetenv(name);
  }
  ~FakeArchiverCalls() {
    for (const char* name :
         {"KAVREL_FAKE_RECORD", "KAVREL_FAKE_RESULT", "KAVREL_FAKE_ANSWER", "KAVREL_FAKE_ARCHIVE_SIZE", "KAVREL_FAKE_KEEP"})
      ::unsetenv(name);
  }
  // "Unlha\t<line>" per call, in order.
  QStringList lines() const {
    QFile file(path_);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  }
  void clear() const { QFile::remove(path_); }
  void set(const char* name, const QString& value) const { ::setenv(name, qPrintable(value), 1); }
  QString folder() const { return dir_.path(); }

 private:
  QTemporaryDir dir_;
  QString path_;
};

// The log as logAns leaves it for the stand-in's default report.
inline QString fakeReport(const QString& entry, const QString& line) {
  return QStringLiteral("fake ") + entry + QStringLiteral(" report\r\n") + line + QStringLiteral("\r\n");
}

}  // namespace kavrel::testing
