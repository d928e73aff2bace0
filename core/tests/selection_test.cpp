// The selection table: list order, stale entries, capacity.
#include "core/selection.h"

#include <gtest/gtest.h>

namespace kavrel {
namespace {

// Gives n different names, the prefix followed by 0 to n - 1, so that a name shows which index it
// was written to.
QStringList names(int n, const QString& prefix = QStringLiteral("f")) {
  QStringList out;
  for (int i = 0; i < n; ++i) out << prefix + QString::number(i);
  return out;
}

TEST(SelectionTable, SmallerSnapshotKeepsStaleEntries) {
  SelectionTable table;
  ASSERT_TRUE(table.getSelFilNms({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}).ok());
  // Writes entry 0 only. "b" and "c" stay readable at 1 and 2, but selected() stops at the count
  // of 1.
  ASSERT_TRUE(table.getSelFilNms({QStringLiteral("z")}).ok());
  EXPECT_EQ(table.selFilCnt(), 1);
  EXPECT_EQ(table.selFilNms(0), QStringLiteral("z"));
  EXPECT_EQ(table.selFilNms(1), QStringLiteral("b"));
  EXPECT_EQ(table.selFilNms(2), QStringLiteral("c"));
  EXPECT_EQ(table.selected(), QStringList{QStringLiteral("z")});
}

TEST(SelectionTable, CapacityIs501) {
  SelectionTable table;
  ASSERT_TRUE(table.getSelFilNms(names(2)).ok());
  EXPECT_TRUE(table.getSelFilNms(names(501)).ok());
  EXPECT_EQ(table.selFilCnt(), 501);

  // A count of 3 differs from both 501 and 502, so a count changed by the failing call would show.
  // Entry 500 still holds "f500" from the full table, and the prefix "g" proves that it was
  // overwritten.
  ASSERT_TRUE(table.getSelFilNms(names(3)).ok());
  const Status status = table.getSelFilNms(names(502, QStringLiteral("g")));
  EXPECT_EQ(status.code(), ErrorCode::SubscriptOutOfRange);
  EXPECT_EQ(table.selFilCnt(), 3) << "the count keeps its previous value";
  EXPECT_EQ(table.selFilNms(500), QStringLiteral("g500")) << "the first 501 names were written";
  EXPECT_FALSE(status.description().isEmpty());
}

}  // namespace
}  // namespace kavrel
