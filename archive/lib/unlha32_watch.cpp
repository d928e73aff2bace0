// unlha32_watch.cpp: UnlhaSetWatch, the second entry of libunlha32.so.
#include "archive/lib/include/archiver_watch.h"
#include "archive/lib/call_watch.h"

extern "C" int32_t UnlhaSetWatch(const ArchiverWatch* watch) {
  kavrel::arc::callWatch.set(watch);
  return 0;
}
