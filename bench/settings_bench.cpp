// settings_bench: one keystroke in the destination box over a 19.5 MB
// settings file (the value saved at once), through our store and through
// QSettings (how it was stored before), beside the floor of copying the same
// file once and syncing it. Also the start-up read of the file.
// Usage: settings_bench [megabytes]   (default 19.5)
#include "core/settings.h"

#include <QCoreApplication>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

double medianMs(int runs, const std::function<void()>& work) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    const auto start = Clock::now();
    work();
    times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const double megabytes = argc > 1 ? std::atof(argv[1]) : 19.5;
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("Kavrel.ini"));
  QByteArray text = "[dstDir]\npath=c:\\tmp\n[Notes]\n";
  for (int i = 0; text.size() < qsizetype(megabytes * 1024 * 1024); ++i)
    text += "note" + QByteArray::number(i) + "=a hand-written line of some length, kept as it is\n";
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size()) return 1;
  file.close();

  std::printf("settings file: %.1f MB\n", double(text.size()) / (1024 * 1024));
  // The start-up: the file read, then the twelve keys.
  const double load = medianMs(5, [&] {
    kavrel::SettingsStore store(path);
    (void)store.loadAppSettings();
    (void)store.read(QStringLiteral("dstDir"), QStringLiteral("path"));
    (void)store.readCheck(QStringLiteral("chkMkFol"));
    (void)store.readCheck(QStringLiteral("chkCpy"));
  });
  kavrel::SettingsStore store(path);
  int n = 0;
  const double ours = medianMs(9, [&] {
    (void)store.save(QStringLiteral("dstDir"), QStringLiteral("path"), QStringLiteral("c:\\tmp%1").arg(n++));
  });
  QSettings settings(path, QSettings::IniFormat);
  const double before = medianMs(5, [&] {
    settings.setValue(QStringLiteral("dstDir/path"), QStringLiteral("c:\\\\tmp%1").arg(n++));
    settings.sync();
  });
  const QString copy = dir.filePath(QStringLiteral("copy.ini"));
  const double floor = medianMs(9, [&] {
    QFile::remove(copy);
    QFile::copy(path, copy);
    const int fd = ::open(QFile::encodeName(copy).constData(), O_RDONLY);
    ::fsync(fd);
    ::close(fd);
  });
  std::printf("start-up read (file and twelve keys): %7.1f ms\n", load);
  std::printf("keystroke save, our store:           %8.1f ms\n", ours);
  std::printf("keystroke save, QSettings (before):  %8.1f ms\n", before);
  std::printf("floor: copy the file once and fsync: %8.1f ms\n", floor);
  return 0;
}
