// The loader: the real shared libraries from the program's folder, and the
// failure a missing library gives.
#include "archive/archiver_library.h"

#include "tests/support/sandbox.h"
#include "tests/support/session_fixture.h"

#include <gtest/gtest.h>

namespace kavrel {
namespace {

TEST(ArchiverLibrary, CallsTheRealEntryWithAFreshBuffer) {
  testing::DriveSandbox drives(QStringLiteral("C"));
  for (Archiver which : {Archiver::Unlha, Archiver::UnZip}) {
    const QString line = which == Archiver::Unlha ? QStringLiteral("l \"C:\\\u30c6\u30b9\u30c8.lzh\"")
                                                  : QStringLiteral("-l \"C:\\missing.zip\"");
    const Result<ArchiverCall> call = callArchiver(testing::binFolder(), which, 0, line);
    ASSERT_TRUE(call.ok());
    EXPECT_NE(call.value().result, 0);  // the archive does not exist
    EXPECT_EQ(call.value().answer.size(), static_cast<qsizetype>(kAnswerBufferSize));
    const QString text = QString::fromUtf8(call.value().answer.constData());
    EXPECT_TRUE(text.contains(QStringLiteral("cannot be opened"))) << text.toStdString();
    if (which == Archiver::Unlha) {
      EXPECT_TRUE(text.contains(QStringLiteral("\u30c6\u30b9\u30c8.lzh")));
    }
    // Everything after the report is still NUL.
    const qsizetype end = call.value().answer.indexOf('\0');
    EXPECT_EQ(call.value().answer.mid(end).count('\0'), call.value().answer.size() - end);
  }
}

TEST(ArchiverLibrary, MissingLibraryIsCannotLoadNamingIt) {
  const Result<ArchiverCall> lha = callArchiver(QStringLiteral("/nonexistent-folder"), Archiver::Unlha, 0, QStringLiteral("l \"C:\\a.lzh\""));
  ASSERT_FALSE(lha.ok());
  EXPECT_EQ(lha.status().code(), ErrorCode::CannotLoad);
  EXPECT_EQ(lha.status().detail(), QStringLiteral("libunlha32.so"));
  const Result<ArchiverCall> zip = callArchiver(QStringLiteral("/nonexistent-folder"), Archiver::UnZip, 0, QStringLiteral("-l \"C:\\a.zip\""));
  ASSERT_FALSE(zip.ok());
  EXPECT_EQ(zip.status().detail(), QStringLiteral("libunzip32.so"));
  // Loading from the right folder afterwards still works.
  EXPECT_TRUE(callArchiver(testing::binFolder(), Archiver::UnZip, 0, QStringLiteral("-l \"C:\\a.zip\"")).ok());
}

}  // namespace
}  // namespace kavrel
