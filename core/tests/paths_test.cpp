// The path helpers over the worked examples.
#include "core/paths.h"

#include <gtest/gtest.h>

namespace kavrel {
namespace {

// One argument with the results expected from nrmDir, lwrPth and uprPth, in that order.
struct PathRow {
  const char* argument;
  const char* nrm;
  const char* lwr;
  const char* upr;
};

// Of two trailing separators only one is dropped: "C:\tmp\\" becomes "C:\tmp\", whose last
// component is empty and whose parent is "C:\tmp". "/" is an ordinary character, so "C:/tmp/" is a
// single component and still gains a "\". One space is left alone by nrmDir, but two spaces count
// as a path.
const PathRow kPathRows[] = {
    {"C:\\tmp\\sub", "C:\\tmp\\sub\\", "sub", "C:\\tmp"},
    {"C:\\tmp\\sub\\", "C:\\tmp\\sub\\", "sub", "C:\\tmp"},
    {"C:\\tmp", "C:\\tmp\\", "tmp", "C:"},
    {"C:\\", "C:\\", "C:", ""},
    {"C:", "C:\\", "C:", ""},
    {"sub", "sub\\", "sub", ""},
    {"\\tmp", "\\tmp\\", "tmp", ""},
    {"a\\b", "a\\b\\", "b", "a"},
    {"\\\\server\\share", "\\\\server\\share\\", "share", "\\\\server"},
    {"C:\\tmp\\\\", "C:\\tmp\\\\", "", "C:\\tmp"},
    {"\\", "\\", "", ""},
    {" ", " ", " ", ""},
    {"", "", "", ""},
    {"C:/tmp/", "C:/tmp/\\", "C:/tmp/", ""},
    {"  ", "  \\", "  ", ""},
};

TEST(PathHelpers, WorkedExamples) {
  for (const PathRow& row : kPathRows) {
    SCOPED_TRACE(row.argument);
    const QString argument = QString::fromUtf8(row.argument);
    EXPECT_EQ(nrmDir(argument), QString::fromUtf8(row.nrm));
    EXPECT_EQ(lwrPth(argument), QString::fromUtf8(row.lwr));
    EXPECT_EQ(uprPth(argument), QString::fromUtf8(row.upr));
    // The second call finds the separator in place, or the same empty or one-space text that the
    // first call left alone.
    EXPECT_EQ(nrmDir(nrmDir(argument)), nrmDir(argument)) << "nrmDir is idempotent";
  }
}

// Only the last dot splits, so "big.zip.000" keeps ".zip" in its head. A leading dot gives an
// empty head and a trailing dot an empty extension. Folders are not set apart: in
// "C:\doc.old\readme" the last dot lies in the folder name, and the extension runs on across the
// separator.
TEST(PathHelpers, NameHeadAndExtension) {
  const struct {
    const char* name;
    const char* head;
    const char* ext;
  } rows[] = {
      {"a.txt", "a", "txt"},         {"a.tar.gz", "a.tar", "gz"},
      {"big.zip.000", "big.zip", "000"}, {"ARC.LZH", "ARC", "LZH"},
      {"readme", "readme", ""},      {".profile", "", "profile"},
      {"a.", "a", ""},               {"C:\\doc.old\\readme", "C:\\doc", "old\\readme"},
      {"", "", ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(filNamHed(QString::fromUtf8(row.name)), QString::fromUtf8(row.head));
    EXPECT_EQ(filNamExt(QString::fromUtf8(row.name)), QString::fromUtf8(row.ext));
  }
}

// The test is a comparison with one space, not a length check. An empty text sorts before it and a
// single space equals it, so both are absent; two spaces sort after it because they are longer.
TEST(PathHelpers, NonEmptyTest) {
  EXPECT_FALSE(isPresent(QString()));
  EXPECT_FALSE(isPresent(QStringLiteral(" ")));
  EXPECT_TRUE(isPresent(QStringLiteral("  ")));
  EXPECT_TRUE(isPresent(QStringLiteral("a")));
  EXPECT_TRUE(isPresent(QStringLiteral("0")));
  EXPECT_TRUE(isPresent(QStringLiteral("C:\\in\\data.lzh")));
  EXPECT_TRUE(isPresent(QStringLiteral("\"x\"")));
  EXPECT_TRUE(isPresent(QStringLiteral("日本")));
}

TEST(PathHelpers, SameTextIgnoresCase) {
  EXPECT_TRUE(sameText(QStringLiteral("Now copying ...\r\n"), QStringLiteral("NOW COPYING ...\r\n")));
  // Only case is ignored; a trailing space still makes the texts differ.
  EXPECT_FALSE(sameText(QStringLiteral("a"), QStringLiteral("a ")));
}

}  // namespace
}  // namespace kavrel
