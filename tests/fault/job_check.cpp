/*
 * Runs fault_job in a child process, with faults chosen through environment variables, and judges
 * the files it leaves behind. A job lays out its folders below a root, runJob starts the program
 * and waits for it, and the job's check compares snapshots of the folders with the expected trees.
 * Unfinished work may remain under temporary names, but a file under its final name has to be
 * whole. Each check gives a list of problems and, separately, whether the work was completed.
 * countSteps makes a run without faults first, so a test knows which call numbers it can fail or
 * kill at.
 */
#include "tests/fault/job_check.h"

#include "core/settings.h"

#include <zlib.h>
#include <QString>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>
#include <sstream>

namespace kavrel::fault {

namespace {

// The build passes in the folder that holds fault_job, the preloaded library and the archiver
// libraries.
const std::string kBin = KAVREL_BIN_DIR;

// The job's files, the same for every command that takes a tree.
Tree sourceTree() {
  std::string binary;
  // The i / 7 term keeps the pattern from repeating every 256 bytes: byte 0 is 0 and byte 256 is
  // 36. A block written at the wrong place therefore shows up in the comparison.
  for (int i = 0; i < 5000; ++i) binary += char((i * 131 + i / 7) & 0xFF);
  // A name ending in "/" stands for a folder and has no bytes; snapshot() builds its trees the
  // same way, so the two can be compared directly.
  return {{"a.txt", std::string(300, 'a') + "\r\nend\r\n"}, {"sub/", ""}, {"sub/b.bin", binary}, {"sub/c.txt", "c"}};
}

std::string bigBytes() {
  std::string bytes;
  // The i / 251 term makes the pieces differ: they start with the bytes 0, 4, 8, 12 and 16, so
  // pieces joined in the wrong order do not pass.
  for (int i = 0; i < 5000; ++i) bytes += char((i * 7 + i / 251) & 0xFF);
  return bytes;
}
// Four full pieces make 4096 bytes and the fifth holds the other 904. The join command in
// fault_job selects five names as well, so the two must change together.
constexpr int kPieces = 5;  // 5000 bytes in pieces of 1 KB
// substr stops at the end of the data, which gives the last piece its shorter length.
std::string piece(int i) { return bigBytes().substr(size_t(i) * 1024, 1024); }
// Gives three digits, as in big.bin.003, only while i is below 10.
std::string pieceName(int i) { return "big.bin.00" + std::to_string(i); }
// The checksum file a split writes beside its pieces.
std::string checksumFile() {
  const std::string bytes = bigBytes();
  char crc[16];
  // Eight hexadecimal digits in capitals, with leading zeros. The file is compared byte for byte,
  // so case, order of lines and line ends all count.
  std::snprintf(crc, sizeof crc, "%08lX",
                ::crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
  return "filename=big.bin\r\nsize=" + std::to_string(bytes.size()) + "\r\ncrc32=" + crc + "\r\n";
}

void layTree(const fs::path& folder, const Tree& tree) {
  fs::create_directories(folder);
  for (const auto& [name, bytes] : tree) {
    // A folder is made explicitly so that an empty one would exist too; writeFile makes the
    // parents of a file by itself.
    if (name.back() == '/') fs::create_directories(folder / name);
    else writeFile(folder / name, bytes);
  }
}

// Files of actual under final names must be files of expected, byte for
// byte; complete when every expected file is there.
bool compareFinal(const Tree& actual, const Tree& expected, const std::string& where, std::vector<std::string>& problems) {
  for (const auto& [name, bytes] : actual) {
    // Temporary files are what an interrupted job may leave, and folders carry no content to
    // compare.
    if (isTemporary(name) || name.back() == '/') continue;
    const auto wanted = expected.find(name);
    if (wanted == expected.end()) problems.push_back(where + name + ": a file that should not be there");
    else if (wanted->second != bytes) problems.push_back(where + name + ": half-written or wrong under its final name");
  }
  // A missing file is no problem by itself, as the job may have been stopped; it only makes the
  // result incomplete. If a.txt is whole and sub/b.bin absent, no problem is added and the answer
  // is false. Wrong content is told through problems and does not change the answer.
  for (const auto& [name, bytes] : expected)
    if (name.back() != '/' && !actual.count(name)) return false;
  return true;
}

void expectSame(const Tree& actual, const Tree& expected, const std::string& what, std::vector<std::string>& problems) {
  Tree finalOnly;
  // Unlike compareFinal, this wants the trees equal, so a missing file or folder is a change as
  // well. Only temporary names are dropped first.
  for (const auto& [name, bytes] : actual)
    if (!isTemporary(name)) finalOnly[name] = bytes;
  if (finalOnly != expected) problems.push_back(what + " changed");
}

// An LZH archive under its final name must be whole: a peer extracts it to
// exactly the job's tree.
bool archiveIsWhole(const fs::path& archive, const fs::path& scratch) {
  // Emptied first, because a file left from an earlier extraction would spoil the comparison or
  // hide a missing one.
  fs::remove_all(scratch);
  fs::create_directories(scratch);
  // The paths are put in single quotes for the shell, so they must not contain one.
  const std::string command = "bsdtar -xf '" + archive.string() + "' -C '" + scratch.string() + "' >/dev/null 2>&1";
  // Both are needed: the tool has to accept the archive, and the files have to match, the sub/
  // folder included.
  const bool ok = std::system(command.c_str()) == 0 && snapshot(scratch) == sourceTree();
  fs::remove_all(scratch);
  return ok;
}

class TreeJob : public Job {
 public:
  void layOut(const fs::path& root) const override {
    // The common layout comes first: it makes the drive folders and the settings that map C: to
    // job/c.
    Job::layOut(root);
    layTree(root / "job/c/data", sourceTree());
  }
};

class CopyJob : public TreeJob {
 public:
  std::string command() const override { return "copy"; }
  std::vector<std::string> check(const fs::path& root, bool& complete) const override {
    std::vector<std::string> problems;
    // The source has to be intact however far the copy got, so this does not depend on complete.
    expectSame(snapshot(root / "job/c/data"), sourceTree(), "the source", problems);
    complete = compareFinal(snapshot(root / "job/d/bak/data"), sourceTree(), "D:\\bak\\data\\", problems);
    return problems;
  }
};

class MoveJob : public TreeJob {
 public:
  std::string command() const override { return "move"; }
  std::vector<std::string> check(const fs::path& root, bool& complete) const override {
    std::vector<std::string> problems;
    const Tree source = snapshot(root / "job/c/data");
    const Tree moved = snapshot(root / "job/d/bak/data");
    compareFinal(moved, sourceTree(), "D:\\bak\\data\\", problems);
    for (const auto& [name, bytes] : sourceTree()) {
      // Folders are left out, since only the content of files can be lost here.
      if (name.back() == '/') continue;
      const auto there = source.find(name);
      const auto here = moved.find(name);
      if (there != source.end() && there->second != bytes) problems.push_back("C:\\data\\" + name + ": source changed");
      // Each file must be whole in at least one place. If the job is killed after a.txt was copied
      // but before its delete, a.txt is in both places, which is fine; gone from the source and
      // cut short in the copy is a loss.
      if (there == source.end() && (here == moved.end() || here->second != bytes))
        problems.push_back(name + ": lost (source deleted without a complete copy)");
    }
    // A finished move needs the source folder gone as well as every file at its destination.
    complete = !fs::exists(root / "job/c/data") && compareFinal(moved, sourceTree(), "", problems);
    return problems;
  }
};

class DeleteJob : public TreeJob {
 public:
  std::string command() const override { return "delete"; }
  void layOut(const fs::path& root) const override {
    TreeJob::layOut(root);
    // A neighbour of the deleted folder, there to show that the delete does not reach beyond it.
    writeFile(root / "job/c/keep/k.txt", "keep");
  }
  std::vector<std::string> check(const fs::path& root, bool& complete) const override {
    std::vector<std::string> problems;
    if (snapshot(root / "job/c/keep") != Tree{{"k.txt", "keep"}}) problems.push_back("a folder beside the deleted one changed");
    // What is left of the folder is what it held.
    if (fs::exists(root / "job/c/data")) {
      const Tree source = sourceTree();
      // Files already deleted are simply absent from this snapshot; those still there must have
      // their original bytes.
      for (const auto& [name, bytes] : snapshot(root / "job/c/data")) {
        const auto wanted = source.find(name);
        if (wanted == source.end() || wanted->second != bytes) problems.push_back(name + ": changed by a delete");
      }
    }
    complete = !fs::exists(root / "job/c/data");
    return problems;
  }
};

class SplitJob : public Job {
 public:
  std::string command() const override { return "split"; }
  void layOut(const fs::path& root) const override {
    Job::layOut(root);
    writeFile(root / "job/c/data/big.bin", bigBytes());
  }
  std::vector<std::string> check(const fs::path& root, bool& complete) const override {
    std::vector<std::string> problems;
    // The source and the checksum file lie in the same folder as the pieces, so they have to be
    // expected too, or compareFinal would call them strangers.
    Tree expected{{"big.bin", bigBytes()}, {"big.bin.crc", checksumFile()}};
    for (int i = 0; i < kPieces; ++i) expected[pieceName(i)] = piece(i);
    const Tree actual = snapshot(root / "job/c/data");
    // Tested on its own because compareFinal treats a missing file only as incomplete, while here
    // a lost source is a problem. The count comes first, as at() throws for a name that is not
    // there.
    if (!actual.count("big.bin") || actual.at("big.bin") != bigBytes()) problems.push_back("the source changed");
    complete = compareFinal(actual, expected, "C:\\data\\", problems);
    return problems;
  }
};

class JoinJob : public Job {
 public:
  std::string command() const override { return "join"; }
  void layOut(const fs::path& root) const override {
    Job::layOut(root);
    // Cut by the test itself, so a join is judged without relying on the program's own split.
    for (int i = 0; i < kPieces; ++i) writeFile(root / "job/c/data" / pieceName(i), piece(i));
  }
  std::vector<std::string> check(const fs::path& root, bool& complete) const override {
    std::vector<std::string> problems;
    Tree expected{{"big.bin", bigBytes()}};
    for (int i = 0; i < kPieces; ++i) expected[pieceName(i)] = piece(i);
    const Tree actual = snapshot(root / "job/c/data");
    // The pieces are the only copy of the data until the join is done, so they must survive every
    // outcome.
    for (int i = 0; i < kPieces; ++i)
      if (!actual.count(pieceName(i)) || actual.at(pieceName(i)) != piece(i)) problems.push_back(pieceName(i) + ": a piece changed");
    complete = compareFinal(actual, expected, "C:\\data\\", problems);
    return problems;
  }
};

class LzhAddJob : public TreeJob {
 public:
  std::string command() const override { return "lzh-add"; }
  std::vector<std::string> check(const fs::path& root, bool& complete) const override {
    std::vector<std::string> problems;
    expectSame(snapshot(root / "job/c/data"), sourceTree(), "the source", problems);
    const fs::path archive = root / "job/d/bak/data.lzh";
    // The scratch folder lies beside job/, so extracting there does not disturb the folders being
    // judged.
    complete = fs::exists(archive) && archiveIsWhole(archive, root / "scratch");
    // No archive at all is acceptable after a fault, but one under its final name must be whole.
    if (fs::exists(archive) && !complete) problems.push_back("D:\\bak\\data.lzh: half-written under its final name");
    for (const auto& [name, bytes] : snapshot(root / "job/d/bak"))
      if (!isTemporary(name) && name != "data.lzh") problems.push_back(name + ": a file that should not be there");
    return problems;
  }
};

class BackupJob : public TreeJob {
 public:
  std::string command() const override { return "backup"; }
  std::vector<std::string> check(const fs::path& root, bool& complete) const override {
    std::vector<std::string> problems;
    expectSame(snapshot(root / "job/c/data"), sourceTree(), "the source", problems);
    const fs::path volume = root / "job/a/lhtemp.lzh";
    complete = fs::exists(volume) && archiveIsWhole(volume, root / "scratch");
    if (fs::exists(volume) && !complete) problems.push_back("A:\\lhtemp.lzh: half-written under its final name");
    // Names here are relative to job/a and hold no "prog/", so isTemporary does not take
    // lhtemp.lzh for a work file; as the wanted result it is exempted by name.
    for (const auto& [name, bytes] : snapshot(root / "job/a"))
      if (!isTemporary(name) && name != "lhtemp.lzh") problems.push_back("A:\\" + name + ": a file that should not be there");
    return problems;
  }
};

// The LZH archive of the job's tree, made once by our own compressor.
std::string lzhOfTree() {
  static std::once_flag once;
  static std::string bytes;
  // Made at the first request and kept, so that later layouts and checks get the same bytes
  // without another run.
  std::call_once(once, [] {
    // mkdtemp writes the chosen name into this array, so it cannot be a string literal.
    char pattern[] = "/tmp/kavrel-lzh-seed-XXXXXX";
    const fs::path root = ::mkdtemp(pattern);
    const LzhAddJob add;
    add.layOut(root);
    // An empty Injection leaves the fault library out. If the run makes no archive, bytes stays
    // empty and ExtractJob::check reports that.
    runJob("lzh-add", root, {});
    bytes = readFile(root / "job/d/bak/data.lzh");
    fs::remove_all(root);
  });
  return bytes;
}

std::string zipOfTree() {
  static std::once_flag once;
  static std::string bytes;
  std::call_once(once, [] {
    char pattern[] = "/tmp/kavrel-zip-seed-XXXXXX";
    const fs::path root = ::mkdtemp(pattern);
    layTree(root / "data", sourceTree());
    // Packed from inside the folder, so the entries are named a.txt and not data/a.txt, and unpack
    // to the shape of sourceTree().
    const std::string command = "cd '" + root.string() + "/data' && zip -q -r ../data.zip . >/dev/null 2>&1";
    // If the zip tool is missing or fails, the result stays empty.
    if (std::system(command.c_str()) == 0) bytes = readFile(root / "data.zip");
    fs::remove_all(root);
  });
  return bytes;
}

class ExtractJob : public Job {
 public:
  explicit ExtractJob(bool zip) : zip_(zip) {}
  std::string command() const override { return zip_ ? "zip-extract" : "lzh-extract"; }
  std::string archive() const { return zip_ ? zipOfTree() : lzhOfTree(); }
  std::string archiveName() const { return zip_ ? "data.zip" : "data.lzh"; }
  void layOut(const fs::path& root) const override {
    Job::layOut(root);
    writeFile(root / "job/c/packed" / archiveName(), archive());
  }
  std::vector<std::string> check(const fs::path& root, bool& complete) const override {
    std::vector<std::string> problems;
    // Reported separately, so that a failure to prepare the archive is not mistaken for a fault in
    // extracting.
    if (archive().empty()) problems.push_back("no archive to extract was made");
    if (snapshot(root / "job/c/packed") != Tree{{archiveName(), archive()}}) problems.push_back("the archive changed");
    complete = compareFinal(snapshot(root / "job/d/bak/data"), sourceTree(), "D:\\bak\\data\\", problems);
    return problems;
  }

 private:
  bool zip_;
};

// Each row is section/key and the new value, which must match what fault_job saves for
// settings-save. Keys of one section stand together, because layOut starts a new section header
// whenever the section changes.
const char* const kPlainKeys[][2] = {{"App/txtEdt", "C:\\new\\editor.exe"}, {"App/picEdt", "C:\\new\\paint.exe"},
                                     {"App/binEdt", "C:\\new\\hex.exe"},    {"Browser/name", "C:\\new\\browser.exe"},
                                     {"URL/name", "http://127.0.0.1/new"},  {"FTP/server", "127.0.0.1:2121"},
                                     {"FTP/user", "newuser"},               {"FTP/remotedir", "/new"}};

class SettingsJob : public Job {
 public:
  std::string command() const override { return "settings-save"; }
  fs::path faultRoot(const fs::path& root) const override { return root / "home"; }
  // The file as a user's editor would leave it; read back by the store.
  void layOut(const fs::path& root) const override {
    Job::layOut(root);
    // Replaces the settings file that Job::layOut wrote. The check box starts at 1 and the job
    // sets it to 0, so the change can be seen.
    std::string text = "[Drives]\nC=" + (root / "job/c").string() + "\n[chkCpy]\nvalue=1\n";
    std::string section;
    for (const auto& key : kPlainKeys) {
      const std::string name = key[0];
      const std::string part = name.substr(0, name.find('/'));
      // The assignment inside the text remembers the section just opened. "App/txtEdt" gives
      // "[App]" and "txtEdt=old", while "App/picEdt" after it adds only its own line.
      if (part != section) text += "[" + (section = part) + "]\n";
      text += name.substr(name.find('/') + 1) + "=old\n";
    }
    writeFile(iniPath(root).toStdString(), text);
  }
  std::vector<std::string> check(const fs::path& root, bool& complete) const override {
    std::vector<std::string> problems;
    if (!fs::exists(iniPath(root).toStdString())) problems.push_back("the settings file was lost");
    const SettingsStore store(iniPath(root));
    const auto value = [&store](const std::string& name) {
      const QString key = QString::fromStdString(name);
      return store.read(key.section(QLatin1Char('/'), 0, 0), key.section(QLatin1Char('/'), 1), QString());
    };
    // The job does not touch the drive map, so losing it means the file was rewritten without its
    // other content.
    if (value("Drives/C").isEmpty()) problems.push_back("the [Drives] section was lost");
    // fault_job saves this value after the other settings, and only if they were saved without
    // error.
    complete = value("chkCpy/value") == QStringLiteral("0");
    for (const auto& key : kPlainKeys) {
      const QString value = store.read(QString::fromLatin1(key[0]).section(QLatin1Char('/'), 0, 0),
                                       QString::fromLatin1(key[0]).section(QLatin1Char('/'), 1), QString());
      // A stopped save may leave some keys old and others new; what must not appear is an empty or
      // cut value. One old key is enough to make the save incomplete.
      if (value != QStringLiteral("old") && value != QString::fromLatin1(key[1]))
        problems.push_back(std::string(key[0]) + ": neither the old nor the new value");
      if (value != QString::fromLatin1(key[1])) complete = false;
    }
    return problems;
  }

 private:
  static QString iniPath(const fs::path& root) {
    return QString::fromStdString((root / "home/.config/Kavrel/Kavrel.ini").string());
  }
};

}  // namespace

Tree snapshot(const fs::path& folder) {
  Tree tree;
  std::error_code error;
  // A folder that does not exist gives an empty tree, so a check can ask for a destination the job
  // never reached.
  if (!fs::is_directory(folder, error)) return tree;
  for (auto it = fs::recursive_directory_iterator(folder, error); it != fs::recursive_directory_iterator(); ++it) {
    const std::string name = fs::relative(it->path(), folder).string();
    if (it->is_directory()) tree[name + "/"] = "";
    else tree[name] = readFile(it->path());
  }
  return tree;
}

bool isTemporary(const std::string& relativePath) {
  // Only the last part of the path is searched for the markers: "sub/a.txt.kvtmp-1" is temporary.
  // ".kvren-" counts only at the start of the name, and lhtemp.lzh only when the path given
  // contains "prog/".
  const std::string name = fs::path(relativePath).filename().string();
  return name.find(".kvtmp-") != std::string::npos || name.rfind(".kvren-", 0) == 0 ||
         (name == "lhtemp.lzh" && relativePath.find("prog/") != std::string::npos);
}

std::vector<std::string> temporariesIn(const Tree& tree) {
  std::vector<std::string> out;
  for (const auto& [name, bytes] : tree)
    if (isTemporary(name)) out.push_back(name);
  return out;
}

void writeFile(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  // Binary mode writes the CR LF pairs of the test data as they are, and an existing file is
  // replaced.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

std::string readFile(const fs::path& path) {
  // A missing file reads as empty text, so callers that must tell the two apart test fs::exists
  // first.
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void Job::layOut(const fs::path& root) const {
  // job/c/prog is the program folder that fault_job hands to its session, and job/d/bak the
  // destination it uses.
  for (const char* folder : {"job/c/prog", "job/d/bak", "job/a", "home/.config/Kavrel"}) fs::create_directories(root / folder);
  // create_symlink throws if the link already exists, so each run needs a fresh root.
  for (const char* library : {"libunlha32.so", "libunzip32.so"})
    fs::create_symlink(kBin + "/" + library, root / "job/c/prog" / library);
  writeFile(root / "home/.config/Kavrel/Kavrel.ini", "[Drives]\nC=" + (root / "job/c").string() + "\nD=" +
                                                        (root / "job/d").string() + "\nA=" + (root / "job/a").string() + "\n");
}

RunResult runJob(const std::string& command, const fs::path& root, const Injection& injection) {
  const fs::path outputFile = root / "run.out";
  const pid_t pid = ::fork();
  if (pid == 0) {
    // Runs in the child only, so the test process keeps its own environment. An empty value
    // removes the variable, so that none is inherited from the test's surroundings.
    const auto set = [](const char* name, const std::string& value) {
      if (!value.empty()) ::setenv(name, value.c_str(), 1);
      else ::unsetenv(name);
    };
    set("KAVREL_FAULT_ROOT", injection.faultRoot);
    set("KAVREL_FAULT_OP", injection.op);
    set("KAVREL_FAULT_AT", injection.at > 0 ? std::to_string(injection.at) : "");
    set("KAVREL_FAULT_ERRNO", injection.errnoName);
    set("KAVREL_FAULT_KILL_AT", injection.killAt > 0 ? std::to_string(injection.killAt) : "");
    set("KAVREL_FAULT_COUNTS", injection.countsFile);
    set("KAVREL_FAULT_DURABLE_BEFORE", injection.durableBefore);
    set("KAVREL_FAULT_DURABILITY_LOG", injection.durabilityLog);
    set("KAVREL_FAULT_IGNORE", injection.ignoredSuffix);
    // LD_PRELOAD is set after the fork, so it acts on the program started below and not on the
    // test process.
    if (!injection.faultRoot.empty()) {
      ::setenv("LD_PRELOAD", (kBin + "/libkavrel_fault_fs.so").c_str(), 1);
      // A sanitized program wants its runtime first; ours comes right after.
      const char* asan = std::getenv("ASAN_OPTIONS");
      ::setenv("ASAN_OPTIONS", (std::string(asan ? asan : "") + ":verify_asan_link_order=0").c_str(), 1);
    }
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // The copies on 1 and 2 made by dup2 do not inherit close-on-exec, so the program's output
    // still reaches the file while the extra descriptor is closed.
    const int out = ::open(outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ::dup2(out, 1);
    ::dup2(out, 2);
    ::alarm(120);  // a hung job ends, and fails its test
    // The alarm set above stays pending across exec. If the program cannot be started, the child
    // ends with code 127, without running the test process's exit handlers.
    const std::string program = kBin + "/fault_job";
    ::execl(program.c_str(), program.c_str(), command.c_str(), root.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  RunResult result;
  int status = 0;
  ::waitpid(pid, &status, 0);
  result.exited = WIFEXITED(status);
  result.exitCode = result.exited ? WEXITSTATUS(status) : -1;
  // SIGKILL is how a planned kill ends. A crash or the alarm also ends by a signal, but shows only
  // in signal, with killed false.
  result.killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
  result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  result.output = readFile(outputFile);
  // A run stopped before its last line has no verdict, so false here does not mean that success
  // was reported.
  result.reportedFailure = result.output.find("REPORTED failure") != std::string::npos;
  fs::remove(outputFile);
  return result;
}

std::map<std::string, long> countSteps(const std::string& command, const fs::path& root, const fs::path& faultRoot) {
  Injection counting;
  counting.faultRoot = faultRoot.string();
  // Must be the same suffix as in the later fault runs, or the call numbers would not match.
  counting.ignoredSuffix = jobNamed(command).ignoredSuffix();
  counting.countsFile = (root / "counts.txt").string();
  // Nothing is set to fail, so the job runs to its end and uses up the layout; a following run
  // needs a new one.
  runJob(command, root, counting);
  return countsIn(root / "counts.txt");
}

std::map<std::string, long> countsIn(const fs::path& file) {
  std::map<std::string, long> counts;
  // A killed run writes no counts, and the map is then empty.
  if (!fs::exists(file)) return counts;
  std::istringstream in(readFile(file));
  std::string name;
  long n = 0;
  while (in >> name >> n) counts[name] = n;
  // Removed once read, so a later run that writes none cannot be credited with old numbers.
  fs::remove(file);
  return counts;
}

const std::vector<const Job*>& allJobs() {
  // Static objects, so the pointers handed out stay valid. Creating them is cheap, as an
  // ExtractJob makes its archive only when it is asked for.
  static const CopyJob copy;
  static const MoveJob move;
  static const DeleteJob remove;
  static const SplitJob split;
  static const JoinJob join;
  static const LzhAddJob add;
  static const ExtractJob lzh(false);
  static const ExtractJob zip(true);
  static const BackupJob backup;
  static const SettingsJob settings;
  static const std::vector<const Job*> jobs = {&copy, &move, &remove, &split, &join, &add, &lzh, &zip, &backup, &settings};
  return jobs;
}

const Job& jobNamed(const std::string& command) {
  for (const Job* job : allJobs())
    if (job->command() == command) return *job;
  // An unknown name is a mistake in the test itself, and there is no job to return a reference to.
  std::abort();
}

}  // namespace kavrel::fault
