// win_inet.cpp: the winInet calls over libcurl. One curl easy handle per
// connection handle keeps the one control connection alive between
// transfers; paths are sent without CWD (curl's "nocwd" method) and without
// dot-segment removal, so STOR gets the remote path exactly as the caller
// gave it.
#include "net/win_inet.h"

#include "net/peer_check.h"
#include "net/server_address.h"
#include "net/transfer_limits.h"
#include "platform/work_watch.h"

#include <curl/curl.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

// libcurl 7.87 and 7.88 cannot upload over FTPS in active mode, and 7.88
// uploads in passive mode only with TLS up to 1.2; scripts/setup.sh installs
// a later one from Debian's bookworm-backports suite.
static_assert(LIBCURL_VERSION_NUM >= 0x080e01, "libcurl 8.14.1 or later is needed");

namespace kavrel::winInet {

// A transfer stopped by its caller (work_watch.h).
constexpr DWORD ERROR_INTERNET_OPERATION_CANCELLED = 12017;
namespace {

using Clock = std::chrono::steady_clock;

constexpr DWORD INTERNET_OPEN_TYPE_PROXY = 3;
constexpr DWORD INTERNET_FLAG_ASYNC = 0x10000000;

thread_local DWORD lastError = ERROR_SUCCESS;
thread_local std::string lastResponse;
thread_local PeerIdentity lastUntrusted;

std::mutex limitsMutex;
TransferLimits currentLimits;

BOOL failWith(DWORD code, std::string reason = {}) {
  lastError = code;
  lastResponse = std::move(reason);
  return 0;
}

HINTERNET noHandle(DWORD code, std::string reason = {}) {
  failWith(code, std::move(reason));
  return nullptr;
}

struct Connection;

struct Internet {
  DWORD accessType = INTERNET_OPEN_TYPE_PRECONFIG;
  std::string proxy;
  std::string proxyBypass;
  PeerTrust* trust = nullptr;
  std::set<Connection*> connections;
};

// What a transfer in progress needs beside the curl handle. The handle
// points at these members, so a Connection never moves.
struct Connection {
  Internet* owner = nullptr;
  CURL* curl = nullptr;
  ServerAddress address;
  std::string base;  // "ftp://host:port/" or "sftp://host:port"
  bool passive = false;
  TransferLimits limits;
  PeerCheck check;
  char errorText[CURL_ERROR_SIZE] = {};
  std::string replyPart;  // a reply line still arriving
  std::string lastReply;  // the server's latest complete reply line
  // The stall guard: on while a file is sent.
  bool guarding = false;
  bool stalled = false;
  Clock::time_point mark;
  curl_off_t markBytes = 0;
  curl_off_t watchedBytes = 0;  // of the file, told to the thread's work watch

