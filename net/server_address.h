// server_address.h: the FTP server setting as a user types it.
//
//   host | host:port | [v6]:port | v6       FTP, TLS when the server offers it
//   ftp://...                              the same
//   ftps://...                             FTP, TLS required
//   sftp://...                             SFTP (port 22 by default)
// The scheme is case-insensitive; one "/" may end the text. No user, path,
// query or anything else a URL could carry is accepted.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kavrel::winInet {

enum class Protocol { FtpTlsWhenOffered, FtpTlsRequired, Sftp };

struct ServerAddress {
  Protocol protocol = Protocol::FtpTlsWhenOffered;
  std::string host;  // as it goes into a URL: v6 addresses in brackets
  std::string bareHost;  // without brackets, for certificate name checks
  uint16_t port = 21;
};

// defaultPort: the port when the text gives none, for FTP (0 means 21);
// SFTP without a port is 22.
std::optional<ServerAddress> parseServerAddress(std::string_view text, uint16_t defaultPort);

}  // namespace kavrel::winInet
