// server_address.cpp: parsing of the server setting (see the header).
#include "net/server_address.h"

#include <cctype>

namespace kavrel::winInet {
namespace {

// Only text is lowered, so prefix must be given in lower case. The cast keeps bytes above 0x7f
// from reaching tolower() as negative values.
bool startsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
  return true;
}

// Accepts 1 to 65535, digits only. Checking the limit after each digit keeps a long run of digits
// from overflowing value.
std::optional<uint16_t> parsePort(std::string_view text) {
  if (text.empty()) return std::nullopt;
  unsigned long value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned long>(c - '0');
    if (value > 65535) return std::nullopt;
  }
  if (value == 0) return std::nullopt;
  return static_cast<uint16_t>(value);
}

}  // namespace

std::optional<ServerAddress> parseServerAddress(std::string_view server, uint16_t defaultPort) {
  ServerAddress address;
  bool sftp = false;
  if (startsWithNoCase(server, "sftp://")) {
    address.protocol = Protocol::Sftp;
    sftp = true;
    server.remove_prefix(7);
  } else if (startsWithNoCase(server, "ftps://")) {
    address.protocol = Protocol::FtpTlsRequired;
    server.remove_prefix(7);
  } else if (startsWithNoCase(server, "ftp://")) {
    server.remove_prefix(6);
  }
  // Only one slash goes: "host//" keeps the other and fails the character check below.
  if (!server.empty() && server.back() == '/') server.remove_suffix(1);
  address.port = sftp ? 22 : (defaultPort == 0 ? 21 : defaultPort);

  std::string_view name = server;
  std::string_view portText;
  bool hasPort = false;
  if (!server.empty() && server.front() == '[') {
    const size_t close = server.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    name = server.substr(1, close - 1);
    if (name.find(':') == std::string_view::npos) return std::nullopt;  // brackets hold v6 addresses only
    std::string_view rest = server.substr(close + 1);
    if (!rest.empty()) {
      if (rest.front() != ':') return std::nullopt;
      portText = rest.substr(1);
      hasPort = true;
    }
  } else if (const size_t colon = server.rfind(':');
             colon != std::string_view::npos && server.find(':') == colon) {
    name = server.substr(0, colon);
    portText = server.substr(colon + 1);
    hasPort = true;
  }
  // hasPort tells "host:", refused for its empty port, from "host", which takes the default.
  if (hasPort) {
    const std::optional<uint16_t> port = parsePort(portText);
    if (!port) return std::nullopt;
    address.port = *port;
  }
  if (name.empty()) return std::nullopt;
  const bool v6 = name.find(':') != std::string_view::npos;
  // Read as unsigned, so bytes of non-ASCII names pass as 0x80 and up, while "/", "@" and "?" are
  // refused; "%" is for v6 zone names.
  for (const unsigned char c : name) {
    const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                         c == '.' || c == '-' || c == '_' || (v6 && (c == ':' || c == '%')) || c >= 0x80;
    if (!allowed) return std::nullopt;
  }
  address.bareHost = std::string(name);
  address.host = v6 ? "[" + address.bareHost + "]" : address.bareHost;
  return address;
}

}  // namespace kavrel::winInet
