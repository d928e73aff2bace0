// Host names that are not UTF-8 as QString and back.
#include "platform/host_name.h"

#include <gtest/gtest.h>

namespace kavrel {
namespace {

TEST(HostName, EveryByteStringRoundTrips) {
  const QByteArray rows[] = {
      "plain.txt",
      "caf\xc3\xa9.txt",         // valid UTF-8
      "caf\xe9.txt",             // Latin-1 byte
      "\x82\xa0\x82\xa2.txt",    // Shift_JIS
      "\xc3",                    // truncated sequence at the end
      "\xc0\xaf",                // overlong "/"
      "\xed\xa0\x80",            // an encoded surrogate
      "\xf4\x90\x80\x80",        // past U+10FFFF
      "\xf0\x9f\x98\x80 ok",     // outside the BMP
      "\xff\xfe\x80",
      "\xed\xb3\xa9",            // the UTF-8 form of U+DCE9 itself
  };
  for (const QByteArray& bytes : rows) {
    SCOPED_TRACE(bytes.toHex().toStdString());
    EXPECT_EQ(toHostName(fromHostName(bytes)), bytes);
  }
}

TEST(HostName, ValidUtf8DecodesAsUsualAndOtherBytesAsEscapes) {
  EXPECT_EQ(fromHostName(QByteArray("caf\xc3\xa9")), QString::fromUtf8("caf\xc3\xa9"));
  const QString escaped = fromHostName(QByteArray("caf\xe9.txt"));
  ASSERT_EQ(escaped.size(), 8);
  EXPECT_EQ(escaped[3].unicode(), 0xDCE9);
  EXPECT_TRUE(hasEscapedBytes(escaped));
  EXPECT_FALSE(hasEscapedBytes(QStringLiteral("café")));
  EXPECT_EQ(readableName(escaped), QStringLiteral("caf<E9>.txt"));
  EXPECT_EQ(readableName(QStringLiteral("café")), QStringLiteral("café"));
  // A name typed by a person never holds escapes: it encodes as UTF-8.
  EXPECT_EQ(toHostName(QStringLiteral("データ")), QStringLiteral("データ").toUtf8());
}

}  // namespace
}  // namespace kavrel
