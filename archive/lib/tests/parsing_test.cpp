// Command lines, member names and the answer buffer: tables of good and
// rejected inputs.
#include "archive/lib/command_line.h"
#include "archive/lib/entry_name.h"
#include "archive/lib/report.h"

#include <gtest/gtest.h>

#include <cstring>

namespace kavrel::arc {
namespace {

// Each block looks up the expected alternative with std::get_if, so a line parsed as the wrong
// command or as BadCommand gives null and stops at the ASSERT.
TEST(CommandLine, UnlhaLinesTheProgramSends) {
  {
    // A backslash before a closing quote is not an escape: "C:\work\docs\" ends there and the
    // folder keeps its last backslash. Without a -jm switch the method is Lh7.
    const auto c = parseUnlha(R"(a -a1 "C:\bak\docs.lzh" "C:\work\docs\" "a.txt" "b c.txt" "表.txt")");
    const auto* add = std::get_if<AddCommand>(&c);
    ASSERT_NE(add, nullptr);
    EXPECT_FALSE(add->wholeTree);
    EXPECT_EQ(add->method, LzhMethod::Lh7);
    EXPECT_EQ(add->archive, R"(C:\bak\docs.lzh)");
    EXPECT_EQ(add->folder, R"(C:\work\docs\)");
    EXPECT_EQ(add->names, (std::vector<std::string>{"a.txt", "b c.txt", "表.txt"}));
  }
  {
    // -d1 takes the whole folder, so no names follow. The second colon in the archive name must
    // come through unchanged.
    const auto c = parseUnlha(R"(a -d1 "C:\bak\C:.lzh" "C:\")");
    const auto* add = std::get_if<AddCommand>(&c);
    ASSERT_NE(add, nullptr);
    EXPECT_TRUE(add->wholeTree);
    EXPECT_EQ(add->archive, R"(C:\bak\C:.lzh)");
    EXPECT_EQ(add->folder, R"(C:\)");
  }
  {
    // The -jm switch may stand before or after -a1 or -d1, and its letters may be upper case.
    // std::get throws when the line was rejected, which GoogleTest reports as a failure.
    const auto c = parseUnlha(R"(a -jm5 -d1 "C:\a.lzh" "C:\w\")");
    ASSERT_NE(std::get_if<AddCommand>(&c), nullptr);
    EXPECT_EQ(std::get<AddCommand>(c).method, LzhMethod::Lh5);
    EXPECT_EQ(std::get<AddCommand>(parseUnlha(R"(a -a1 -JM6 "C:\a.lzh" "C:\w\" "x")")).method, LzhMethod::Lh6);
    EXPECT_FALSE(std::get<AddCommand>(c).highEffort);
    // The x after the digit sets highEffort and leaves the method alone: -jm7x is Lh7 with
    // highEffort, while -jm5 above left it false.
    const auto high = parseUnlha(R"(a -d1 -jm7x "C:\a.lzh" "C:\w\")");
    ASSERT_NE(std::get_if<AddCommand>(&high), nullptr);
    EXPECT_EQ(std::get<AddCommand>(high).method, LzhMethod::Lh7);
    EXPECT_TRUE(std::get<AddCommand>(high).highEffort);
    EXPECT_TRUE(std::get<AddCommand>(parseUnlha(R"(a -a1 -JM5X "C:\a.lzh" "C:\w\" "x")")).highEffort);
  }
  {
    // Spaces inside the quotes belong to the path; the argument ends at the closing quote.
    const auto c = parseUnlha(R"(x -a1 "C:\tmp\a b.lzh" "D:\out\new folder\")");
    const auto* x = std::get_if<ExtractCommand>(&c);
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(x->archive, R"(C:\tmp\a b.lzh)");
    EXPECT_EQ(x->target, R"(D:\out\new folder\)");
  }
  {
    const auto c = parseUnlha(R"(l "C:\tmp\a.lzh")");
    ASSERT_NE(std::get_if<ListCommand>(&c), nullptr);
    EXPECT_EQ(std::get<ListCommand>(c).archive, R"(C:\tmp\a.lzh)");
  }
}

// The UnZip syntax uses other command words but yields the same ExtractCommand and ListCommand
// types as parseUnlha.
TEST(CommandLine, UnZipLinesTheProgramSends) {
  const auto x = parseUnZip(R"(-xs "c:\tmp\Photos.ZIP" "c:\tmp\Photos\")");
  ASSERT_NE(std::get_if<ExtractCommand>(&x), nullptr);
  EXPECT_EQ(std::get<ExtractCommand>(x).target, R"(c:\tmp\Photos\)");
  const auto l = parseUnZip(R"(-l "c:\tmp\Photos.ZIP")");
  ASSERT_NE(std::get_if<ListCommand>(&l), nullptr);
}

// The reason column is a fragment that must occur somewhere in BadCommand::reason. Rewording a
// message is fine as long as its fragment stays.
TEST(CommandLine, RejectedLinesSayWhy) {
  struct Row {
    const char* line;
    const char* reason;
  };
  // Most rows are a valid line with one thing changed, so the reason shows which check fired. In
  // the row expecting "followed by a space", the quote before the second C: closes the first
  // argument, and the letter right after it is the error.
  const Row unlha[] = {
      {"", "empty"},
      {"   ", "empty"},
      {"q \"C:\\a.lzh\"", "unknown command"},
      {"a \"C:\\a.lzh\" \"C:\\w\\\" \"f\"", "-a1"},
      {"a -a1 -d1 \"C:\\a.lzh\" \"C:\\w\\\"", "only one"},
      {"a -a1 \"C:\\a.lzh\" \"C:\\w\\\"", "at least one"},
      {"a -d1 \"C:\\a.lzh\" \"C:\\w\\\" \"f\"", "no file names"},
      {"a -a1 \"C:\\a.lzh\" \"C:\\w\" \"f\"", "must end in"},
      {"a -a1 \"C:\\a.lzh\" \"C:\\w\\\" \"..\\f\"", "bare file name"},
      {"a -a1 \"C:\\a.lzh\" \"C:\\w\\\" \"sub/f\"", "bare file name"},
      {"a -a1 \"C:\\a.lzh\" \"C:\\w\\\" f", "double quotes"},
      {"a -a1 -jm9 \"C:\\a.lzh\" \"C:\\w\\\" \"f\"", "unknown switch"},
      {"a -a1 -jm7y \"C:\\a.lzh\" \"C:\\w\\\" \"f\"", "unknown switch"},
      {"a -a1 -jm7xx \"C:\\a.lzh\" \"C:\\w\\\" \"f\"", "unknown switch"},
      {"a -a1 -jm7x -jm7 \"C:\\a.lzh\" \"C:\\w\\\" \"f\"", "twice"},
      {"a -a1 -jm5 -jm6 \"C:\\a.lzh\" \"C:\\w\\\" \"f\"", "twice"},
      {"a -d1 \"C:\\out\\\" \"C:\\w\\\"", "not a folder"},
      {"x \"C:\\a.lzh\" \"C:\\t\\\"", "-a1"},
      {"x -a1 \"C:\\a.lzh\" \"C:\\t\"", "must end in"},
      {"x -a1 \"C:\\a.lzh\"", "missing"},
      {"x -a1 \"C:\\a.lzh\" \"C:\\t\\\" \"more\"", "unexpected"},
      {"x -a1 C:\\a.lzh \"C:\\t\\\"", "double quotes"},
      {"x -a1 \"C:\\a.lzh \"C:\\t\\\"", "followed by a space"},
      {"l \"C:\\a.lzh", "not closed"},
      {"l \"\"", "empty"},
      {"l", "missing"},
      {"l \"C:\\a.lzh\" \"C:\\b.lzh\"", "unexpected"},
  };
  // ASSERT_NE leaves the whole test at the first line that is wrongly accepted, so later rows are
  // then not tried; the trace names the line.
  for (const Row& row : unlha) {
    SCOPED_TRACE(row.line);
    const auto c = parseUnlha(row.line);
    const auto* bad = std::get_if<BadCommand>(&c);
    ASSERT_NE(bad, nullptr);
    EXPECT_NE(bad->reason.find(row.reason), std::string::npos) << bad->reason;
  }
  // The two syntaxes do not mix: the x -a1 form that parseUnlha takes is an unknown command here,
  // and so is -x without its s.
  const Row unzip[] = {
      {"-x \"C:\\a.zip\" \"C:\\t\\\"", "unknown command"},
      {"-xs \"C:\\a.zip\" \"C:\\t\"", "must end in"},
      {"-xs \"C:\\a.zip\"", "missing"},
      {"-l", "missing"},
      {"x -a1 \"C:\\a.zip\" \"C:\\t\\\"", "unknown command"},
      {"-l \"C:\\a.zip\" extra", "unexpected"},
  };
  for (const Row& row : unzip) {
    SCOPED_TRACE(row.line);
    const auto c = parseUnZip(row.line);
    const auto* bad = std::get_if<BadCommand>(&c);
    ASSERT_NE(bad, nullptr);
    EXPECT_NE(bad->reason.find(row.reason), std::string::npos) << bad->reason;
  }
}

// joined() gives the parts with "/" between them, whichever separator the name used. Empty and "."
// parts vanish, so "./a//b/" becomes "a/b", while "a..b" stays because its dots are not a part of
// their own.
TEST(EntryName, AcceptedNamesAndTheirParts) {
  struct Row {
    const char* name;
    const char* joined;
  };
  const Row rows[] = {
      {"a.txt", "a.txt"},
      {"dir/sub/a.txt", "dir/sub/a.txt"},
      {"dir\\sub\\a.txt", "dir/sub/a.txt"},
      {"./a//b/", "a/b"},
      {"表示/ソ.txt", "表示/ソ.txt"},
      {".hidden", ".hidden"},
      {"a..b", "a..b"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const EntryName n = checkEntryName(row.name);
    EXPECT_TRUE(n.ok()) << n.refusal;
    EXPECT_EQ(n.joined(), row.joined);
  }
}

// A ".." part is refused even where the path would stay inside the target, as in "dir/../x". Other
// rows are names Windows treats specially: the device name con, a trailing dot, a colon after a
// file name, wildcards and control characters.
TEST(EntryName, RefusedNames) {
  const char* rows[] = {
      "../x",       "a/../../x",   "..\\x",       "a\\..\\..\\x", "/etc/x",   "\\x",      "\\\\server\\share\\x",
      "C:\\x",      "c:x",         "C:/x",        "a\x01.txt",   "a\nb",     "..",       "",
      "a/b:c",      "con/x",       "a/trailing.", "a/b?",        "a|b",      "dir/../x",
  };
  for (const char* row : rows) {
    // Some rows hold control characters, so the trace shows them through printableName instead of
    // printing them raw.
    SCOPED_TRACE(printableName(row));
    EXPECT_FALSE(checkEntryName(row).ok());
  }
  std::string deep;
  // This builds kMaxDepth folders. Adding "x" gives kMaxDepth + 1 parts, which is refused;
  // dropping the first "d/" with substr(2) gives exactly kMaxDepth parts, which is accepted. The
  // two checks pin the limit from both sides.
  for (size_t i = 0; i < kMaxDepth; ++i) deep += "d/";
  EXPECT_TRUE(checkEntryName(deep + "x").ok() == false);
  EXPECT_TRUE(checkEntryName(deep.substr(2) + "x").ok());
  // A parent step, a rooted path, a drive letter and a server path must share the kLeavesTarget
  // refusal, so callers can tell leaving the target from a merely bad name.
  EXPECT_EQ(checkEntryName("../x").refusal, kLeavesTarget);
  EXPECT_EQ(checkEntryName("/etc/x").refusal, kLeavesTarget);
  EXPECT_EQ(checkEntryName("C:\\x").refusal, kLeavesTarget);
  EXPECT_EQ(checkEntryName("\\\\server\\x").refusal, kLeavesTarget);
}

TEST(AnswerBuffer, CutAtCharacterBoundaryAndTerminated) {
  // "aé表" = 61 C3A9 E8A1A8: cuts inside a character drop the character.
  const std::string text = "a\xC3\xA9\xE8\xA1\xA8";
  struct Row {
    uint32_t size;
    size_t expectedLength;
  };
  // The size counts the terminator. Size 4 leaves 3 bytes, enough for "a" and the two bytes of
  // "é"; size 6 leaves 5, which would split the last character, so the length stays 3; size 7 is
  // the first that holds all 6 bytes.
  const Row rows[] = {{1, 0}, {2, 1}, {3, 1}, {4, 3}, {5, 3}, {6, 3}, {7, 6}, {100, 6}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.size);
    // The four extra bytes stay 'Z' unless something writes past the size, so the check at
    // buffer[row.size] catches an overrun by one.
    std::vector<char> buffer(row.size + 4, 'Z');
    writeAnswer(text, buffer.data(), row.size);
    EXPECT_EQ(std::strlen(buffer.data()), row.expectedLength);
    EXPECT_EQ(std::string(buffer.data()), text.substr(0, row.expectedLength));
    EXPECT_EQ(buffer[row.size], 'Z');  // never past size
  }
  // With size 0 there is no room even for the terminator, so the buffer must stay untouched.
  std::vector<char> untouched(4, 'Z');
  writeAnswer(text, untouched.data(), 0);
  EXPECT_EQ(untouched[0], 'Z');
}

TEST(AnswerBuffer, LongReportEndsWithMarkerInsideTheBuffer) {
  std::string text;
  // Each line is 41 bytes plus its digits, about 224,000 bytes in all, so the 30000-byte buffer is
  // sure to force a cut.
  for (int i = 0; i < 5000; ++i) text += "extracted: フォルダ/ファイル" + std::to_string(i) + ".txt\n";
  std::vector<char> buffer(30000 + 8, 'Z');
  writeAnswer(text, buffer.data(), 30000);
  const std::string got(buffer.data());
  EXPECT_LT(got.size(), 30000u);
  EXPECT_EQ(buffer[30000], 'Z');
  EXPECT_NE(got.find("the report was cut"), std::string::npos);
  EXPECT_EQ(got.back(), '\n');
  // What stands before the marker must be an unchanged beginning of the report: the cut may drop
  // text from the end but not alter the rest.
  EXPECT_EQ(text.compare(0, got.find("(the report"), got.substr(0, got.find("(the report"))), 0);
  // utf8Prefix returning the full length means that no partial character had to be dropped from
  // the end.
  EXPECT_EQ(utf8Prefix(got, got.size()), got.size());
}

}  // namespace
}  // namespace kavrel::arc
