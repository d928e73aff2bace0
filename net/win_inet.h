// win_inet.h: winInet, our WinInet-shaped FTP client over libcurl.
//
// The four calls the FTP upload makes, with the arguments and result meanings
// of the Windows functions of the same names: synchronous, texts as
// NUL-terminated bytes of the local encoding (UTF-8 here), handles opaque
// and 0 when not open, a last-error code per thread after a failed call.
//
//  - InternetOpenA gives the Internet handle (the session). Access type
//    PRECONFIG takes the system's configured proxy settings (the proxy
//    variables of the environment).
//  - InternetConnectA connects to an FTP server and logs in before it
//    returns: the connection handle exists only once the login has been
//    accepted. The server may be "host:port" (also "[v6address]:port"),
//    which then overrides the port argument; port 0 means 21. An empty user
//    name logs in anonymously. Without INTERNET_FLAG_PASSIVE data
//    connections are made in active mode.
//  - FtpPutFileA stores a local file (a host path) under a remote path, in
//    binary. The remote path is sent as it is: relative to the folder the
//    login put us in, or absolute when it starts with "/". Every transfer of
//    a connection handle reuses its one control connection. Names holding
//    CR or LF are refused (they could carry FTP commands) and so is a local
//    file that cannot be opened; the server is not asked in either case.
//  - InternetCloseHandle closes a connection (logging out) or an Internet
//    handle (closing its connections too).
// The password is kept in memory only, for the login; it is never logged,
// reported or passed to another process.
#pragma once

#include <cstdint>

namespace kavrel::winInet {

using HINTERNET = void*;
using DWORD = uint32_t;
using BOOL = int;
using INTERNET_PORT = uint16_t;
using DWORD_PTR = uintptr_t;

constexpr DWORD INTERNET_OPEN_TYPE_PRECONFIG = 0;
constexpr DWORD INTERNET_OPEN_TYPE_DIRECT = 1;
constexpr DWORD INTERNET_SERVICE_FTP = 1;
constexpr INTERNET_PORT INTERNET_DEFAULT_FTP_PORT = 21;
constexpr DWORD FTP_TRANSFER_TYPE_ASCII = 1;
constexpr DWORD FTP_TRANSFER_TYPE_BINARY = 2;
constexpr DWORD INTERNET_FLAG_PASSIVE = 0x08000000;

// Last-error codes, numbered as the platform numbers them.
constexpr DWORD ERROR_SUCCESS = 0;
constexpr DWORD ERROR_FILE_NOT_FOUND = 2;
constexpr DWORD ERROR_ACCESS_DENIED = 5;
constexpr DWORD ERROR_INVALID_HANDLE = 6;
constexpr DWORD ERROR_NOT_ENOUGH_MEMORY = 8;
constexpr DWORD ERROR_INVALID_PARAMETER = 87;
constexpr DWORD ERROR_INTERNET_TIMEOUT = 12002;
constexpr DWORD ERROR_INTERNET_INTERNAL_ERROR = 12004;
constexpr DWORD ERROR_INTERNET_INVALID_URL = 12005;
constexpr DWORD ERROR_INTERNET_NAME_NOT_RESOLVED = 12007;
constexpr DWORD ERROR_INTERNET_INCORRECT_PASSWORD = 12014;
constexpr DWORD ERROR_INTERNET_CANNOT_CONNECT = 12029;
constexpr DWORD ERROR_INTERNET_CONNECTION_ABORTED = 12030;
constexpr DWORD ERROR_INTERNET_EXTENDED_ERROR = 12003;

HINTERNET InternetOpenA(const char* agent, DWORD accessType, const char* proxy, const char* proxyBypass,
                        DWORD flags);
HINTERNET InternetConnectA(HINTERNET internet, const char* serverName, INTERNET_PORT serverPort,
                           const char* userName, const char* password, DWORD service, DWORD flags,
                           DWORD_PTR context);
BOOL FtpPutFileA(HINTERNET connection, const char* localFile, const char* newRemoteFile, DWORD flags,
                 DWORD_PTR context);
BOOL InternetCloseHandle(HINTERNET handle);

// The last-error code of this thread's latest failed call.
DWORD GetLastError();

}  // namespace kavrel::winInet
