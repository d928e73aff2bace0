// win_inet.cpp: the winInet calls over libcurl. One curl easy handle per
// connection handle keeps the one control connection alive between
// transfers; paths are sent without CWD (curl's "nocwd" method), so STOR
// gets the remote path exactly as the caller gave it.
#include "net/win_inet.h"

#include "platform/work_watch.h"

#include <curl/curl.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace kavrel::winInet {

// A transfer stopped by its caller (work_watch.h).
constexpr DWORD ERROR_INTERNET_OPERATION_CANCELLED = 12017;
namespace {

constexpr DWORD INTERNET_OPEN_TYPE_PROXY = 3;
constexpr DWORD INTERNET_FLAG_ASYNC = 0x10000000;

// Bounds that keep a dead server from hanging the window forever, while a
// slow but working link still finishes a large file.
constexpr long kConnectTimeoutSeconds = 8;
constexpr long kAcceptTimeoutMilliseconds = 10000;  // the server's data connection in active mode
constexpr long kResponseTimeoutSeconds = 30;
constexpr long kStalledSeconds = 60;  // less than 1 byte/s for this long aborts

thread_local DWORD lastError = ERROR_SUCCESS;

BOOL failWith(DWORD code) {
  lastError = code;
  return 0;
}

HINTERNET noHandle(DWORD code) {
  lastError = code;
  return nullptr;
}

struct Connection;

struct Internet {
  DWORD accessType = INTERNET_OPEN_TYPE_PRECONFIG;
  std::string proxy;
  std::string proxyBypass;
  std::set<Connection*> connections;
};

struct Connection {
  Internet* owner = nullptr;
  CURL* curl = nullptr;
  std::string base;  // "ftp://host:port/"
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
    case CURLE_FTP_ACCEPT_TIMEOUT: return ERROR_INTERNET_TIMEOUT;
    case CURLE_LOGIN_DENIED: return ERROR_INTERNET_INCORRECT_PASSWORD;
    case CURLE_URL_MALFORMAT: return ERROR_INTERNET_INVALID_URL;
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE: return ERROR_INTERNET_CONNECTION_ABORTED;
    case CURLE_OUT_OF_MEMORY: return ERROR_NOT_ENOUGH_MEMORY;
    case CURLE_READ_ERROR: return ERROR_ACCESS_DENIED;
    case CURLE_REMOTE_ACCESS_DENIED:
    case CURLE_UPLOAD_FAILED:
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_FTP_WEIRD_PASV_REPLY:
    case CURLE_FTP_WEIRD_227_FORMAT:
    case CURLE_FTP_PORT_FAILED:
    case CURLE_FTP_ACCEPT_FAILED:
    case CURLE_FTP_COULDNT_SET_TYPE:
    case CURLE_QUOTE_ERROR: return ERROR_INTERNET_EXTENDED_ERROR;
    default: return ERROR_INTERNET_INTERNAL_ERROR;
  }
}

// "host", "host:port", "[v6]:port" or a bare v6 address; the host as it
// goes into a URL, and the port. False for anything a URL's host part
// cannot hold.
bool parseServer(std::string_view server, INTERNET_PORT defaultPort, std::string& host, INTERNET_PORT& port) {
  port = defaultPort == 0 ? INTERNET_DEFAULT_FTP_PORT : defaultPort;
  std::string_view name = server;
  std::string_view portText;
  if (!server.empty() && server.front() == '[') {
    const size_t close = server.find(']');
    if (close == std::string_view::npos) return false;
    name = server.substr(1, close - 1);
    if (name.find(':') == std::string_view::npos) return false;  // brackets hold v6 addresses only
    std::string_view rest = server.substr(close + 1);
    if (!rest.empty()) {
      if (rest.front() != ':') return false;
      portText = rest.substr(1);
      if (portText.empty()) return false;
    }
  } else if (const size_t colon = server.rfind(':');
             colon != std::string_view::npos && server.find(':') == colon) {
    name = server.substr(0, colon);
    portText = server.substr(colon + 1);
    if (portText.empty()) return false;
  }
  if (!portText.empty()) {
    unsigned long value = 0;
    for (const char c : portText) {
      if (c < '0' || c > '9') return false;
      value = value * 10 + static_cast<unsigned long>(c - '0');
      if (value > 65535) return false;
    }
    if (value == 0) return false;
    port = static_cast<INTERNET_PORT>(value);
  }
  if (name.empty()) return false;
  const bool v6 = name.find(':') != std::string_view::npos;
  for (const unsigned char c : name) {
    const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                         c == '.' || c == '-' || c == '_' || (v6 && (c == ':' || c == '%')) || c >= 0x80;
    if (!allowed) return false;
  }
  host = v6 ? "[" + std::string(name) + "]" : std::string(name);
  return true;
}

