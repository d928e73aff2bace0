// unzip32_watch.cpp: UnZipSetWatch, the second entry of libunzip32.so.
#include "archive/lib/include/archiver_watch.h"
#include "archive/lib/call_watch.h"

extern "C" int32_t UnZipSetWatch(const ArchiverWatch* watch) {
  kavrel::arc::callWatch.set(watch);
  return 0;
}
