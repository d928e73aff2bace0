/* unzip32_password.h: the entries of libunzip32.so for ZIP archives with
 * encrypted members, beside UnZip (unzip32.h).
 *
 * UnZipEncryptedCount gives the number of encrypted members of the archive
 * at a Windows path (UTF-8), or -1 when it cannot be read as a ZIP archive.
 * UnZipPassword runs a command line as UnZip does, with password (UTF-8,
 * NUL-terminated) for the encrypted members; NULL or "" is no password. The
 * password is not kept after the call and never written to the report.
 */
#ifndef KAVREL_UNZIP32_PASSWORD_H
#define KAVREL_UNZIP32_PASSWORD_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

__attribute__((visibility("default"))) int32_t UnZipEncryptedCount(const char* archivePath);
__attribute__((visibility("default"))) int32_t UnZipPassword(uint32_t hwnd, const char* cmdLine, const char* password,
                                                             char* ansBuf, uint32_t size);

typedef int32_t (*UnZipEncryptedCountEntry)(const char* archivePath);
typedef int32_t (*UnZipPasswordEntry)(uint32_t hwnd, const char* cmdLine, const char* password, char* ansBuf,
                                      uint32_t size);

#ifdef __cplusplus
}
#endif

#endif
