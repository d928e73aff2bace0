// backup_bench: the floppy volume writer (cpyToFd) and gatherer (cncFd) on
// an archive of N MB, side by side with `split -b 1433600` (plain and with
// an fsync of each piece, as cpyToFd does) and `cat`. The user's disk swaps
// are renames of the volume out of (or into) A:'s folder at each prompt.
// Usage: backup_bench [MB]   (default 64)
#include "archive/mnu_bup.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sys/resource.h>

using namespace kavrel;

namespace {

class BenchWindow : public WindowState {
 public:
  QString currentFolder() const override { return QStringLiteral("C:\\"); }
  QStringList selectedFileNames() const override { return {}; }
  QString dstDirText() const override { return QStringLiteral("C:\\"); }
  QString cmpFilText() const override { return {}; }
  bool mkFolChecked() const override { return false; }
  bool cpyChecked() const override { return false; }
};

// Answers OK; at each numbered disk prompt the disk is swapped.
class BenchDialogs : public Dialogs {
 public:
  // aFolder and shelf are host folders; reply is the text returned for every prompt. main sets
  // them before the phase that needs them.
  QString aFolder, shelf, reply;
  bool restoring = false;
  int disk = 0;
  Answer message(const QString& text, Buttons) override {
    // The swap is finished before OK is returned, so the caller goes on with the new disk in
    // place.
    if (text.contains(QStringLiteral("枚目"))) swap();
    return Answer::Ok;
  }
  QString prompt(const QString&, const QString&, const QString&) override { return reply; }
  QString chooseFolder(const QString&, const QString&) override { return {}; }
  void setBusy(bool) override {}
  [[noreturn]] void endSystem() override { std::exit(1); }
  // The disk in A: goes back on the shelf.
  void takeOut() {
    // entryList returns a finished list, so renaming files out of the folder does not disturb the
    // loop.
    for (const QString& name : QDir(aFolder).entryList(QDir::Files))
      QFile::rename(aFolder + "/" + name, shelf + "/" + name);
  }

 private:
  void swap() {
    takeOut();
    if (restoring) {
      // The number is padded to three digits: disk 0 brings back lhtemp.lzh.000, and disk 7 would
      // bring lhtemp.lzh.007.
      const QString name = QStringLiteral("lhtemp.lzh.%1").arg(disk, 3, 10, QLatin1Char('0'));
      QFile::rename(shelf + "/" + name, aFolder + "/" + name);
    }
    // Counts while writing as well, though only restoring reads it; main therefore sets it back to
    // 0 between the phases.
    ++disk;
  }
};

double seconds(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The time includes starting the shell. A failed command is reported on stderr, but its time is
// still returned.
double timeShell(const QString& command) {
  const auto start = std::chrono::steady_clock::now();
  if (std::system(command.toLocal8Bit().constData()) != 0) std::fprintf(stderr, "failed: %s\n", qPrintable(command));
  return seconds(start);
}

}  // namespace

int main(int argc, char** argv) {
  const qint64 megabytes = argc > 1 ? std::atoll(argv[1]) : 64;
  QTemporaryDir root;
  const QString c = root.path() + "/C", a = root.path() + "/A", shelf = root.path() + "/shelf";
  for (const QString& folder : {c + "/prog", a, shelf, root.path() + "/peer"}) QDir().mkpath(folder);

  // The default 64 MB is 67,108,864 bytes, which split cuts into 47 pieces: 46 full ones of
  // 1,433,600 bytes and a last one of 1,163,264.
  QByteArray data(megabytes * 1024 * 1024, '\0');
  auto* words = reinterpret_cast<quint32*>(data.data());
  // The fixed seed gives the same bytes on every run. The size is a multiple of 4, so whole words
  // fill it completely.
  QRandomGenerator(1).fillRange(words, data.size() / 4);
  QFile archive(c + "/prog/lhtemp.lzh");
  archive.open(QIODevice::WriteOnly);
  archive.write(data);
  archive.close();
  data.clear();

  BenchWindow window;
  BenchDialogs dialogs;
  dialogs.aFolder = a;
  dialogs.shelf = shelf;
  TextLog pane;
  OperationLog log(pane);
  AppSettings appSet;
  // C:\prog\lhtemp.lzh now names the host file written above, and A: is the folder that the
  // dialogs empty and fill.
  FileSystem fs(DriveMap(DriveMap::Table{{QLatin1Char('A'), a}, {QLatin1Char('C'), c}}));
  SelectionTable selection;
  QString selDir;
  Session session{window, dialogs, log, appSet, fs, selection, selDir, c + "/prog"};

  auto start = std::chrono::steady_clock::now();
  const int volumes = cpyToFd(session, QStringLiteral("C:\\prog\\lhtemp.lzh"));
  const double writeTime = seconds(start);
  // No further prompt comes after the last volume, so it is shelved here, outside the timing; the
  // restore looks for every volume on the shelf.
  dialogs.takeOut();

  const QString file = c + "/prog/lhtemp.lzh";
  // Numeric suffixes of fixed width make the shell's name order the piece order, which cat p.*
  // relies on later.
  const double splitTime = timeShell("cd " + root.path() + "/peer && split -b 1433600 -a 3 -d " + file + " p.");
  // The first set of pieces is removed within the timed command, and the new set stays for cat.
  // The single quotes leave $FILE for split to supply to each dd.
  const double splitSyncTime = timeShell("cd " + root.path() + "/peer && rm -f p.* && split -b 1433600 -a 3 -d --filter='dd of=$FILE conv=fsync status=none' " + file + " p.");

  // Both split runs have read the archive by now. Removing it means that the file compared below
  // must come from cncFd, which gathers to the same path.
  QFile::remove(file);
  dialogs.restoring = true;
  dialogs.disk = 0;
  dialogs.reply = QString::number(volumes);
  start = std::chrono::steady_clock::now();
  const int gathered = cncFd(session, QStringLiteral("lhtemp.lzh"), QStringLiteral("C:\\prog\\"));
  const double gatherTime = seconds(start);
  // The sync of joined matches the single fsync at the end of cncFd, so both times include
  // reaching the disk.
  const double catTime = timeShell("cd " + root.path() + "/peer && cat p.* > joined && sync joined");

  QFile ours(file), theirs(root.path() + "/peer/joined");
  ours.open(QIODevice::ReadOnly);
  theirs.open(QIODevice::ReadOnly);
  // The original is gone, so the reference is the file cat joined from split's pieces.
  const bool same = ours.readAll() == theirs.readAll();

  struct rusage usage {};
  // RUSAGE_SELF leaves out the shell commands' memory. Linux gives ru_maxrss in kilobytes, hence
  // the division by 1024 for MB.
  getrusage(RUSAGE_SELF, &usage);
  std::printf("archive %lld MB, %d volumes, gathered %s\n", static_cast<long long>(megabytes), volumes,
              gathered == 1 && same ? "byte for byte" : "WRONG");
  std::printf("cpyToFd (fsync per volume)   %.3f s\n", writeTime);
  std::printf("split -b 1433600             %.3f s\n", splitTime);
  std::printf("split -b 1433600 + fsync     %.3f s\n", splitSyncTime);
  std::printf("cncFd (one fsync at the end) %.3f s\n", gatherTime);
  std::printf("cat + sync                   %.3f s\n", catTime);
  std::printf("peak memory of kavrel        %.1f MB\n", usage.ru_maxrss / 1024.0);
  return volumes > 0 && gathered == 1 && same ? 0 : 1;
}
