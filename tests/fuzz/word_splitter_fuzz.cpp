// The launchers' Windows word splitter on arbitrary command lines.
#include "platform/program_start.h"

#include <QString>
#include <QStringList>

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QString line = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
  const QStringList words = kavrel::splitWindowsCommandLine(line);
  // Words come only from the line's characters: never more text than it had.
  qsizetype total = 0;
  for (const QString& word : words) total += word.size();
  if (total > line.size()) std::abort();
  return 0;
}
