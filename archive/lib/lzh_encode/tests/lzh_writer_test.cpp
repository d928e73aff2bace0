// addToArchive end to end: archives checked by the peer readers, updates
// that keep other members byte for byte, failures that leave the old
// archive alone, and the header fields readers depend on.
#include "tests/support/peers.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <sys/mman.h>
#include <unistd.h>

#include <csignal>
#include <chrono>
#include <functional>
#include <future>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <set>
#include <regex>

#include "archive/lib/format/lzh_index.h"
#include "archive/lib/lzh_encode/lzh_segment_encoder.h"
#include "archive/lib/lzh_encode/tests/lzh_test_support.h"

namespace kavrel::lzh::testing {
namespace {

namespace fs = std::filesystem;

std::vector<uint8_t> readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), {});
}

void writeFile(const fs::path& path, const std::vector<uint8_t>& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<uint8_t> textBytes(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

class LzhWriter : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/lzh_writer_test.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    source_ = root_ / "src";
    fs::create_directories(source_);
  }
  void TearDown() override {
    if (!HasFailure()) fs::remove_all(root_);
    else std::fprintf(stderr, "kept %s\n", root_.c_str());
  }

  // Every entry below source_, folders before their contents, in name order.
  std::vector<SourceMember> membersOf(const fs::path& folder) {
    std::vector<SourceMember> members;
    std::vector<fs::path> entries;
    for (const auto& entry : fs::directory_iterator(folder)) entries.push_back(entry.path());
    std::sort(entries.begin(), entries.end());
    for (const auto& path : entries) {
      const bool isFolder = fs::is_directory(path);
      members.push_back({path.string(), fs::relative(path, source_).generic_string(), isFolder});
      if (isFolder) {
        auto inner = membersOf(path);
        members.insert(members.end(), inner.begin(), inner.end());
      }
    }
    return members;
  }

  bool add(const fs::path& archive, const std::vector<SourceMember>& members, Method method = Method::Lh7,
           int threads = 0, bool highEffort = false) {
    lines_.clear();
    AddOptions options;
    options.method = method;
    options.threads = threads;
    options.highEffort = highEffort;
    return addToArchive(archive.string(), members, options, [&](const std::string& line) { lines_.push_back(line); });
  }

  int peerCheck(const fs::path& archive, const fs::path& reference) {
    const std::string tool = kavrel::testing::peerCheckTool();
    if (tool.empty()) {
      ADD_FAILURE() << "peer-check is not beside the source tree";
      return -1;
    }
    const std::string command = "'" + tool + "' '" + archive.string() + "' '" + reference.string() +
                                "' > '" + (root_ / "peer.log").string() + "' 2>&1";
    const int status = std::system(command.c_str());
    if (status != 0) {
      std::ifstream log(root_ / "peer.log");
      std::string text((std::istreambuf_iterator<char>(log)), {});
      ADD_FAILURE() << text;
    }
    return status;
  }

  bool temporaryFilesLeft() {
    for (const auto& entry : fs::directory_iterator(root_))
      if (entry.path().filename().string().rfind(".", 0) == 0) return true;
    return false;
  }

  fs::path root_, source_;
  std::vector<std::string> lines_;
};

