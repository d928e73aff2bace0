// The settings store reading an INI file of arbitrary bytes through its
// public API: every key the program reads, the check boxes, the nine
// application settings (the sealed password included), and the drive map's [Drives].
#include "core/settings.h"
#include "platform/drive_map.h"
#include "tests/fuzz/fuzz_home.h"

#include <QString>

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  kavrel::fuzz::fuzzRoot();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = (kavrel::fuzz::fuzzRoot() / "values.ini").string();
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) std::abort();
  if (size > 0 && std::fwrite(data, 1, size, file) != size) std::abort();
  std::fclose(file);

  kavrel::SettingsStore store(QString::fromStdString(path));
  const kavrel::AppSettings app = store.loadAppSettings();
  // Absent keys read as their defaults.
  if (!store.read(QStringLiteral("App"), QStringLiteral("txtEdt")) && app.txtEdt != kavrel::defaults::kTxtEdt)
    std::abort();
  for (const char* section : {"chkMkFol", "chkCpy", "Drives", "General", "App"}) {
    const int check = store.readCheck(QString::fromLatin1(section), 1);
    (void)check;
    (void)store.read(QString::fromLatin1(section), QStringLiteral("value"), QString());
  }
  // The drive map reads the same file's [Drives] section its own way.
  (void)kavrel::DriveMap::fromIniFile(QString::fromStdString(path));
  for (char letter = 'A'; letter <= 'Z'; ++letter)
    (void)store.read(QStringLiteral("Drives"), QString(QLatin1Char(letter)));
  return 0;
}
