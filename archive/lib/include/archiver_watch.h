/* archiver_watch.h: the second entry of each archiver library, beside its
 * command entry: a caller that runs the command entry on a worker thread
 * hands over a cancel flag and a progress callback here, so that the
 * command entries keep their four arguments.
 *
 * UnlhaSetWatch (libunlha32.so) and UnZipSetWatch (libunzip32.so) set the
 * watch for the later calls of the library's command entry made on the
 * calling thread; NULL removes it. The watch is copied; the flag it points
 * to must live until the watch is removed. A non-zero flag stops the call
 * at its next member, or inside a big member between two pieces: a member
 * in progress is dropped with its temporary file, an archive being created
 * is not created, one being updated stays as it was; the call then reports
 * "canceled" and returns non-zero. progress (may be NULL) is called on the
 * calling thread, now and then: the current member (UTF-8), members and
 * bytes done so far and their totals (UINT64_MAX while not known).
 * Both entries return 0.
 */
#ifndef KAVREL_ARCHIVER_WATCH_H
#define KAVREL_ARCHIVER_WATCH_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef void (*ArchiverProgress)(void* context, const char* member, uint64_t membersDone, uint64_t membersTotal,
                                 uint64_t bytesDone, uint64_t bytesTotal);

typedef struct ArchiverWatch {
  const int32_t* cancel; /* read atomically; non-zero = stop */
  ArchiverProgress progress;
  void* context;
} ArchiverWatch;

__attribute__((visibility("default"))) int32_t UnlhaSetWatch(const ArchiverWatch* watch);
__attribute__((visibility("default"))) int32_t UnZipSetWatch(const ArchiverWatch* watch);

typedef int32_t (*ArchiverSetWatch)(const ArchiverWatch* watch);

#ifdef __cplusplus
}
#endif

#endif
