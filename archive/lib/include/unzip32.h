/* unzip32.h: the public entry of libunzip32.so, the ZIP archiver library.
 *
 * UnZip runs one command line ("-xs" extract or "-l" list, see
 * command_line.h) and writes a report of UTF-8 lines into ansBuf, always
 * NUL-terminated when size > 0, cut at a character boundary and never past
 * size bytes. hwnd is the caller's window handle (unused). The result is 0
 * for success and non-zero for failure. The call is synchronous and never
 * lets an exception escape. Plain C, so any caller can load it with dlopen.
 */
#ifndef KAVREL_UNZIP32_H
#define KAVREL_UNZIP32_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

__attribute__((visibility("default"))) int32_t UnZip(uint32_t hwnd, const char* cmdLine, char* ansBuf,
                                                     uint32_t size);

typedef int32_t (*UnZipEntry)(uint32_t hwnd, const char* cmdLine, char* ansBuf, uint32_t size);

#ifdef __cplusplus
}
#endif

#endif
