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
//    which then overrides the port argument; port 0 means 21. A scheme in
//    front chooses the protocol: none or "ftp://" is FTP protected by TLS
//    (AUTH TLS, then protected control and data channels) whenever the
//    server offers it, plain FTP otherwise; "ftps://" requires TLS (when the
//    server refuses AUTH TLS nothing more is sent: no user, no password);
//    "sftp://" is SFTP, port 22 unless the name gives one, password login.
//    An empty user name logs in anonymously (FTP). Without
//    INTERNET_FLAG_PASSIVE data connections are made in active mode; a
//    server that answers 425 (it cannot open the active data connection)
//    gets the transfer once more in passive mode, and passive mode from then
//    on. Connect, greeting and login together take at most 30 s.
//  - FtpPutFileA stores a local file (a host path) under a remote path, in
//    binary. The remote path is sent as it is, dot segments included:
//    relative to the folder the login put us in, or absolute when it starts
//    with "/". Every transfer of a connection handle reuses its one control
//    connection. Names holding CR or LF are refused (they could carry FTP
//    commands) and so is a local file that cannot be opened or is not a
//    regular file (a pipe, socket or device is not even opened); the server
//    is not asked in either case. A transfer that moves less than 1 KB in
//    60 s is abandoned.
//  - InternetCloseHandle closes a connection (logging out) or an Internet
//    handle (closing its connections too); a server that does not answer
//    the logout holds it about one second.
//  - InternetGetLastResponseInfoA gives the reason for this thread's latest
//    failed connect or transfer: the server's own reply line, or the TLS or
//    SSH layer's text, or our own words for a local refusal.
//
// Trust (our extension): TLS certificates are checked against the system's
// trust store. One the store does not vouch for (self-signed, another name)
// is accepted only when the Internet handle's PeerTrust lists its SHA-256
// fingerprint for that server; SSH host keys always need such a listing.
// Otherwise the connect fails before anything else is sent, with
// ERROR_INTERNET_INVALID_CA (nothing listed for that server yet) or
// ERROR_INTERNET_SEC_INVALID_CERT (a different one is listed), and
// GetLastUntrustedPeer says what the server showed.
// The password is kept in memory only, for the login; it is never logged,
// reported or passed to another process.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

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
constexpr DWORD ERROR_INSUFFICIENT_BUFFER = 122;
constexpr DWORD ERROR_INTERNET_TIMEOUT = 12002;
constexpr DWORD ERROR_INTERNET_INTERNAL_ERROR = 12004;
constexpr DWORD ERROR_INTERNET_INVALID_URL = 12005;
constexpr DWORD ERROR_INTERNET_NAME_NOT_RESOLVED = 12007;
constexpr DWORD ERROR_INTERNET_INCORRECT_PASSWORD = 12014;
constexpr DWORD ERROR_INTERNET_CANNOT_CONNECT = 12029;
constexpr DWORD ERROR_INTERNET_CONNECTION_ABORTED = 12030;
constexpr DWORD ERROR_INTERNET_EXTENDED_ERROR = 12003;
constexpr DWORD ERROR_INTERNET_INVALID_CA = 12045;
constexpr DWORD ERROR_INTERNET_SECURITY_CHANNEL_ERROR = 12157;
constexpr DWORD ERROR_INTERNET_SEC_INVALID_CERT = 12169;

// A server's certificate or host key as it presented itself.
struct PeerIdentity {
  bool hostKey = false;     // an SSH host key; otherwise a TLS certificate
  std::string host;         // as connected to: a name or an address
  INTERNET_PORT port = 0;
  std::string fingerprint;  // certificates "AB:CD:...", host keys "SHA256:<base64>"
  std::string key;          // host keys: "<type> <base64 of the key>"
  std::string reason;       // why the system does not vouch for it
};

// The peers the user has chosen to trust. Must outlive the Internet handle
// it is given to.
class PeerTrust {
 public:
  virtual ~PeerTrust() = default;
  // The fingerprints trusted for this peer's server and kind (empty: none).
  virtual std::vector<std::string> trustedFingerprints(const PeerIdentity& peer) = 0;
};

HINTERNET InternetOpenA(const char* agent, DWORD accessType, const char* proxy, const char* proxyBypass,
                        DWORD flags);
HINTERNET InternetConnectA(HINTERNET internet, const char* serverName, INTERNET_PORT serverPort,
                           const char* userName, const char* password, DWORD service, DWORD flags,
                           DWORD_PTR context);
BOOL FtpPutFileA(HINTERNET connection, const char* localFile, const char* newRemoteFile, DWORD flags,
                 DWORD_PTR context);
BOOL InternetCloseHandle(HINTERNET handle);
// The reason text of this thread's latest failure (see above), with the
// Windows buffer contract: *length is the buffer's size in, the text's
// length out; a buffer too small fails with ERROR_INSUFFICIENT_BUFFER and
// *length the size needed (NUL included). *error is 0.
BOOL InternetGetLastResponseInfoA(DWORD* error, char* buffer, DWORD* length);
// Our extension: the trust an Internet handle's connections consult.
BOOL InternetSetPeerTrust(HINTERNET internet, PeerTrust* trust);
// The peer of this thread's latest connect that failed on trust.
PeerIdentity GetLastUntrustedPeer();

// The last-error code of this thread's latest failed call.
DWORD GetLastError();

}  // namespace kavrel::winInet