  Connection() = default;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection() {
    // Sends QUIT on a live connection. libcurl waits about one second for
    // the answer, whatever the reply limit (a server that stopped answering
    // does not hold the close; tested), then closes the socket.
    if (curl) curl_easy_cleanup(curl);
  }
  bool sftp() const { return address.protocol == Protocol::Sftp; }
  void beginPerform() {
    errorText[0] = '\0';
    replyPart.clear();
    lastReply.clear();
    check.outcome = PeerCheck::Outcome::NotChecked;
    stalled = false;
  }
};

// Every open handle, so that a stale or foreign one is refused instead of
// being followed.
std::mutex registryMutex;
std::set<Internet*> internets;
std::set<Connection*> connectionsOpen;

void globalInit() {
  static std::once_flag once;
  static CURLcode result = CURLE_OK;
  std::call_once(once, [] { result = curl_global_init(CURL_GLOBAL_DEFAULT); });
  if (result != CURLE_OK) throw std::bad_alloc();
}

bool holdsLineBreak(const char* text) { return text && std::strpbrk(text, "\r\n") != nullptr; }

DWORD errorOf(CURLcode code) {
  switch (code) {
    case CURLE_OK: return ERROR_SUCCESS;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY: return ERROR_INTERNET_NAME_NOT_RESOLVED;
    case CURLE_COULDNT_CONNECT: return ERROR_INTERNET_CANNOT_CONNECT;
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_ABORTED_BY_CALLBACK:  // the stall guard
    case CURLE_FTP_ACCEPT_TIMEOUT: return ERROR_INTERNET_TIMEOUT;
    case CURLE_LOGIN_DENIED: return ERROR_INTERNET_INCORRECT_PASSWORD;
    case CURLE_URL_MALFORMAT: return ERROR_INTERNET_INVALID_URL;
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE: return ERROR_INTERNET_CONNECTION_ABORTED;
    case CURLE_OUT_OF_MEMORY: return ERROR_NOT_ENOUGH_MEMORY;
    case CURLE_READ_ERROR: return ERROR_ACCESS_DENIED;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_SHUTDOWN_FAILED: return ERROR_INTERNET_SECURITY_CHANNEL_ERROR;
    case CURLE_REMOTE_ACCESS_DENIED:
    case CURLE_UPLOAD_FAILED:
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_FTP_WEIRD_PASV_REPLY:
    case CURLE_FTP_WEIRD_227_FORMAT:
    case CURLE_FTP_PORT_FAILED:
    case CURLE_FTP_ACCEPT_FAILED:
    case CURLE_FTP_COULDNT_SET_TYPE:
    case CURLE_USE_SSL_FAILED:
    case CURLE_SSH:
    case CURLE_REMOTE_FILE_NOT_FOUND:
    case CURLE_REMOTE_DISK_FULL:
    case CURLE_QUOTE_ERROR: return ERROR_INTERNET_EXTENDED_ERROR;
    default: return ERROR_INTERNET_INTERNAL_ERROR;
  }
}

// The server's replies, line by line as they arrive (FTP passes them as
// header data); what we send, the password included, never comes here.
size_t traceReplies(char* data, size_t itemSize, size_t count, void* user) {
  const size_t size = itemSize * count;
  auto& connection = *static_cast<Connection*>(user);
  connection.replyPart.append(data, size);
  size_t end;
  while ((end = connection.replyPart.find('\n')) != std::string::npos) {
    std::string line = connection.replyPart.substr(0, end);
    connection.replyPart.erase(0, end + 1);
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
    if (!line.empty()) connection.lastReply = std::move(line);
  }
  return size;
}

// The stall guard: fewer than stallBytes moved within stallWindow ends the
// transfer.
int guardProgress(void* user, curl_off_t, curl_off_t downloaded, curl_off_t, curl_off_t uploaded) {
  auto& connection = *static_cast<Connection*>(user);
  if (!connection.guarding) return 0;
  if (workWatch != nullptr && workWatch->moved && uploaded > connection.watchedBytes) {
    workWatch->moved(int64_t(uploaded - connection.watchedBytes));
    connection.watchedBytes = uploaded;
  }
  const Clock::time_point now = Clock::now();
  const curl_off_t moved = downloaded + uploaded;
  if (moved - connection.markBytes >= connection.limits.stallBytes) {
    connection.mark = now;
    connection.markBytes = moved;
    return 0;
  }
  if (now - connection.mark < connection.limits.stallWindow) return 0;
  connection.stalled = true;
  return 1;
}

// Why the latest perform failed, in one line.
std::string reasonOf(const Connection& connection, CURLcode code) {
  if (connection.check.refused()) {
    const PeerIdentity& peer = connection.check.peer;
    const char* what = peer.hostKey ? "host key" : "certificate";
    if (connection.check.outcome == PeerCheck::Outcome::Changed)
      return std::string(what) + " changed: " + peer.fingerprint + " is not the one trusted for this server";
    return std::string(what) + " not trusted: " + peer.reason;
  }
  if (connection.stalled)
    return "transfer stalled: fewer than " + std::to_string(connection.limits.stallBytes) + " bytes in " +
           std::to_string(std::chrono::duration_cast<std::chrono::seconds>(connection.limits.stallWindow).count()) +
           " s";
  if (!connection.lastReply.empty() && (connection.lastReply[0] == '4' || connection.lastReply[0] == '5'))
    return connection.lastReply;
  if (connection.errorText[0]) return connection.errorText;
  return curl_easy_strerror(code);
}

BOOL failedPerform(const Connection& connection, CURLcode code) {
  if (connection.check.refused()) {
    lastUntrusted = connection.check.peer;
    return failWith(connection.check.outcome == PeerCheck::Outcome::Changed ? ERROR_INTERNET_SEC_INVALID_CERT
                                                                            : ERROR_INTERNET_INVALID_CA,
                    reasonOf(connection, code));
  }
  return failWith(errorOf(code), reasonOf(connection, code));
}

// The URL path of a remote path: each component escaped, "/" kept between
// them. FTP: a leading "/" becomes "%2F" so that the path stays absolute.
// SFTP: a relative path starts at the login's home folder ("/~/").
bool remoteUrlPath(CURL* curl, bool sftp, std::string_view remote, std::string& out) {
  out = sftp ? "/" : "";
  size_t start = 0;
  if (!remote.empty() && remote.front() == '/') {
    if (!sftp) out = "%2F";
    start = 1;
  } else if (sftp) {
    out = "/~/";
  }
  while (start <= remote.size()) {
    size_t slash = remote.find('/', start);
    if (slash == std::string_view::npos) slash = remote.size();
    const std::string_view part = remote.substr(start, slash - start);
    if (!part.empty()) {
      char* escaped = curl_easy_escape(curl, part.data(), static_cast<int>(part.size()));
      if (!escaped) return false;
      out += escaped;
      curl_free(escaped);
    }
    if (slash < remote.size()) out += '/';
    start = slash + 1;
  }
  return true;
}

bool transferCanceled() { return workWatch != nullptr && workWatch->stopAsked(); }

size_t readFromFile(char* buffer, size_t size, size_t count, void* userData) {
  const int fd = *static_cast<int*>(userData);
  // A stopped upload ends its data here, so that the server answers and the
  // control connection stays fit for the QUIT.
  if (transferCanceled()) return 0;
  while (true) {
    const ssize_t got = ::read(fd, buffer, size * count);
    if (got >= 0) return static_cast<size_t>(got);
    if (errno != EINTR) return CURL_READFUNC_ABORT;
  }
}

// The part of a stopped FTP upload goes again (DELE on the same connection).
void deletePartial(CURL* curl, const std::string& base, std::string_view remote) {
  curl_slist* commands = curl_slist_append(nullptr, ("DELE " + std::string(remote)).c_str());
  if (commands == nullptr) return;
  curl_easy_setopt(curl, CURLOPT_URL, base.c_str());
  curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
  curl_easy_setopt(curl, CURLOPT_QUOTE, commands);
  curl_easy_perform(curl);
  curl_easy_setopt(curl, CURLOPT_QUOTE, nullptr);
  curl_slist_free_all(commands);
}

void setActiveOrPassive(Connection& connection) {
  // Active mode: the server connects back to the address of our end of the
  // control connection.
  curl_easy_setopt(connection.curl, CURLOPT_FTPPORT, connection.passive ? nullptr : "-");
}

void configure(Connection& connection, const Internet& internet) {
  CURL* curl = connection.curl;
  const TransferLimits& limits = connection.limits;
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, connection.sftp() ? "sftp" : "ftp");
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, connection.sftp() ? "sftp" : "ftp");
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, connection.errorText);
  curl_easy_setopt(curl, CURLOPT_PATH_AS_IS, 1L);
  // Connect, greeting and login: libcurl's connect phase ends once logged in.
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits.login.count()));
  curl_easy_setopt(curl, CURLOPT_ACCEPTTIMEOUT_MS, static_cast<long>(limits.stallWindow.count()));
  curl_easy_setopt(curl, CURLOPT_SERVER_RESPONSE_TIMEOUT_MS, static_cast<long>(limits.stallWindow.count()));
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, guardProgress);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &connection);
  curl_easy_setopt(curl, CURLOPT_TCP_KEEPALIVE, 1L);
  curl_easy_setopt(curl, CURLOPT_UPLOAD_BUFFERSIZE, 512L * 1024L);
  if (connection.sftp()) {
    curl_easy_setopt(curl, CURLOPT_SSH_AUTH_TYPES,
                     static_cast<long>(CURLSSH_AUTH_PASSWORD | CURLSSH_AUTH_KEYBOARD));
    curl_easy_setopt(curl, CURLOPT_SSH_HOSTKEYFUNCTION, checkHostKey);
    curl_easy_setopt(curl, CURLOPT_SSH_HOSTKEYDATA, &connection.check);
  } else {
    curl_easy_setopt(curl, CURLOPT_FTP_FILEMETHOD, static_cast<long>(CURLFTPMETHOD_NOCWD));
    curl_easy_setopt(curl, CURLOPT_USE_SSL, static_cast<long>(connection.address.protocol == Protocol::FtpTlsRequired
                                                                  ? CURLUSESSL_ALL
                                                                  : CURLUSESSL_TRY));
    curl_easy_setopt(curl, CURLOPT_FTPSSLAUTH, static_cast<long>(CURLFTPAUTH_TLS));
    // Our own check replaces libcurl's (see peer_check.h).
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 0L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 0L);
    curl_easy_setopt(curl, CURLOPT_SSL_CTX_FUNCTION, installCertificateCheck);
    curl_easy_setopt(curl, CURLOPT_SSL_CTX_DATA, &connection.check);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, traceReplies);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &connection);
    setActiveOrPassive(connection);
  }
  if (internet.accessType == INTERNET_OPEN_TYPE_DIRECT) {
    curl_easy_setopt(curl, CURLOPT_PROXY, "");
  } else if (internet.accessType == INTERNET_OPEN_TYPE_PROXY) {
    curl_easy_setopt(curl, CURLOPT_PROXY, internet.proxy.c_str());
    if (!internet.proxyBypass.empty()) curl_easy_setopt(curl, CURLOPT_NOPROXY, internet.proxyBypass.c_str());
  }
  // PRECONFIG: libcurl's own reading of the proxy variables.
}

