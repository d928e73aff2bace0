// fake_archiver.cpp: a stand-in for libunlha32.so / libunzip32.so that the
// archive tests load through the real loader, to see exactly which command
// line a command hands over. Built once per entry (FAKE_ENTRY).
//
// Environment, read at each call:
//  KAVREL_FAKE_RECORD        file to which "<entry>\t<command line>\n" is appended
//  KAVREL_FAKE_RESULT        the entry's result (default 0)
//  KAVREL_FAKE_ANSWER        the report (default "fake <entry> report\n<line>\n")
//  KAVREL_FAKE_ARCHIVE_SIZE  for "a": writes an archive of that many bytes
//                            (a fixed pattern) at the first quoted path
//  KAVREL_FAKE_KEEP          for "x": copies the archive at the first quoted
//                            path to this host path, for the test to compare
#include "platform/drive_map.h"

#include <QFile>
#include <QString>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

#define KAVREL_STR2(x) #x
#define KAVREL_STR(x) KAVREL_STR2(x)
const char* const kEntry = KAVREL_STR(FAKE_ENTRY);

QString firstQuoted(const std::string& line) {
  const size_t open = line.find('"');
  if (open == std::string::npos) return {};
  const size_t close = line.find('"', open + 1);
  if (close == std::string::npos) return {};
  return QString::fromStdString(line.substr(open + 1, close - open - 1));
}

QString hostOf(const QString& windowsPath) {
  auto host = kavrel::DriveMap::fromUserSettings().toHost(windowsPath);
  return host.ok() ? host.value() : QString();
}

int32_t run(const char* cmdLine, char* ansBuf, uint32_t size) {
  const std::string line = cmdLine ? cmdLine : "";
  if (const char* record = std::getenv("KAVREL_FAKE_RECORD")) {
    QFile file(QString::fromLocal8Bit(record));
    if (file.open(QIODevice::Append)) file.write((std::string(kEntry) + "\t" + line + "\n").c_str());
  }
  if (line.rfind("a ", 0) == 0) {
    if (const char* sizeText = std::getenv("KAVREL_FAKE_ARCHIVE_SIZE")) {
      const long long length = std::atoll(sizeText);
      QByteArray bytes(static_cast<qsizetype>(length), '\0');
      for (long long i = 0; i < length; ++i) bytes[i] = static_cast<char>((i * 31 + i / 997) & 0xFF);
      QFile file(hostOf(firstQuoted(line)));
      if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) file.write(bytes);
    }
  }
  if (line.rfind("x ", 0) == 0) {
    if (const char* keep = std::getenv("KAVREL_FAKE_KEEP")) {
      QFile::remove(QString::fromLocal8Bit(keep));
      QFile::copy(hostOf(firstQuoted(line)), QString::fromLocal8Bit(keep));
    }
  }
  std::string answer = std::string("fake ") + kEntry + " report\n" + line + "\n";
  if (const char* given = std::getenv("KAVREL_FAKE_ANSWER")) answer = given;
  if (size > 0) {
    const size_t n = std::min<size_t>(answer.size(), size - 1);
    std::memcpy(ansBuf, answer.data(), n);
    ansBuf[n] = '\0';
  }
  const char* result = std::getenv("KAVREL_FAKE_RESULT");
  return result ? std::atoi(result) : 0;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int32_t FAKE_ENTRY(uint32_t, const char* cmdLine, char* ansBuf,
                                                                      uint32_t size) {
  return run(cmdLine, ansBuf, size);
}
