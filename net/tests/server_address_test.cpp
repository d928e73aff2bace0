// The server setting's forms: scheme, host, port; and what is refused.
#include "net/server_address.h"

#include <gtest/gtest.h>

namespace kavrel::winInet {
namespace {

// Runs parseServerAddress over tables of setting texts, one of accepted forms with the expected
// protocol, host and port, and one of texts that must give no address. The scheme is matched in
// any letter case and picks the protocol, and without one the text means FTP with TLS when
// offered. A bare IPv6 address comes back in brackets.
TEST(ServerAddressTest, AcceptedForms) {
  const struct {
    const char* text;
    Protocol protocol;
    const char* host;
    uint16_t port;
  } rows[] = {
      {"example.org", Protocol::FtpTlsWhenOffered, "example.org", 21},
      {"example.org:2121", Protocol::FtpTlsWhenOffered, "example.org", 2121},
      {"ftp://example.org", Protocol::FtpTlsWhenOffered, "example.org", 21},
      {"FTP://example.org:99/", Protocol::FtpTlsWhenOffered, "example.org", 99},
      {"ftps://example.org", Protocol::FtpTlsRequired, "example.org", 21},
      {"ftps://127.0.0.1:990", Protocol::FtpTlsRequired, "127.0.0.1", 990},
      {"sftp://example.org", Protocol::Sftp, "example.org", 22},
      {"SFTP://example.org:2222", Protocol::Sftp, "example.org", 2222},
      {"sftp://[::1]:2222", Protocol::Sftp, "[::1]", 2222},
      {"[::1]:2121", Protocol::FtpTlsWhenOffered, "[::1]", 2121},
      {"::1", Protocol::FtpTlsWhenOffered, "[::1]", 21},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    const std::optional<ServerAddress> address = parseServerAddress(row.text, 21);
    ASSERT_TRUE(address);
    EXPECT_EQ(address->protocol, row.protocol);
    EXPECT_EQ(address->host, row.host);
    EXPECT_EQ(address->port, row.port);
  }
  // The port argument stands when the text gives none, for FTP only.
  EXPECT_EQ(parseServerAddress("example.org", 2100)->port, 2100);
  // A port argument of 0 counts as not given, so FTP falls back to 21.
  EXPECT_EQ(parseServerAddress("example.org", 0)->port, 21);
  EXPECT_EQ(parseServerAddress("sftp://example.org", 2100)->port, 22);
}

TEST(ServerAddressTest, RefusedForms) {
  // Ports must be numbers from 1 to 65535, so 0, 70000 and ab fail, as does a colon with nothing
  // after it. One closing slash is accepted, but a path or a second slash is not.
  for (const char* text : {"", "ftp://", "sftp://", "example.org:", "example.org:0", "example.org:70000",
                           "example.org:ab", "user@example.org", "ftp://user:pw@example.org", "example.org/path",
                           "ftp://example.org/pub", "http://example.org", "[127.0.0.1]:21", "[::1", "exa mple.org",
                           "example.org//"}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(parseServerAddress(text, 21));
  }
}

}  // namespace
}  // namespace kavrel::winInet