// The URL path of a remote path: each component escaped, "/" kept between
// them; a leading "/" becomes "%2F" so that the path stays absolute.
bool remoteUrlPath(CURL* curl, std::string_view remote, std::string& out) {
  out.clear();
  size_t start = 0;
  if (!remote.empty() && remote.front() == '/') {
    out = "%2F";
    start = 1;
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

// Between chunks: the bytes sent since the last call. data: the count
// sent so far.
int watchTransfer(void* data, curl_off_t, curl_off_t, curl_off_t, curl_off_t sent) {
  auto* counted = static_cast<curl_off_t*>(data);
  if (workWatch != nullptr && workWatch->moved && sent > *counted) workWatch->moved(int64_t(sent - *counted));
  *counted = std::max(*counted, sent);
  return 0;
}

// The part of a stopped upload goes again (DELE on the same connection).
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

void configure(CURL* curl, const Internet& internet, bool passive) {
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "ftp");
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "ftp");
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
  curl_easy_setopt(curl, CURLOPT_ACCEPTTIMEOUT_MS, kAcceptTimeoutMilliseconds);
  curl_easy_setopt(curl, CURLOPT_SERVER_RESPONSE_TIMEOUT, kResponseTimeoutSeconds);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, kStalledSeconds);
  curl_easy_setopt(curl, CURLOPT_TCP_KEEPALIVE, 1L);
  curl_easy_setopt(curl, CURLOPT_FTP_FILEMETHOD, static_cast<long>(CURLFTPMETHOD_NOCWD));
  curl_easy_setopt(curl, CURLOPT_UPLOAD_BUFFERSIZE, 512L * 1024L);
  // Active mode: the server connects back to the address of our end of the
  // control connection.
  if (!passive) curl_easy_setopt(curl, CURLOPT_FTPPORT, "-");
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
  curl_easy_cleanup(connection->curl);  // sends QUIT on a live connection
  delete connection;
}

}  // namespace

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
  std::string host;
  INTERNET_PORT port = 0;
  if (!parseServer(serverName, serverPort, host, port)) return noHandle(ERROR_INTERNET_INVALID_URL);

  CURL* curl = curl_easy_init();
  if (!curl) return noHandle(ERROR_NOT_ENOUGH_MEMORY);
  configure(curl, *internet, (flags & INTERNET_FLAG_PASSIVE) != 0);
  const std::string base = "ftp://" + host + ":" + std::to_string(port) + "/";
  curl_easy_setopt(curl, CURLOPT_URL, base.c_str());
  // An empty user name is an anonymous login (libcurl's default account).
  if (userName && *userName) {
    curl_easy_setopt(curl, CURLOPT_USERNAME, userName);
    curl_easy_setopt(curl, CURLOPT_PASSWORD, password ? password : "");
  }
  // Connect and log in now, transferring nothing: the handle stands for an
  // accepted login.
  curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
  const CURLcode result = curl_easy_perform(curl);
  if (result != CURLE_OK) {
    curl_easy_cleanup(curl);
    return noHandle(errorOf(result));
  }
  auto* connection = new Connection{internet, curl, base};
  std::lock_guard lock(registryMutex);
  if (!internets.count(internet)) {  // closed meanwhile by another thread
    curl_easy_cleanup(curl);
    delete connection;
    return noHandle(ERROR_INVALID_HANDLE);
  }
  internet->connections.insert(connection);
  connectionsOpen.insert(connection);
  return connection;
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
  if (holdsLineBreak(localFile) || holdsLineBreak(newRemoteFile)) return failWith(ERROR_INVALID_PARAMETER);
  const std::string_view remote(newRemoteFile);
  if (remote.back() == '/') return failWith(ERROR_INVALID_PARAMETER);

  const int fd = ::open(localFile, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return failWith(errno == ENOENT || errno == ENOTDIR ? ERROR_FILE_NOT_FOUND : ERROR_ACCESS_DENIED);
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return failWith(ERROR_ACCESS_DENIED);
  }

  CURL* curl = connection->curl;
  std::string path;
  if (!remoteUrlPath(curl, remote, path)) {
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
  curl_off_t counted = 0;
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, watchTransfer);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &counted);
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, workWatch != nullptr ? 0L : 1L);
  const CURLcode result = curl_easy_perform(curl);
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 1L);
  curl_easy_setopt(curl, CURLOPT_UPLOAD, 0L);
  curl_easy_setopt(curl, CURLOPT_READDATA, nullptr);
  ::close(fd);
  if (transferCanceled()) {
    deletePartial(curl, connection->base, remote);
    return failWith(ERROR_INTERNET_OPERATION_CANCELLED);
  }
  if (result != CURLE_OK) return failWith(errorOf(result));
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

DWORD GetLastError() { return lastError; }

}  // namespace kavrel::winInet