TEST_F(LzhWriter, PeersReadTreeForEveryMethod) {
  writeFile(source_ / "docs" / "readme.txt", mixedData(40000, 1));
  writeFile(source_ / "docs" / "deep" / "more" / "notes.txt", textBytes("notes\n"));
  fs::create_directories(source_ / "docs" / "empty folder");
  writeFile(source_ / ".hidden", textBytes("hidden file\n"));
  writeFile(source_ / "empty.bin", {});
  writeFile(source_ / "exact.bin", mixedData(65537, 2));
  writeFile(source_ / "random.bin", randomData(70000, 3));
  writeFile(source_ / "日本語フォルダ" / "ファイル名.txt", mixedData(5000, 4));
  writeFile(source_ / "表示.txt", mixedData(3000, 5));  // second byte 0x5C in CP932
  writeFile(source_ / "表示" / "ソ.txt", mixedData(3000, 7));  // 0x5C in the folder and in the name
  writeFile(source_ / "big.bin", mixedData(1300000, 6));  // several pieces
  for (Method method : {Method::Lh5, Method::Lh6, Method::Lh7}) {
    SCOPED_TRACE(methodId(method));
    const fs::path archive = root_ / (std::string("tree") + methodId(method) + ".lzh");
    ASSERT_TRUE(add(archive, membersOf(source_), method));
    EXPECT_EQ(peerCheck(archive, source_), 0);
    bool ok = false;
    const auto members = readWithLibarchive(readFile(archive), ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(members.size(), membersOf(source_).size());
  }
  EXPECT_FALSE(temporaryFilesLeft());
}

TEST_F(LzhWriter, ReportsEachMember) {
  writeFile(source_ / "a.txt", mixedData(20000, 1));
  writeFile(source_ / "noise.bin", randomData(5000, 2));
  fs::create_directories(source_ / "folder");
  ASSERT_TRUE(add(root_ / "r.lzh", membersOf(source_)));
  ASSERT_EQ(lines_.size(), 3u);
  EXPECT_EQ(lines_[0].rfind("added: a.txt (20000 -> ", 0), 0u) << lines_[0];
  EXPECT_NE(lines_[0].find(" bytes, -lh7-)"), std::string::npos) << lines_[0];
  EXPECT_EQ(lines_[1], "added: folder (folder, -lhd-)");
  EXPECT_EQ(lines_[2], "added: noise.bin (5000 -> 5000 bytes, -lh0-)");
}

TEST_F(LzhWriter, NamesThatLeaveTheFolderAreSkipped) {
  writeFile(source_ / "a.txt", textBytes("a"));
  const std::string path = (source_ / "a.txt").string();
  const std::vector<std::string> refused = {"", "/etc/a.txt", "../a.txt", "x/../../a.txt", "x//a.txt", "./a.txt",
                                            "a\\b.txt", "x/", "tab\tname"};
  std::vector<SourceMember> members;
  for (const auto& name : refused) members.push_back({path, name, false});
  members.push_back({path, "ok/a.txt", false});
  members.push_back({path, "OK/A.TXT", false});
  ASSERT_TRUE(add(root_ / "names.lzh", members));
  ASSERT_EQ(lines_.size(), refused.size() + 2);
  for (size_t i = 0; i < refused.size(); ++i) EXPECT_EQ(lines_[i], "skipped: " + refused[i] + " (not a relative name)");
  // Skipped members are reported while the list is checked, before writing;
  // names that differ only in letter case are two members.
  EXPECT_EQ(lines_[refused.size()], "added: ok/a.txt (1 -> 1 bytes, -lh0-)");
  EXPECT_EQ(lines_[refused.size() + 1], "added: OK/A.TXT (1 -> 1 bytes, -lh0-)");
}

// The members of an archive in memory, by the index every reader uses.
std::vector<arc::LzhMember> membersOfArchive(const std::vector<uint8_t>& bytes) {
  const int fd = memfd_create("archive", MFD_CLOEXEC);
  EXPECT_GE(fd, 0);
  EXPECT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  arc::LzhIndex index = arc::readLzhIndex(fd, bytes.size(), arc::kMaxArchiveEntries);
  ::close(fd);
  EXPECT_TRUE(index.complete()) << index.error;
  // MS-DOS writers separate folders with "\\".
  for (arc::LzhMember& m : index.members) std::replace(m.name.begin(), m.name.end(), '\\', '/');
  return std::move(index.members);
}

TEST_F(LzhWriter, NameWithoutCp932FormKeepsUtf16Name) {
  writeFile(source_ / "한국어.txt", textBytes("annyeong\n"));
  const fs::path archive = root_ / "u.lzh";
  ASSERT_TRUE(add(archive, membersOf(source_)));
  bool ok = false;
  const auto members = readWithLibarchive(readFile(archive), ok);
  ASSERT_TRUE(ok);
  ASSERT_EQ(members.size(), 1u);
  EXPECT_EQ(members[0].name, "한국어.txt");  // libarchive reads the UTF-16 name
  // Readers of the CP932 name alone see one "_" per character.
  const fs::path substitute = root_ / "substitute";
  writeFile(substitute / "___.txt", textBytes("annyeong\n"));
  EXPECT_EQ(std::system(("7zz t '" + archive.string() + "' >/dev/null").c_str()), 0);
  EXPECT_EQ(std::system(("unar -q -e cp932 -D -o '" + (root_ / "unar").string() + "' '" + archive.string() + "' >/dev/null").c_str()), 0);
  EXPECT_TRUE(readFile(root_ / "unar" / "___.txt") == textBytes("annyeong\n"));
  // Our own reading of the member list uses the UTF-16 name.
  const auto parsed = membersOfArchive(readFile(archive));
  ASSERT_EQ(parsed.size(), 1u);
  EXPECT_EQ(parsed[0].name, "한국어.txt");
}


std::vector<uint8_t> rawMember(const std::vector<uint8_t>& archive, const arc::LzhMember& member) {
  return std::vector<uint8_t>(archive.begin() + static_cast<std::ptrdiff_t>(member.headerOffset),
                              archive.begin() + static_cast<std::ptrdiff_t>(member.endOffset()));
}

TEST_F(LzhWriter, UpdateReplacesAndAddsKeepingOthersByteForByte) {
  writeFile(source_ / "a.txt", mixedData(30000, 1));
  writeFile(source_ / "b.txt", mixedData(30000, 2));
  writeFile(source_ / "sub" / "c.txt", mixedData(30000, 3));
  const fs::path archive = root_ / "u.lzh";
  ASSERT_TRUE(add(archive, membersOf(source_)));
  const auto before = readFile(archive);
  const auto oldMembers = membersOfArchive(before);
  ASSERT_EQ(oldMembers.size(), 4u);

  writeFile(source_ / "B.TXT.new", mixedData(1000, 9));
  fs::remove(source_ / "b.txt");
  fs::rename(source_ / "B.TXT.new", source_ / "b.txt");
  writeFile(source_ / "d.txt", mixedData(5000, 4));
  // Names compare without case, as on Windows.
  ASSERT_TRUE(add(archive, {{(source_ / "b.txt").string(), "B.txt", false}, {(source_ / "d.txt").string(), "d.txt", false}}));
  ASSERT_EQ(lines_.size(), 2u);
  EXPECT_EQ(lines_[0].rfind("replaced: B.txt (1000 -> ", 0), 0u) << lines_[0];
  EXPECT_EQ(lines_[1].rfind("added: d.txt (5000 -> ", 0), 0u) << lines_[1];

  const auto after = readFile(archive);
  const auto newMembers = membersOfArchive(after);
  ASSERT_EQ(newMembers.size(), 5u);
  EXPECT_TRUE(rawMember(after, newMembers[0]) == rawMember(before, oldMembers[0]));  // a.txt
  EXPECT_EQ(newMembers[1].name, "B.txt");
  EXPECT_TRUE(rawMember(after, newMembers[2]) == rawMember(before, oldMembers[2]));  // sub
  EXPECT_TRUE(rawMember(after, newMembers[3]) == rawMember(before, oldMembers[3]));  // sub/c.txt
  EXPECT_EQ(newMembers[4].name, "d.txt");
  bool ok = false;
  const auto read = readWithLibarchive(after, ok);
  ASSERT_TRUE(ok);
  ASSERT_EQ(read.size(), 5u);
  EXPECT_TRUE(read[1].data == mixedData(1000, 9));
  EXPECT_TRUE(read[4].data == mixedData(5000, 4));
  EXPECT_FALSE(temporaryFilesLeft());
}

// Archives of another writer, with header levels 0, 1 and 2: the members
// not replaced are copied as they were and every reader still reads them.
TEST_F(LzhWriter, UpdatesArchivesOfOtherWritersAtEveryHeaderLevel) {
  writeFile(source_ / "a1.txt", mixedData(20000, 1));
  writeFile(source_ / "sub" / "a2.txt", mixedData(30000, 2));
  for (int level : {0, 1, 2}) {
    SCOPED_TRACE(level);
    const fs::path archive = root_ / ("jlha" + std::to_string(level) + ".lzh");
    const std::string command = "cd '" + source_.string() + "' && jlha a" + std::to_string(level) + "q '" +
                                archive.string() + "' a1.txt sub/a2.txt >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);
    const auto before = readFile(archive);
    const auto oldMembers = membersOfArchive(before);
    ASSERT_EQ(oldMembers.size(), 2u);
    EXPECT_EQ(oldMembers[1].name, "sub/a2.txt");
    const fs::path replacement = root_ / "new" / "a1.txt";
    writeFile(replacement, mixedData(5000, 3));
    writeFile(root_ / "new" / "b1.txt", mixedData(7000, 4));
    ASSERT_TRUE(add(archive, {{replacement.string(), "a1.txt", false}, {(root_ / "new" / "b1.txt").string(), "b1.txt", false}}));
    const auto after = readFile(archive);
    const auto newMembers = membersOfArchive(after);
    ASSERT_EQ(newMembers.size(), 3u);
    EXPECT_TRUE(rawMember(after, newMembers[1]) == rawMember(before, oldMembers[1]));
    // The reference tree as the archive now holds it.
    const fs::path expected = root_ / ("expected" + std::to_string(level));
    writeFile(expected / "a1.txt", mixedData(5000, 3));
    writeFile(expected / "sub" / "a2.txt", mixedData(30000, 2));
    writeFile(expected / "b1.txt", mixedData(7000, 4));
    EXPECT_EQ(peerCheck(archive, expected), 0);
  }
}

TEST_F(LzhWriter, FailureLeavesOldArchiveAndNoTemporaryFile) {
  writeFile(source_ / "a.txt", mixedData(30000, 1));
  const fs::path archive = root_ / "keep.lzh";
  ASSERT_TRUE(add(archive, membersOf(source_)));
  const auto before = readFile(archive);
  EXPECT_FALSE(add(archive, {{(source_ / "a.txt").string(), "a.txt", false},
                             {(source_ / "missing.txt").string(), "docs/missing.txt", false}}));
  ASSERT_FALSE(lines_.empty());
  EXPECT_EQ(lines_.back(), "error: cannot read docs/missing.txt: No such file or directory");
  EXPECT_TRUE(readFile(archive) == before);
  EXPECT_FALSE(temporaryFilesLeft());

  // A file that is not an LZH archive is not overwritten.
  const fs::path notArchive = root_ / "notes.lzh";
  writeFile(notArchive, textBytes("these are my notes, not an archive\n"));
  EXPECT_FALSE(add(notArchive, membersOf(source_)));
  EXPECT_TRUE(readFile(notArchive) == textBytes("these are my notes, not an archive\n"));
  const fs::path zeros = root_ / "zeros.lzh";  // starts like an end mark
  writeFile(zeros, std::vector<uint8_t>(100, 0));
  EXPECT_FALSE(add(zeros, membersOf(source_)));
  EXPECT_TRUE(readFile(zeros) == std::vector<uint8_t>(100, 0));
  EXPECT_FALSE(temporaryFilesLeft());
}

TEST_F(LzhWriter, WriteFailureLeavesOldArchiveAndNoTemporaryFile) {
  writeFile(source_ / "a.txt", mixedData(30000, 1));
  const fs::path archive = root_ / "full.lzh";
  ASSERT_TRUE(add(archive, membersOf(source_)));
  const auto before = readFile(archive);
  writeFile(source_ / "noise.bin", randomData(400000, 2));
  // The disk "fills up" at 200 KB: writes beyond fail with EFBIG.
  struct rlimit old {};
  getrlimit(RLIMIT_FSIZE, &old);
  struct rlimit small = old;
  small.rlim_cur = 200000;
  const auto previousHandler = signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const bool ok = add(archive, membersOf(source_));
  setrlimit(RLIMIT_FSIZE, &old);
  signal(SIGXFSZ, previousHandler);
  EXPECT_FALSE(ok);
  ASSERT_FALSE(lines_.empty());
  EXPECT_EQ(lines_.back().rfind("error: cannot write " + archive.string() + ": ", 0), 0u) << lines_.back();
  EXPECT_TRUE(readFile(archive) == before);
  EXPECT_FALSE(temporaryFilesLeft());
}

TEST_F(LzhWriter, ReadOnlyArchiveIsNotReplaced) {
  writeFile(source_ / "a.txt", mixedData(3000, 1));
  const fs::path archive = root_ / "ro.lzh";
  ASSERT_TRUE(add(archive, membersOf(source_)));
  chmod(archive.c_str(), 0444);
  const auto before = readFile(archive);
  EXPECT_FALSE(add(archive, membersOf(source_)));
  EXPECT_EQ(lines_.back(), "error: cannot write " + archive.string() + ": Permission denied");
  EXPECT_TRUE(readFile(archive) == before);
  EXPECT_FALSE(temporaryFilesLeft());
}

TEST_F(LzhWriter, ArchiveInsideItsOwnTreeIsSkipped) {
  writeFile(source_ / "a.txt", mixedData(30000, 1));
  const fs::path archive = source_ / "self.lzh";
  ASSERT_TRUE(add(archive, membersOf(source_)));
  // Now the archive is among the members, under its own name and under two more.
  fs::create_symlink("self.lzh", source_ / "link.lzh");
  fs::create_hard_link(archive, source_ / "hard.lzh");
  std::vector<SourceMember> members;
  for (const char* name : {"a.txt", "hard.lzh", "link.lzh", "self.lzh"})
    members.push_back({(source_ / name).string(), name, false});
  ASSERT_TRUE(add(archive, members));
  for (const char* name : {"self.lzh", "link.lzh", "hard.lzh"})
    EXPECT_NE(std::find(lines_.begin(), lines_.end(), std::string("skipped: ") + name + " (the archive itself)"), lines_.end())
        << name;
  bool ok = false;
  const auto read = readWithLibarchive(readFile(archive), ok);
  ASSERT_TRUE(ok);
  ASSERT_EQ(read.size(), 1u);
  EXPECT_EQ(read[0].name, "a.txt");
}

TEST_F(LzhWriter, OutputDoesNotDependOnThreads) {
  writeFile(source_ / "big.bin", mixedData(1800000, 11));
  writeFile(source_ / "small.txt", mixedData(9000, 12));
  writeFile(source_ / "other.txt", mixedData(200000, 13));
  ASSERT_TRUE(add(root_ / "one.lzh", membersOf(source_), Method::Lh7, 1));
  ASSERT_TRUE(add(root_ / "many.lzh", membersOf(source_), Method::Lh7, 5));
  EXPECT_TRUE(readFile(root_ / "one.lzh") == readFile(root_ / "many.lzh"));
  // And the same as the stream encode() gives.
  const auto archive = readFile(root_ / "one.lzh");
  const auto members = membersOfArchive(archive);
  ASSERT_EQ(members.size(), 3u);
  const auto data = mixedData(1800000, 11);
  const auto packed = encode(data.data(), data.size(), Method::Lh7);
  const auto raw = rawMember(archive, members[0]);
  ASSERT_GE(raw.size(), packed.size());
  EXPECT_TRUE(std::equal(packed.begin(), packed.end(), raw.end() - static_cast<std::ptrdiff_t>(packed.size())));
}

// Members handed out one at a time (compressed while the rest are still to
// come) give the archive the whole list gives: for a new archive, an update
// (which takes the list first), any thread count, and with the same lines
// for members skipped along the way.
TEST_F(LzhWriter, MembersHandedOutOneAtATimeGiveTheArchiveOfTheWholeList) {
  for (int i = 0; i < 12; ++i) writeFile(source_ / ("a" + std::to_string(i) + ".txt"), mixedData(700 + 331 * i, 40 + i));
  writeFile(source_ / "big.bin", mixedData(900000, 5));
  writeFile(source_ / "sub" / "noise.bin", randomData(300000, 6));
  std::vector<SourceMember> members = membersOf(source_);
  members.insert(members.begin() + 3, {(source_ / "a1.txt").string(), "a1.txt", false});  // given twice
  members.push_back({(source_ / "missing folder").string(), "../outside", true});       // not a relative name
  const auto addHandedOut = [&](const fs::path& archive, int threads) {
    lines_.clear();
    AddOptions options;
    options.threads = threads;
    size_t given = 0, skipped = 0;
    const MemberSource next = [&](SourceMember& member) {
      if (given == members.size()) return false;
      member = members[given++];
      return true;
    };
    const bool ok = addToArchive(archive.string(), next, options,
                                 [&](const std::string& line) { lines_.push_back(line); }, &skipped);
    EXPECT_EQ(given, members.size());
    EXPECT_EQ(skipped, 2u);
    return ok;
  };
  ASSERT_TRUE(add(root_ / "whole.lzh", members, Method::Lh7, 2));
  const auto wholeLines = lines_;
  const auto whole = readFile(root_ / "whole.lzh");
  for (int threads : {1, 2, 3}) {
    SCOPED_TRACE(threads);
    const fs::path fresh = root_ / ("fresh" + std::to_string(threads) + ".lzh");
    ASSERT_TRUE(addHandedOut(fresh, threads));
    EXPECT_TRUE(readFile(fresh) == whole);
    EXPECT_EQ(lines_, wholeLines);
    // An update of an archive that holds them all replaces each in its place.
    ASSERT_TRUE(addHandedOut(fresh, threads));
    EXPECT_TRUE(readFile(fresh) == whole);
  }
  EXPECT_EQ(membersOfArchive(whole).size(), membersOf(source_).size());
  EXPECT_FALSE(temporaryFilesLeft());
}

// The archive's writeback starts while it is written, every few MiB; a
// stored member rewinds over bytes already sent to the disk and writes them
// again. Members past several such steps must still read back whole.
TEST_F(LzhWriter, ArchivesOfManyMebibytesWithStoredMembersReadBackWhole) {
  writeFile(source_ / "a_noise.bin", randomData(5500000, 21));  // stored, rewound past a writeback step
  writeFile(source_ / "b_text.txt", mixedData(6000000, 22));
  writeFile(source_ / "c_noise.bin", randomData(4300000, 23));
  writeFile(source_ / "d_small.txt", mixedData(3000, 24));
  const fs::path archive = root_ / "large.lzh";
  ASSERT_TRUE(add(archive, membersOf(source_), Method::Lh7, 2));
  bool ok = false;
  const auto read = readWithLibarchive(readFile(archive), ok);
  ASSERT_TRUE(ok);
  ASSERT_EQ(read.size(), 4u);
  EXPECT_TRUE(read[0].data == randomData(5500000, 21));
  EXPECT_TRUE(read[1].data == mixedData(6000000, 22));
  EXPECT_TRUE(read[2].data == randomData(4300000, 23));
  EXPECT_TRUE(read[3].data == mixedData(3000, 24));
  EXPECT_EQ(lines_[0].rfind("added: a_noise.bin (5500000 -> 5500000 bytes, -lh0-)", 0), 0u) << lines_[0];
}

// The writer sleeps until a run of pieces is ready or the workers can go no
// further without it. Runs shorter than that at the end, members of many
// pieces, and incompressible members that fill the bound on bytes held must
// all still be written, the same for any number of threads.
TEST_F(LzhWriter, EveryMixOfSmallAndLargeMembersIsWrittenOnAnyThreadCount) {
  for (int i = 0; i < 30; ++i) writeFile(source_ / ("a" + std::to_string(i) + ".txt"), mixedData(100 + 97 * i, 20 + i));
  writeFile(source_ / "b_noise.bin", randomData(1500000, 3));
  writeFile(source_ / "c_text.txt", mixedData(900000, 4));
  for (int i = 0; i < 3; ++i) writeFile(source_ / ("d" + std::to_string(i) + ".txt"), mixedData(500, 60 + i));
  const auto members = membersOf(source_);
  std::vector<uint8_t> first;
  for (int threads : {1, 2, 3, 8}) {
    SCOPED_TRACE(threads);
    const fs::path archive = root_ / ("t" + std::to_string(threads) + ".lzh");
    auto done = std::async(std::launch::async, [&] { return add(archive, members, Method::Lh7, threads); });
    if (done.wait_for(std::chrono::minutes(2)) != std::future_status::ready) {
      ADD_FAILURE() << "the writer never finished";
      std::abort();  // the hung threads cannot be joined
    }
    ASSERT_TRUE(done.get());
    const auto bytes = readFile(archive);
    if (first.empty()) first = bytes;
    EXPECT_TRUE(bytes == first);
  }
  EXPECT_EQ(membersOfArchive(first).size(), members.size());
}

// Other bytes of the same size and CRC-16: data with three bytes at
// offset changed by a pattern whose own CRC is zero (the CRC is linear).
std::vector<uint8_t> sameCrcOtherBytes(std::vector<uint8_t> data, size_t offset) {
  for (uint32_t tail = 0; tail < 0x10000; ++tail) {
    const uint8_t pattern[3] = {1, static_cast<uint8_t>(tail >> 8), static_cast<uint8_t>(tail)};
    if (crc16(pattern, 3) != 0) continue;
    for (size_t i = 0; i < 3; ++i) data[offset + i] ^= pattern[i];
    return data;
  }
  ADD_FAILURE() << "no pattern found";
  return data;
}

// A member whose bytes repeat an earlier member's takes its stream instead
// of being compressed again. The archive must be what compressing every
// member on its own gives, for any number of threads: copies under several
// names and folders, next to each other (compressed at the same time) and
// apart, of every kind of member (tiny and stored, incompressible and
// stored, exactly one piece, one byte under and over it), and bytes that
// only look alike (same size and CRC, other bytes) beside them.
TEST_F(LzhWriter, RepeatedMembersGetTheStreamOfTheirOwnBytes) {
  const auto text = mixedData(30000, 71);
  const auto noise = randomData(5000, 72);
  std::vector<std::pair<std::string, std::vector<uint8_t>>> files = {
      {"a/text.txt", text},
      {"a/text2.txt", text},
      {"a/text_end.txt", sameCrcOtherBytes(text, text.size() - 3)},
      {"a/text_mid.txt", sameCrcOtherBytes(text, 15000)},
      {"a/text_start.txt", sameCrcOtherBytes(text, 0)},
      {"a/text3.txt", text},
      {"b/empty1", {}},
      {"b/empty2", {}},
      {"b/one1", textBytes("x")},
      {"b/one2", textBytes("x")},
      {"b/one3", textBytes("y")},
      {"b/seven1", textBytes("abcabca")},
      {"b/seven2", textBytes("abcabca")},
      {"c/noise1.bin", noise},
      {"c/noise2.bin", noise},
      {"c/noise3.bin", sameCrcOtherBytes(noise, 2500)},
      {"c/text.txt", text},
      {"c/text_end.txt", sameCrcOtherBytes(text, text.size() - 3)},
  };
  for (size_t size : {segmentSize - 1, segmentSize, segmentSize + 1}) {
    const auto piece = mixedData(size, 73);
    const std::string name = "d/" + std::to_string(size);
    files.push_back({name + "_1", piece});
    files.push_back({name + "_2", piece});
    files.push_back({name + "_3", sameCrcOtherBytes(piece, size - 3)});
    files.push_back({name + "_4", piece});
  }
  for (int i = 0; i < 8; ++i) files.push_back({"e/copy" + std::to_string(i) + ".txt", mixedData(20000, 74)});
  for (const auto& [name, bytes] : files) writeFile(source_ / name, bytes);
  ASSERT_EQ(crc16(text.data(), text.size()), crc16(files[2].second.data(), files[2].second.size()));
  ASSERT_NE(text, files[2].second);
  const auto members = membersOf(source_);
  for (Method method : {Method::Lh5, Method::Lh7}) {
    SCOPED_TRACE(methodId(method));
    std::vector<uint8_t> first;
    for (int threads : {1, 3, 8}) {
      SCOPED_TRACE(threads);
      const fs::path archive = root_ / "r.lzh";
      fs::remove(archive);
      ASSERT_TRUE(add(archive, members, method, threads));
      const auto bytes = readFile(archive);
      if (first.empty()) first = bytes;
      EXPECT_TRUE(bytes == first);
    }
    size_t checked = 0;
    for (const arc::LzhMember& member : membersOfArchive(first)) {
      if (member.isFolder) continue;
      SCOPED_TRACE(member.name);
      const auto original = readFile(source_ / member.name);
      const auto packed = original.empty() ? std::vector<uint8_t>() : encode(original.data(), original.size(), method);
      const bool stored = original.empty() || packed.size() >= original.size() || packed.size() < 8;
      const auto data = std::vector<uint8_t>(first.begin() + static_cast<std::ptrdiff_t>(member.dataOffset),
                                             first.begin() + static_cast<std::ptrdiff_t>(member.endOffset()));
      EXPECT_EQ(member.method, stored ? "-lh0-" : methodId(method));
      EXPECT_TRUE(data == (stored ? original : packed));
      EXPECT_EQ(member.crc, crc16(original.data(), original.size()));
      ++checked;
    }
    EXPECT_EQ(checked, files.size());
  }
}

void setTime(const fs::path& path, time_t seconds) {
  const struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// The deeper search writes archives every peer reads, the same for any
// number of threads and the same stream encode() gives at that effort.
TEST_F(LzhWriter, HighEffortOutputIsReadByPeersAndDoesNotDependOnThreads) {
  writeFile(source_ / "big.bin", mixedData(1800000, 21));
  writeFile(source_ / "docs" / "small.txt", mixedData(9000, 22));
  writeFile(source_ / "random.bin", randomData(70000, 23));
  // Fixed times, so that the archives are the same bytes on every run: with
  // the time of the run, about one archive in a few hundred begins with
  // bytes that unar takes for a tar header, and it then reads no LZH.
  for (const char* name : {"big.bin", "docs/small.txt", "random.bin", "docs"}) setTime(source_ / name, 1600000000);
  for (Method method : {Method::Lh5, Method::Lh7}) {
    SCOPED_TRACE(methodId(method));
    const fs::path one = root_ / (std::string("one") + methodId(method) + ".lzh");
    const fs::path many = root_ / (std::string("many") + methodId(method) + ".lzh");
    ASSERT_TRUE(add(one, membersOf(source_), method, 1, true));
    ASSERT_TRUE(add(many, membersOf(source_), method, 6, true));
    EXPECT_TRUE(readFile(one) == readFile(many));
    EXPECT_EQ(peerCheck(one, source_), 0);
    const auto archive = readFile(one);
    const auto members = membersOfArchive(archive);
    ASSERT_EQ(members.size(), 4u);
    const auto data = mixedData(1800000, 21);
    const auto packed = encode(data.data(), data.size(), method, Effort::High);
    const auto raw = rawMember(archive, members[0]);
    ASSERT_GE(raw.size(), packed.size());
    EXPECT_TRUE(std::equal(packed.begin(), packed.end(), raw.end() - static_cast<std::ptrdiff_t>(packed.size())));
    // Smaller than the normal effort's stream.
    EXPECT_LT(packed.size(), encode(data.data(), data.size(), method).size());
  }
}

// Fields of the level-2 header, by name length (the total length must never
// be a multiple of 256, with or without an attribute header) and by kind of
// member.
TEST(LzhHeader, LevelTwoFields) {
  for (const uint8_t attributes : {uint8_t{arc::kAttributeArchive | arc::kAttributeHidden}, arc::kAttributeArchive})
  for (size_t nameLength = 1; nameLength < 600; ++nameLength) {
    SCOPED_TRACE(nameLength);
    SCOPED_TRACE(int{attributes});
    arc::LzhHeaderFields fields;
    fields.archiveName = "dir/" + std::string(nameLength, 'n');
    std::memcpy(fields.method, "-lh7-", 6);
    fields.modificationTime = 1700000000;
    fields.attributes = attributes;
    const auto header = arc::buildLzhHeader(fields);
    ASSERT_NE(header.size() % 256, 0u);
    EXPECT_EQ(header[0] | header[1] << 8, static_cast<int>(header.size()));
    EXPECT_EQ(header[19], 0x20);
    EXPECT_EQ(header[20], 2);
    // The CRC over the header with its own field zeroed.
    std::map<int, std::vector<uint8_t>> extensions;
    std::vector<std::vector<uint8_t>> attributeHeaders;
    size_t at = 24;
    size_t crcAt = 0;
    for (;;) {
      const size_t size = header[at] | header[at + 1] << 8;
      if (size == 0) break;
      if (header[at + 2] == 0) crcAt = at + 3;
      extensions[header[at + 2]] = std::vector<uint8_t>(header.begin() + at + 3, header.begin() + at + size);
      if (header[at + 2] == 0x40) attributeHeaders.push_back(extensions[0x40]);
      at += size;
    }
    // Nothing after the end mark: 7-Zip reads the next member from there.
    EXPECT_EQ(at + 2, header.size());
    ASSERT_TRUE(extensions.count(0));
    auto zeroed = header;
    zeroed[crcAt] = zeroed[crcAt + 1] = 0;
    EXPECT_EQ(crc16(zeroed.data(), zeroed.size()), header[crcAt] | header[crcAt + 1] << 8);
    EXPECT_EQ(extensions[0x46], (std::vector<uint8_t>{0xA4, 0x03, 0, 0}));
    // An attribute header for unusual attributes, and one more where the
    // length would otherwise be a multiple of 256.
    const bool unusual = attributes != arc::kAttributeArchive;
    const size_t lengthWithout = 75 + fields.archiveName.size() + (unusual ? 5 : 0);
    EXPECT_EQ(attributeHeaders.size(), (unusual ? 1u : 0u) + (lengthWithout % 256 == 0 ? 1u : 0u));
    for (const auto& data : attributeHeaders) EXPECT_EQ(data, (std::vector<uint8_t>{attributes, 0}));
    // The whole name in the file-name header, no folder header.
    const std::string name = "dir/" + std::string(nameLength, 'n');
    EXPECT_EQ(extensions[0x01], std::vector<uint8_t>(name.begin(), name.end()));
    EXPECT_FALSE(extensions.count(0x02));
    // The time in the base header, again as Windows times and as a Unix time.
    EXPECT_EQ(header[15] | header[16] << 8 | header[17] << 16 | uint32_t{header[18]} << 24, 1700000000u);
    ASSERT_EQ(extensions[0x41].size(), 24u);
    const uint64_t expected = 116444736000000000ull + 1700000000ull * 10000000ull;
    for (int k = 0; k < 3; ++k) {
      uint64_t value = 0;
      for (int i = 7; i >= 0; --i) value = value << 8 | extensions[0x41][k * 8 + i];
      EXPECT_EQ(value, expected);
    }
    EXPECT_EQ(extensions[0x54], (std::vector<uint8_t>{0x00, 0xF1, 0x53, 0x65}));
    EXPECT_FALSE(extensions.count(0x44));
  }
}

TEST_F(LzhWriter, AttributesFollowTheFiles) {
  writeFile(source_ / ".dotfile", textBytes("x"));
  writeFile(source_ / "readonly.txt", textBytes("y"));
  chmod((source_ / "readonly.txt").c_str(), 0444);
  fs::create_directories(source_ / ".hiddenfolder");
  const fs::path archive = root_ / "attr.lzh";
  ASSERT_TRUE(add(archive, membersOf(source_)));
  const auto bytes = readFile(archive);
  std::vector<int> attributes;
  for (const auto& member : membersOfArchive(bytes)) {
    for (size_t at = member.headerOffset + 24;;) {
      const size_t size = bytes[at] | bytes[at + 1] << 8;
      if (size == 0) break;
      if (bytes[at + 2] == 0x40) attributes.push_back(bytes[at + 3]);
      at += size;
    }
  }
  EXPECT_EQ(attributes, (std::vector<int>{0x22, 0x12, 0x21}));
}

// The extended headers of the level-2 header at offset, by type.
std::map<int, std::vector<uint8_t>> extensionsAt(const std::vector<uint8_t>& bytes, size_t offset) {
  std::map<int, std::vector<uint8_t>> extensions;
  for (size_t at = offset + 24;;) {
    const size_t size = bytes[at] | bytes[at + 1] << 8;
    if (size == 0) break;
    extensions[bytes[at + 2]] = std::vector<uint8_t>(bytes.begin() + static_cast<std::ptrdiff_t>(at + 3),
                                                     bytes.begin() + static_cast<std::ptrdiff_t>(at + size));
    at += size;
  }
  return extensions;
}

// A folder entry names itself in the folder header alone (every reader
// takes a missing file-name header as an empty name); the CRC, code page
// and times stay, and a plain folder needs no attribute header.
TEST(LzhHeader, AFolderEntryHasNoFileNameHeader) {
  const struct {
    const char* name;
    std::vector<uint8_t> folderHeader;
  } cases[] = {
      {"a", {'a', 0xFF}},
      {"dir/sub", {'d', 'i', 'r', 0xFF, 's', 'u', 'b', 0xFF}},
      {"\xE6\x97\xA5/\xE6\x9C\xAC", {0x93, 0xFA, 0xFF, 0x96, 0x7B, 0xFF}},  // two kanji, CP932
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    arc::LzhHeaderFields fields;
    fields.archiveName = c.name;
    fields.isFolder = true;
    std::memcpy(fields.method, "-lhd-", 6);
    fields.modificationTime = 1700000000;
    fields.attributes = arc::kAttributeDirectory;
    const auto header = arc::buildLzhHeader(fields);
    EXPECT_EQ(header[0] | header[1] << 8, static_cast<int>(header.size()));
    auto extensions = extensionsAt(header, 0);
    EXPECT_FALSE(extensions.count(0x01));
    EXPECT_EQ(extensions[0x02], c.folderHeader);
    EXPECT_EQ(extensions[0x00].size(), 2u);
    EXPECT_EQ(extensions[0x46], (std::vector<uint8_t>{0xA4, 0x03, 0, 0}));
    EXPECT_FALSE(extensions.count(0x40));
    EXPECT_EQ(extensions[0x41].size(), 24u);
  }
}

// The archive with each member's level-2 header given to edit, which may
// change it (returning true) but leaves the header-CRC extension where it
// was; a changed header gets its length and CRC set again.
std::vector<uint8_t> withHeadersEdited(const std::vector<uint8_t>& bytes,
                                       const std::function<bool(std::vector<uint8_t>&, const arc::LzhMember&)>& edit) {
  std::vector<uint8_t> out;
  for (const auto& m : membersOfArchive(bytes)) {
    std::vector<uint8_t> header(bytes.begin() + static_cast<std::ptrdiff_t>(m.headerOffset),
                                bytes.begin() + static_cast<std::ptrdiff_t>(m.dataOffset));
    if (edit(header, m)) {
      size_t crcAt = 0;
      for (size_t at = 24, size; (size = header[at] | header[at + 1] << 8) != 0; at += size)
        if (header[at + 2] == 0x00) crcAt = at + 3;
      header[0] = static_cast<uint8_t>(header.size());
      header[1] = static_cast<uint8_t>(header.size() >> 8);
      header[crcAt] = header[crcAt + 1] = 0;
      const uint16_t crc = crc16(header.data(), header.size());
      header[crcAt] = static_cast<uint8_t>(crc);
      header[crcAt + 1] = static_cast<uint8_t>(crc >> 8);
    }
    out.insert(out.end(), header.begin(), header.end());
    out.insert(out.end(), bytes.begin() + static_cast<std::ptrdiff_t>(m.dataOffset),
               bytes.begin() + static_cast<std::ptrdiff_t>(m.endOffset()));
  }
  out.push_back(0);
  return out;
}

// The archive as this writer wrote it before folder entries lost their
// empty file-name header: that header put back, right after the code page.
std::vector<uint8_t> withEmptyNameInFolderEntries(const std::vector<uint8_t>& bytes) {
  return withHeadersEdited(bytes, [](std::vector<uint8_t>& header, const arc::LzhMember& m) {
    if (!m.isFolder) return false;
    size_t at = 24;
    for (;;) {
      const size_t size = header[at] | header[at + 1] << 8;
      const uint8_t type = header[at + 2];
      at += size;
      if (type == 0x46) break;
    }
    header.insert(header.begin() + static_cast<std::ptrdiff_t>(at), {3, 0, 0x01});
    return true;
  });
}

// An archive written before folder entries lost their empty name header is
// updated like any other: its members stay byte for byte, old and new
// folder entries read alike.
TEST_F(LzhWriter, UpdatesArchivesWrittenWithTheEarlierFolderHeader) {
  writeFile(source_ / "a.txt", mixedData(20000, 1));
  writeFile(source_ / "sub" / "deeper" / "b.txt", mixedData(20000, 2));
  const fs::path archive = root_ / "old.lzh";
  ASSERT_TRUE(add(archive, membersOf(source_)));
  const auto before = withEmptyNameInFolderEntries(readFile(archive));
  writeFile(archive, before);
  const auto oldMembers = membersOfArchive(before);
  ASSERT_EQ(oldMembers.size(), 4u);
  ASSERT_EQ(extensionsAt(before, oldMembers[1].headerOffset).count(0x01), 1u);  // the earlier form
  EXPECT_EQ(oldMembers[1].name, "sub");
  EXPECT_EQ(oldMembers[2].name, "sub/deeper");

  writeFile(source_ / "a.txt", mixedData(3000, 3));
  writeFile(source_ / "new" / "c.txt", mixedData(4000, 4));
  ASSERT_TRUE(add(archive, {{(source_ / "a.txt").string(), "a.txt", false},
                            {(source_ / "new").string(), "new", true},
                            {(source_ / "new" / "c.txt").string(), "new/c.txt", false}}));
  const auto after = readFile(archive);
  const auto newMembers = membersOfArchive(after);
  ASSERT_EQ(newMembers.size(), 6u);
  for (size_t i : {1, 2, 3}) EXPECT_TRUE(rawMember(after, newMembers[i]) == rawMember(before, oldMembers[i])) << i;
  EXPECT_EQ(newMembers[4].name, "new");
  EXPECT_TRUE(newMembers[4].isFolder);
  EXPECT_EQ(extensionsAt(after, newMembers[4].headerOffset).count(0x01), 0u);
  EXPECT_EQ(peerCheck(archive, source_), 0);
}

// Runs a shell command with TZ=UTC and returns what it printed.
std::string outputOf(const std::string& command) {
  std::string text;
  if (FILE* pipe = ::popen(("TZ=UTC " + command + " 2>/dev/null").c_str(), "r")) {
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) text.append(buffer, n);
    ::pclose(pipe);
  }
  return text;
}

// The archive as this writer wrote it before plain members lost their
// attribute header: that header put back before the Windows times, and the
// header padded again where its new length is a multiple of 256.
std::vector<uint8_t> withAttributeHeaderEverywhere(const std::vector<uint8_t>& bytes) {
  return withHeadersEdited(bytes, [](std::vector<uint8_t>& header, const arc::LzhMember& m) {
    if (extensionsAt(header, 0).count(0x40)) return false;
    size_t at = 24, timesAt = 0;
    for (size_t size; (size = header[at] | header[at + 1] << 8) != 0; at += size)
      if (header[at + 2] == 0x41) timesAt = at;
    header.resize(at + 2);  // without a padding byte
    const uint8_t usual = m.isFolder ? 0x10 : 0x20;
    header.insert(header.begin() + static_cast<std::ptrdiff_t>(timesAt), {5, 0, 0x40, usual, 0});
    if (header.size() % 256 == 0) header.push_back(0);
    return true;
  });
}

// An archive written when every member had an attribute header is updated
// like any other: its members stay byte for byte, and old and new members
// read alike, by us and by bsdtar (which takes the read-only attribute).
TEST_F(LzhWriter, UpdatesArchivesWrittenWithAnAttributeHeaderOnEveryMember) {
  writeFile(source_ / "a.txt", mixedData(20000, 1));
  writeFile(source_ / "sub" / "b.txt", mixedData(2000, 2));
  writeFile(source_ / "ro.txt", textBytes("read only\n"));
  chmod((source_ / "ro.txt").c_str(), 0444);
  const fs::path archive = root_ / "old.lzh";
  ASSERT_TRUE(add(archive, membersOf(source_)));
  const auto before = withAttributeHeaderEverywhere(readFile(archive));
  writeFile(archive, before);
  const auto oldMembers = membersOfArchive(before);
  ASSERT_EQ(oldMembers.size(), 4u);
  for (const auto& m : oldMembers) ASSERT_EQ(extensionsAt(before, m.headerOffset).count(0x40), 1u) << m.name;  // the earlier form

  writeFile(source_ / "a.txt", mixedData(3000, 3));
  writeFile(source_ / "new" / "c.txt", mixedData(4000, 4));
  writeFile(source_ / "new" / "ro2.txt", textBytes("also read only\n"));
  chmod((source_ / "new" / "ro2.txt").c_str(), 0444);
  ASSERT_TRUE(add(archive, {{(source_ / "a.txt").string(), "a.txt", false},
                            {(source_ / "new").string(), "new", true},
                            {(source_ / "new" / "c.txt").string(), "new/c.txt", false},
                            {(source_ / "new" / "ro2.txt").string(), "new/ro2.txt", false}}));
  const auto after = readFile(archive);
  const auto newMembers = membersOfArchive(after);
  ASSERT_EQ(newMembers.size(), 7u);
  for (size_t i : {1, 2, 3}) EXPECT_TRUE(rawMember(after, newMembers[i]) == rawMember(before, oldMembers[i])) << i;
  std::map<std::string, int> attributes;
  for (const auto& m : newMembers) attributes[m.name] = m.dosAttributes;
  const std::map<std::string, int> expectedAttributes = {
      {"a.txt", 0x20}, {"ro.txt", 0x21}, {"sub", 0x10}, {"sub/b.txt", 0x20},
      {"new", 0x10},   {"new/c.txt", 0x20}, {"new/ro2.txt", 0x21}};
  EXPECT_EQ(attributes, expectedAttributes);
  EXPECT_EQ(extensionsAt(after, newMembers[4].headerOffset).count(0x40), 0u);  // new: the folder
  EXPECT_EQ(extensionsAt(after, newMembers[6].headerOffset).count(0x40), 1u);  // new: read-only
  EXPECT_EQ(peerCheck(archive, source_), 0);
  const std::string mtree = outputOf("bsdtar -cf - --format=mtree --options='!all,type,mode' @'" + archive.string() + "'");
  for (const char* line : {"./ro.txt mode=444 type=file", "./new/ro2.txt mode=444 type=file", "./a.txt mode=666 type=file",
                           "./new/c.txt mode=666 type=file", "./sub mode=777 type=dir", "./new mode=777 type=dir"})
    EXPECT_NE(mtree.find(std::string(line) + "\n"), std::string::npos) << line << "\n" << mtree;
}

// A new archive hands its pieces to the threads while the member list is
// still gone through; an update only once the places are known. Either
// way the same members give the same bytes: an update that replaces every
// member of an archive with the same names gives the new archive's members,
// each in the place the old one had (here the reverse order).
TEST_F(LzhWriter, AnUpdateReplacingEveryMemberGivesTheNewArchivesMembers) {
  writeFile(source_ / "big.bin", mixedData(900000, 14));
  writeFile(source_ / "dir" / "small.txt", mixedData(9000, 15));
  writeFile(source_ / "other.txt", mixedData(70000, 16));
  for (const char* name : {"big.bin", "dir/small.txt", "other.txt", "dir"}) setTime(source_ / name, 1600000000);
  const fs::path older = root_ / "older";
  std::vector<SourceMember> oldMembers;
  for (const SourceMember& m : membersOf(source_)) {
    if (!m.isFolder) writeFile(older / m.archiveName, textBytes("old " + m.archiveName));
    oldMembers.insert(oldMembers.begin(), {(older / m.archiveName).string(), m.archiveName, m.isFolder});
  }
  const fs::path fresh = root_ / "fresh.lzh", updated = root_ / "updated.lzh";
  ASSERT_TRUE(add(updated, oldMembers, Method::Lh7, 3));
  ASSERT_TRUE(add(fresh, membersOf(source_), Method::Lh7, 3));
  ASSERT_TRUE(add(updated, membersOf(source_), Method::Lh7, 3));
  const auto byName = [](const fs::path& archive) {
    const std::vector<uint8_t> bytes = readFile(archive);
    std::vector<std::pair<std::string, std::vector<uint8_t>>> members;
    for (const auto& m : membersOfArchive(bytes))
      members.emplace_back(m.name, std::vector<uint8_t>(bytes.begin() + static_cast<std::ptrdiff_t>(m.headerOffset),
                                                        bytes.begin() + static_cast<std::ptrdiff_t>(m.endOffset())));
    return members;
  };
  auto expected = byName(fresh);
  ASSERT_EQ(expected.size(), 4u);
  std::reverse(expected.begin(), expected.end());
  EXPECT_TRUE(byName(updated) == expected);
}

// What each peer makes of names, folders, times and attributes, for plain,
// read-only and hidden files and for plain and hidden folders (only the
// unusual attributes have an attribute header), each also with a name whose
// header would be 256 bytes long without one more: bsdtar reads the times and
// the read-only attribute, 7-Zip the time and folders, lha, jlha and unar
// the names and times; each must agree with the tree and with our reader.
// None of them shows the hidden attribute; unar shows the attributes as
// 0x20 for every member (it takes the reserved byte of the base header).
TEST_F(LzhWriter, PeersReadNamesFoldersTimesAndAttributes) {
  writeFile(source_ / "top.txt", textBytes("a"));
  writeFile(source_ / "readonly.txt", textBytes("r"));
  writeFile(source_ / ".hidden", textBytes("h"));
  writeFile(source_ / ".hiddenro", textBytes("hr"));
  writeFile(source_ / ".hdir" / "in.txt", textBytes("i"));
  writeFile(source_ / "deep" / "er" / "file.txt", textBytes("d"));
  writeFile(source_ / "old.txt", textBytes("o"));
  writeFile(source_ / "deep" / "y2k.txt", textBytes("y"));
  fs::create_directories(source_ / "empty");
  // Names whose headers would be 256 bytes long: a plain and a read-only
  // file, a plain and a hidden folder.
  const std::string longPlain = std::string(177, 'p') + ".txt", longReadOnly = std::string(172, 'r') + ".txt";
  const std::string longFolder(180, 'f'), longHidden = "." + std::string(174, 'g');
  writeFile(source_ / longPlain, textBytes("lp"));
  writeFile(source_ / longReadOnly, textBytes("lr"));
  fs::create_directories(source_ / longFolder);
  fs::create_directories(source_ / longHidden);
  const std::map<std::string, time_t> times = {
      {"top.txt", 1614834368},          {"readonly.txt", 1262304000}, {".hidden", 1700000001},
      {"deep/er/file.txt", 1546398246}, {"deep/er", 1546398246},      {"deep", 1591517350},
      {"empty", 1591517350},            {"old.txt", 645408000},       {"deep/y2k.txt", 946684798},
      {".hiddenro", 1500000000},        {".hdir", 1400000000},        {".hdir/in.txt", 1300000000},
      {longPlain, 1200000000},          {longReadOnly, 1100000000},   {longFolder, 1000000000},
      {longHidden, 900000000}};
  const std::set<std::string> readOnly = {"readonly.txt", ".hiddenro", longReadOnly};
  const std::set<std::string> hidden = {".hidden", ".hiddenro", ".hdir", longHidden};
  for (const auto& [name, seconds] : times) setTime(source_ / name, seconds);
  for (const std::string& name : readOnly) chmod((source_ / name).c_str(), 0444);
  const fs::path archive = root_ / "peers.lzh";
  ASSERT_TRUE(add(archive, membersOf(source_)));
  EXPECT_EQ(peerCheck(archive, source_), 0);

  // Ours: time, kind, mode, and the whole attribute byte.
  std::map<std::string, std::string> expected, ours;
  std::map<std::string, int> expectedAttributes, ourAttributes;
  for (const auto& [name, seconds] : times) {
    const bool folder = fs::is_directory(source_ / name);
    expected[name] = std::to_string(seconds) + (folder ? " dir" : " file") +
                     (readOnly.count(name) ? " 444" : folder ? " 777" : " 666");
    expectedAttributes[name] = (folder ? 0x10 : 0x20) | (hidden.count(name) ? 0x02 : 0) | (readOnly.count(name) ? 0x01 : 0);
  }
  const std::vector<uint8_t> bytes = readFile(archive);
  for (const auto& m : membersOfArchive(bytes)) {
    const int attributes = m.dosAttributes;
    ours[m.name] = std::to_string(m.mtimeNs / 1000000000) + (m.isFolder ? " dir" : " file") +
                   (attributes & arc::kAttributeReadOnly ? " 444" : m.isFolder ? " 777" : " 666");
    EXPECT_EQ((attributes & arc::kAttributeHidden) != 0, hidden.count(m.name) == 1) << m.name;
    ourAttributes[m.name] = attributes;
    // The attribute header on the unusual members, one more where the
    // length would be a multiple of 256, nothing after the end mark, the
    // reserved byte 0x20 on all.
    size_t at = m.headerOffset + 24, attributeHeaders = 0;
    for (size_t size; (size = bytes[at] | bytes[at + 1] << 8) != 0; at += size) attributeHeaders += bytes[at + 2] == 0x40;
    EXPECT_EQ(at + 2, m.dataOffset) << m.name;
    const bool unusual = hidden.count(m.name) || readOnly.count(m.name);
    const bool longName = m.name.size() > 170;
    EXPECT_EQ(attributeHeaders, (unusual ? 1u : 0u) + (longName ? 1u : 0u)) << m.name;
    EXPECT_EQ(bytes[m.headerOffset + 19], 0x20) << m.name;
  }
  EXPECT_EQ(ours, expected);
  EXPECT_EQ(ourAttributes, expectedAttributes);

  // bsdtar, as an mtree listing: "./name time=S.0 mode=M type=T".
  std::map<std::string, std::string> bsdtar;
  std::istringstream mtree(outputOf("bsdtar -cf - --format=mtree --options='!all,type,time,mode' @'" + archive.string() + "'"));
  for (std::string line; std::getline(mtree, line);) {
    std::smatch m;
    if (std::regex_match(line, m, std::regex(R"(\./(\S+) time=(\d+)\.0 mode=(\d+) type=(\w+))")))
      bsdtar[m[1]] = m[2].str() + " " + m[4].str() + " " + m[3].str();
  }
  EXPECT_EQ(bsdtar, expected);

  // 7-Zip: path, folder flag and time; its attribute column shows the
  // folder flag alone.
  std::map<std::string, std::string> sevenZip, expectedSevenZip, sevenZipAttributes, expectedSevenZipAttributes;
  for (const auto& [name, seconds] : times) {
    char text[32];
    struct tm utc;
    gmtime_r(&seconds, &utc);
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &utc);
    expectedSevenZip[name] = std::string(text) + (fs::is_directory(source_ / name) ? " +" : " -");
    expectedSevenZipAttributes[name] = fs::is_directory(source_ / name) ? "D...." : ".....";
  }
  std::istringstream slt(outputOf("7zz l -slt '" + archive.string() + "'"));
  std::string path, folder;
  for (std::string line; std::getline(slt, line);) {
    if (line.rfind("Path = ", 0) == 0) path = line.substr(7);
    if (line.rfind("Folder = ", 0) == 0) folder = line.substr(9);
    if (line.rfind("Modified = ", 0) == 0 && path != archive.string()) sevenZip[path] = line.substr(11) + " " + folder;
  }
  EXPECT_EQ(sevenZip, expectedSevenZip);
  std::istringstream sevenZipList(outputOf("7zz l '" + archive.string() + "'"));
  for (std::string line; std::getline(sevenZipList, line);) {
    std::smatch m;
    if (std::regex_match(line, m, std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d (\S{5}) +\d+ +\d+  (\S+))")))
      sevenZipAttributes[m[2]] = m[1];
  }
  EXPECT_EQ(sevenZipAttributes, expectedSevenZipAttributes);

  // unar, lha and jlha: the same names, folders marked as such.
  std::set<std::string> expectedNames, unarNames;
  for (const auto& [name, seconds] : times) expectedNames.insert(name + (fs::is_directory(source_ / name) ? "/" : ""));
  std::istringstream lsar(outputOf("lsar -e cp932 '" + archive.string() + "'"));
  std::getline(lsar, path);  // the archive's own line
  for (std::string line; std::getline(lsar, line);) unarNames.insert(line);
  EXPECT_EQ(unarNames, expectedNames);

  // Times as unar lists them, and as lha and jlha list them (every time
  // here is older than half a year, which both show by its year); unar's
  // attributes and folder flags besides.
  std::map<std::string, std::string> expectedUnar, unarTimes, expectedLha;
  for (const auto& [name, seconds] : times) {
    char text[32];
    struct tm utc;
    gmtime_r(&seconds, &utc);
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &utc);
    expectedUnar[name] = std::string(text) + " attributes 32" + (fs::is_directory(source_ / name) ? " folder" : "");
    std::strftime(text, sizeof text, "%b %d  %Y", &utc);
    expectedLha[name + (fs::is_directory(source_ / name) ? "/" : "")] = text;
  }
  std::istringstream json(outputOf("lsar -j -e cp932 '" + archive.string() + "'"));
  std::string name, stamp, unarAttributes;
  bool unarFolder = false, unarHidden = false;
  for (std::string line; std::getline(json, line);) {
    std::smatch m;
    if (std::regex_search(line, m, std::regex(R"re("XADFileName": "([^"]*)")re"))) name = m[1];
    if (std::regex_search(line, m, std::regex(R"re("XADLastModificationDate": "([^"]*) \+0000")re"))) stamp = m[1];
    if (std::regex_search(line, m, std::regex(R"re("XADDOSFileAttributes": (\d+))re"))) unarAttributes = m[1];
    if (std::regex_search(line, std::regex(R"re("XADIsDirectory": 1)re"))) unarFolder = true;
    if (std::regex_search(line, std::regex(R"re("XADIsHidden": 1)re"))) unarHidden = true;
    if (std::regex_match(line, std::regex(R"(\s*\},?)")) && !name.empty()) {
      unarTimes[name] = stamp + " attributes " + unarAttributes + (unarFolder ? " folder" : "") + (unarHidden ? " hidden" : "");
      name.clear();
      stamp.clear();
      unarAttributes.clear();
      unarFolder = unarHidden = false;
    }
  }
  EXPECT_EQ(unarTimes, expectedUnar);
  // lha and jlha list alike: "[MS-DOS] ... Mon DD  YYYY name", the
  // permission column saying that no Unix mode was stored.
  for (const char* peer : {"lha", "jlha"}) {
    SCOPED_TRACE(peer);
    std::map<std::string, std::string> lhaTimes;
    std::istringstream lhaList(outputOf(std::string(peer) + " v '" + archive.string() + "'"));
    for (std::string line; std::getline(lhaList, line);) {
      std::smatch m;
      if (std::regex_match(line, m, std::regex(R"(\[MS-DOS\].* (\w{3} \d\d  \d{4}) (\S+)$)"))) lhaTimes[m[2]] = m[1];
    }
    EXPECT_EQ(lhaTimes, expectedLha);
  }
}

// unar extracts a few hundred real headers packed by us, every file whole
// and with its own modification time.
// Disabled: unar still fails one file here (cblas_f77.h). It takes the two
// halves of the Windows access time in the wrong order too; for that file
// the result is a time before 1970 with a fraction of a second, which it
// cannot set, and no later header of ours can correct an access time.
TEST_F(LzhWriter, DISABLED_UnarExtractsRealFilesWithTheirTimes) {
  const fs::path include = "/usr/include/x86_64-linux-gnu";
  if (!fs::exists(include / "sys")) GTEST_SKIP() << "no system headers here";
  const fs::path tree = source_ / "x86_64-linux-gnu";
  fs::create_directories(tree);
  ASSERT_EQ(std::system(("cd '" + include.string() + "' && cp -a sys bits $(find . -maxdepth 1 -type f) '" +
                         tree.string() + "'").c_str()),
            0);
  const fs::path archive = root_ / "include.lzh";
  ASSERT_TRUE(add(archive, membersOf(source_)));
  EXPECT_EQ(peerCheck(archive, source_), 0);

  const fs::path out = root_ / "unar";
  fs::create_directories(out);
  const std::string log = outputOf("unar -q -o '" + out.string() + "' '" + archive.string() + "' 2>&1; echo status=$?");
  EXPECT_NE(log.find("status=0"), std::string::npos) << log;
  EXPECT_EQ(log.find("Failed"), std::string::npos) << log;
  size_t files = 0;
  for (const auto& entry : fs::recursive_directory_iterator(source_)) {
    if (!entry.is_regular_file()) continue;
    ++files;
    const fs::path name = fs::relative(entry.path(), source_);
    const fs::path extracted = out / name;
    struct stat want {}, got {};
    ASSERT_EQ(stat(entry.path().c_str(), &want), 0);
    ASSERT_EQ(stat(extracted.c_str(), &got), 0) << name;
    EXPECT_EQ(got.st_mtime, want.st_mtime) << name;
    EXPECT_EQ(readFile(extracted), readFile(entry.path())) << name;
  }
  EXPECT_GT(files, 200u);  // the tree really is a few hundred files
}

}  // namespace
}  // namespace kavrel::lzh::testing

namespace kavrel::lzh::testing {
namespace {

// The address space the process holds now, in bytes.
uint64_t addressSpaceInUse() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmSize:", 0) == 0) return std::stoull(line.substr(7)) * 1024;
  return 0;
}

// The child of MemoryLimitsGiveAFailedResultNeverAnAbort, a fresh process
// (no thread stacks or heap arenas left by other tests to reuse): it sets
// the limit on itself and writes the archive. Its exit status: 0 written,
// 1 failed with a report, 2 failed without one.
TEST(LzhWriterUnderLimit, ChildRun) {
  const char* archive = std::getenv("KAVREL_LIMIT_ARCHIVE");
  const char* source = std::getenv("KAVREL_LIMIT_SOURCE");
  const char* extra = std::getenv("KAVREL_LIMIT_EXTRA_MIB");
  if (!archive || !source || !extra) GTEST_SKIP() << "started by MemoryLimitsGiveAFailedResultNeverAnAbort only";
  const std::vector<SourceMember> members = {{std::string(source) + "/data.bin", "data.bin", false},
                                             {std::string(source) + "/more.bin", "more.bin", false}};
  struct rlimit limit {};
  limit.rlim_cur = limit.rlim_max = addressSpaceInUse() + (std::stoull(extra) << 20);
  setrlimit(RLIMIT_AS, &limit);
  std::vector<std::string> lines;
  const bool ok = addToArchive(archive, members, AddOptions{Method::Lh7, 12},
                               [&lines](const std::string& line) { lines.push_back(line); });
  const bool reported = !lines.empty() && lines.back().rfind("error: ", 0) == 0;
  std::fflush(nullptr);
  _exit(ok ? 0 : reported ? 1 : 2);
}

// Under a limit on memory (ulimit -v) an allocation or a thread start that
// fails inside the encoder is a failed result with a report: the calling
// process never aborts, and no temporary is left. Each limit runs in a
// fresh child process; whatever it gives, the child must end by itself and
// leave either a complete archive or none.
// gcc says __SANITIZE_ADDRESS__, clang __has_feature(address_sanitizer).
#if defined(__SANITIZE_ADDRESS__)
#define KAVREL_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KAVREL_ADDRESS_SANITIZER 1
#endif
#endif

TEST_F(LzhWriter, MemoryLimitsGiveAFailedResultNeverAnAbort) {
#if defined(KAVREL_ADDRESS_SANITIZER)
  GTEST_SKIP() << "the address sanitizer reserves more address space than any limit here";
#endif
  writeFile(source_ / "data.bin", mixedData(6 << 20, 21));
  writeFile(source_ / "more.bin", randomData(3 << 20, 22));
  int failures = 0, written = 0;
  for (int extra : {0, 2, 8, 24, 48, 80, 120, 200, 320, 480, 1024}) {
    SCOPED_TRACE("limit: in use + " + std::to_string(extra) + " MiB");
    const fs::path archive = root_ / ("limited" + std::to_string(extra) + ".lzh");
    std::fflush(nullptr);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      setenv("KAVREL_LIMIT_ARCHIVE", archive.c_str(), 1);
      setenv("KAVREL_LIMIT_SOURCE", source_.c_str(), 1);
      setenv("KAVREL_LIMIT_EXTRA_MIB", std::to_string(extra).c_str(), 1);
      const int devNull = open("/dev/null", O_WRONLY);
      dup2(devNull, 1);
      execl("/proc/self/exe", "lzh_encode_tests", "--gtest_filter=LzhWriterUnderLimit.ChildRun", nullptr);
      _exit(3);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "the child ended by signal " << WTERMSIG(status);
    ASSERT_LT(WEXITSTATUS(status), 2) << "a failure without a report, or the child could not start";
    EXPECT_FALSE(temporaryFilesLeft());
    if (WEXITSTATUS(status) == 0) {
      ++written;
      EXPECT_EQ(peerCheck(archive, source_), 0);
    } else {
      ++failures;
      EXPECT_FALSE(fs::exists(archive));
    }
  }
  // The limits reach from too little to enough.
  EXPECT_GT(failures, 0);
  EXPECT_GT(written, 0);
}

}  // namespace
}  // namespace kavrel::lzh::testing