void closeConnection(Connection* connection) {
  connection->owner->connections.erase(connection);
  connectionsOpen.erase(connection);
  delete connection;
}

// Why an entry that is no regular file is not sent.
const char* notAFile(mode_t mode) {
  if (S_ISFIFO(mode)) return "a named pipe, never opened";
  if (S_ISSOCK(mode)) return "a socket, never opened";
  if (S_ISDIR(mode)) return "a folder, not a file";
  return "a device, never opened";
}

// A local file for sending. Anything but a regular file is refused before
// it is opened: opening a pipe releases a writer waiting on it, a device
// may act on being opened. The open itself cannot wait either, and what is
// opened is checked again (the entry may have been replaced meanwhile).
int openRegularFile(const char* path, struct stat& info, DWORD& error, std::string& reason) {
  if (::stat(path, &info) == 0 && !S_ISREG(info.st_mode)) {
    error = ERROR_ACCESS_DENIED;
    reason = notAFile(info.st_mode);
    return -1;
  }
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    error = errno == ENOENT || errno == ENOTDIR ? ERROR_FILE_NOT_FOUND : ERROR_ACCESS_DENIED;
    reason = std::strerror(errno);
    return -1;
  }
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    error = ERROR_ACCESS_DENIED;
    reason = "not a regular file";
    ::close(fd);
    return -1;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

