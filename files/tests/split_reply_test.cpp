// Reading the size reply of the split prompt: numbers, rounding and refusals.
#include "files/split_join_reply.h"

#include <gtest/gtest.h>

namespace kavrel {
namespace {

// Feeds typed texts to readKbReply and checks either the whole number of kilobytes it returns or
// the error code it refuses with. One table holds accepted replies and the other refused ones, and
// several rows are neighbours on either side of a limit. No file or session is involved.
struct Accepted {
  const char* reply;
  int32_t kilobytes;
};

TEST(SplitReplyTest, NumbersRoundHalfToEven) {
  // The range applies after rounding, so 2147483647.4 and -2147483648.5 still land on a limit. The
  // lowest value is written as -2147483647 - 1 because 2147483648 does not fit an int. The 8
  // stands in a literal of its own, or it would be read as part of the hex escape before it.
  const Accepted rows[] = {
      {"1", 1},
      {" 4 ", 4},
      {"\t100\t", 100},
      {"+7", 7},
      {"-3", -3},
      {"0", 0},
      {"1.5", 2},
      {"2.5", 2},
      {"3.5", 4},
      {"-2.5", -2},
      {"-3.5", -4},
      {"2.4999999", 2},
      {"2.5000001", 3},
      {"0.5", 0},
      {"0.51", 1},
      {".5", 0},
      {"1.", 1},
      {"007", 7},
      {"0.05", 0},
      {"1e3", 1000},
      {"2.5E1", 25},
      {"25e-1", 2},
      {"35e-1", 4},
      {"1e-400", 0},
      {"0e999999999", 0},
      {"2147483647", 2147483647},
      {"2147483647.4", 2147483647},
      {"-2147483648", -2147483647 - 1},
      {"-2147483648.5", -2147483647 - 1},
      {"00000000000000002147483647", 2147483647},
      // What a Japanese input method types: full-width digits and spaces.
      {"\xef\xbc\x91\xef\xbc\x92", 12},
      {"\xe3\x80\x80"
       "8"
       "\xe3\x80\x80",
       8},
  };
  for (const Accepted& row : rows) {
    SCOPED_TRACE(row.reply);
    auto read = readKbReply(QString::fromUtf8(row.reply));
    ASSERT_TRUE(read.ok()) << read.status().description().toStdString();
    EXPECT_EQ(read.value(), row.kilobytes);
  }
}

struct Refused {
  const char* reply;
  ErrorCode code;
};

TEST(SplitReplyTest, RefusalsAreTypeMismatchOrOverflow) {
  // A malformed text is a TypeMismatch, a well-formed number out of range an Overflow.
  // 2147483647.5 lies halfway and goes to the even 2147483648, one too many; -2147483648.6 rounds
  // to -2147483649.
  const Refused rows[] = {
      {"", ErrorCode::TypeMismatch},          {" ", ErrorCode::TypeMismatch},
      {"abc", ErrorCode::TypeMismatch},       {"1 2", ErrorCode::TypeMismatch},
      {"12abc", ErrorCode::TypeMismatch},     {"100KB", ErrorCode::TypeMismatch},
      {".", ErrorCode::TypeMismatch},         {"+", ErrorCode::TypeMismatch},
      {"--1", ErrorCode::TypeMismatch},       {"1e", ErrorCode::TypeMismatch},
      {"e5", ErrorCode::TypeMismatch},        {"0x10", ErrorCode::TypeMismatch},
      {"1,024", ErrorCode::TypeMismatch},     {"2147483648", ErrorCode::Overflow},
      {"2147483647.5", ErrorCode::Overflow},  {"-2147483649", ErrorCode::Overflow},
      {"-2147483648.6", ErrorCode::Overflow}, {"99999999999999999999", ErrorCode::Overflow},
      {"1e10", ErrorCode::Overflow},          {"1e999999999999", ErrorCode::Overflow},
  };
  for (const Refused& row : rows) {
    SCOPED_TRACE(row.reply);
    auto read = readKbReply(QString::fromUtf8(row.reply));
    ASSERT_FALSE(read.ok()) << "read as " << read.value();
    EXPECT_EQ(read.status().code(), row.code);
  }
}

}  // namespace
}  // namespace kavrel
