/* unlha32.h: the public entry of libunlha32.so, the LZH archiver library.
 *
 * Unlha runs one command line ("a", "x" or "l", see command_line.h for the
 * grammar) and writes a report of UTF-8 lines into ansBuf, always
 * NUL-terminated when size > 0, cut at a character boundary and never past
 * size bytes. hwnd is the caller's window handle (unused). The result is 0
 * for success and non-zero for failure. The call is synchronous and never
 * lets an exception escape. Plain C, so any caller can load it with dlopen.
 */
#ifndef KAVREL_UNLHA32_H
#define KAVREL_UNLHA32_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

__attribute__((visibility("default"))) int32_t Unlha(uint32_t hwnd, const char* cmdLine, char* ansBuf,
                                                     uint32_t size);

typedef int32_t (*UnlhaEntry)(uint32_t hwnd, const char* cmdLine, char* ansBuf, uint32_t size);

#ifdef __cplusplus
}
#endif

#endif