bool refusedBy425(const Connection& connection) { return connection.lastReply.rfind("425", 0) == 0; }

}  // namespace

TransferLimits transferLimits() {
  std::lock_guard lock(limitsMutex);
  return currentLimits;
}

void setTransferLimits(const TransferLimits& limits) {
  std::lock_guard lock(limitsMutex);
  currentLimits = limits;
}

HINTERNET InternetOpenA(const char* agent, DWORD accessType, const char* proxy, const char* proxyBypass,
                        DWORD flags) {
  (void)agent;  // FTP sends no agent
  if (flags & INTERNET_FLAG_ASYNC) return noHandle(ERROR_INVALID_PARAMETER);
  if (accessType != INTERNET_OPEN_TYPE_PRECONFIG && accessType != INTERNET_OPEN_TYPE_DIRECT &&
      accessType != INTERNET_OPEN_TYPE_PROXY)
    return noHandle(ERROR_INVALID_PARAMETER);
  if (accessType == INTERNET_OPEN_TYPE_PROXY && (!proxy || !*proxy))
    return noHandle(ERROR_INVALID_PARAMETER);
  try {
    globalInit();
    auto* internet = new Internet;
    internet->accessType = accessType;
    if (proxy) internet->proxy = proxy;
    if (proxyBypass) internet->proxyBypass = proxyBypass;
    std::lock_guard lock(registryMutex);
    internets.insert(internet);
    return internet;
  } catch (const std::bad_alloc&) {
    return noHandle(ERROR_NOT_ENOUGH_MEMORY);
  }
}

BOOL InternetSetPeerTrust(HINTERNET handle, PeerTrust* trust) {
  std::lock_guard lock(registryMutex);
  Internet* internet = static_cast<Internet*>(handle);
  if (!internets.count(internet)) return failWith(ERROR_INVALID_HANDLE);
  internet->trust = trust;
  return 1;
}

HINTERNET InternetConnectA(HINTERNET handle, const char* serverName, INTERNET_PORT serverPort,
                           const char* userName, const char* password, DWORD service, DWORD flags,
                           DWORD_PTR context) {
  (void)context;
  Internet* internet = static_cast<Internet*>(handle);
  {
    std::lock_guard lock(registryMutex);
    if (!internets.count(internet)) return noHandle(ERROR_INVALID_HANDLE);
  }
  if (service != INTERNET_SERVICE_FTP || !serverName) return noHandle(ERROR_INVALID_PARAMETER);
  if (holdsLineBreak(userName) || holdsLineBreak(password)) return noHandle(ERROR_INVALID_PARAMETER);
  const std::optional<ServerAddress> address = parseServerAddress(serverName, serverPort);
  if (!address) return noHandle(ERROR_INTERNET_INVALID_URL, "not a server name: " + std::string(serverName));

  auto connection = std::make_unique<Connection>();
  connection->owner = internet;
  connection->address = *address;
  connection->passive = (flags & INTERNET_FLAG_PASSIVE) != 0;
  connection->limits = transferLimits();
  connection->check.trust = internet->trust;
  connection->check.peer.host = address->bareHost;
  connection->check.peer.port = address->port;
  connection->curl = curl_easy_init();
  if (!connection->curl) return noHandle(ERROR_NOT_ENOUGH_MEMORY);
  CURL* curl = connection->curl;
  configure(*connection, *internet);
  const std::string authority = address->host + ":" + std::to_string(address->port);
  connection->base = address->protocol == Protocol::Sftp ? "sftp://" + authority : "ftp://" + authority + "/";
  const std::string loginUrl = address->protocol == Protocol::Sftp ? connection->base + "/~/" : connection->base;
  curl_easy_setopt(curl, CURLOPT_URL, loginUrl.c_str());
  // An empty user name is an anonymous login (libcurl's default account).
  if (userName && *userName) {
    curl_easy_setopt(curl, CURLOPT_USERNAME, userName);
    curl_easy_setopt(curl, CURLOPT_PASSWORD, password ? password : "");
  }
  // Connect and log in now, transferring nothing: the handle stands for an
  // accepted login.
  curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
  lastUntrusted = PeerIdentity{};
  connection->beginPerform();
  const CURLcode result = curl_easy_perform(curl);
  if (result != CURLE_OK) {
    failedPerform(*connection, result);
    return nullptr;
  }
  std::lock_guard lock(registryMutex);
  if (!internets.count(internet)) return noHandle(ERROR_INVALID_HANDLE);  // closed meanwhile by another thread
  Connection* open = connection.release();
  internet->connections.insert(open);
  connectionsOpen.insert(open);
  lastError = ERROR_SUCCESS;
  lastResponse.clear();
  return open;
}

BOOL FtpPutFileA(HINTERNET handle, const char* localFile, const char* newRemoteFile, DWORD flags,
                 DWORD_PTR context) {
  (void)context;
  Connection* connection = static_cast<Connection*>(handle);
  {
    std::lock_guard lock(registryMutex);
    if (!connectionsOpen.count(connection)) return failWith(ERROR_INVALID_HANDLE);
  }
  if (!localFile || !*localFile || !newRemoteFile || !*newRemoteFile) return failWith(ERROR_INVALID_PARAMETER);
  // A line break in a name would end the STOR command and start another.
  if (holdsLineBreak(localFile) || holdsLineBreak(newRemoteFile))
    return failWith(ERROR_INVALID_PARAMETER, "a name holds a line break");
  const std::string_view remote(newRemoteFile);
  if (remote.back() == '/') return failWith(ERROR_INVALID_PARAMETER, "the remote name is a folder");

  struct stat info {};
  std::string refusal;
  DWORD openError = ERROR_SUCCESS;
  const int fd = openRegularFile(localFile, info, openError, refusal);
  if (fd < 0) return failWith(openError, refusal);

  CURL* curl = connection->curl;
  std::string path;
  if (!remoteUrlPath(curl, connection->sftp(), remote, path)) {
    ::close(fd);
    return failWith(ERROR_NOT_ENOUGH_MEMORY);
  }
  const std::string url = connection->base + path;
  int source = fd;
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_NOBODY, 0L);
  curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
  curl_easy_setopt(curl, CURLOPT_TRANSFERTEXT, (flags & 3) == FTP_TRANSFER_TYPE_ASCII ? 1L : 0L);
  curl_easy_setopt(curl, CURLOPT_READFUNCTION, readFromFile);
  curl_easy_setopt(curl, CURLOPT_READDATA, &source);
  curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(info.st_size));
  auto send = [&] {
    connection->beginPerform();
    connection->guarding = true;
    connection->mark = Clock::now();
    connection->markBytes = 0;
    connection->watchedBytes = 0;
    const CURLcode code = curl_easy_perform(curl);
    connection->guarding = false;
    return code;
  };
  CURLcode result = send();
  // Behind NAT the server cannot reach us: passive mode from now on.
  if (result != CURLE_OK && !connection->sftp() && !connection->passive && refusedBy425(*connection) &&
      ::lseek(fd, 0, SEEK_SET) == 0) {
    connection->passive = true;
    setActiveOrPassive(*connection);
    result = send();
  }
  curl_easy_setopt(curl, CURLOPT_UPLOAD, 0L);
  curl_easy_setopt(curl, CURLOPT_READDATA, nullptr);
  ::close(fd);
  if (transferCanceled()) {
    if (!connection->sftp()) deletePartial(curl, connection->base, remote);
    return failWith(ERROR_INTERNET_OPERATION_CANCELLED, "canceled");
  }
  if (result != CURLE_OK) return failedPerform(*connection, result);
  lastError = ERROR_SUCCESS;
  lastResponse.clear();
  return 1;
}

BOOL InternetCloseHandle(HINTERNET handle) {
  std::lock_guard lock(registryMutex);
  if (Connection* connection = static_cast<Connection*>(handle); connectionsOpen.count(connection)) {
    closeConnection(connection);
    return 1;
  }
  if (Internet* internet = static_cast<Internet*>(handle); internets.count(internet)) {
    while (!internet->connections.empty()) closeConnection(*internet->connections.begin());
    internets.erase(internet);
    delete internet;
    return 1;
  }
  return failWith(ERROR_INVALID_HANDLE);
}

BOOL InternetGetLastResponseInfoA(DWORD* error, char* buffer, DWORD* length) {
  if (!length) {
    lastError = ERROR_INVALID_PARAMETER;
    return 0;
  }
  if (error) *error = 0;
  const DWORD needed = static_cast<DWORD>(lastResponse.size() + 1);
  if (!buffer || *length < needed) {
    *length = needed;
    lastError = ERROR_INSUFFICIENT_BUFFER;
    return 0;
  }
  std::memcpy(buffer, lastResponse.c_str(), needed);
  *length = needed - 1;
  return 1;
}

PeerIdentity GetLastUntrustedPeer() { return lastUntrusted; }

DWORD GetLastError() { return lastError; }

}  // namespace kavrel::winInet
