// ftp_put: the benchmark's driver of the winInet layer, doing what the FTP
// upload command does: one Internet handle, one connection and login, the
// files stored one after another in binary, then both handles closed.
//
//   ftp_put [--trust FINGERPRINT] SERVER[:PORT] USER REMOTE_FOLDER FILE...
// SERVER may carry a scheme (ftp://, ftps://, sftp://). --trust names the
// SHA-256 fingerprint of the server's certificate or host key that the
// system's store does not vouch for (a test server's own). The password is
// read from the first line of standard input, so that it never stands in a
// process argument. Exit status 0 when every file was stored.
#include "net/win_inet.h"

#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

using namespace kavrel::winInet;

namespace {

class OneFingerprint : public PeerTrust {
 public:
  std::vector<std::string> trustedFingerprints(const PeerIdentity&) override {
    return fingerprint.empty() ? std::vector<std::string>{} : std::vector<std::string>{fingerprint};
  }
  std::string fingerprint;
};

}  // namespace

int main(int argc, char** argv) {
  const char* program = argv[0];
  OneFingerprint trust;
  if (argc > 2 && std::strcmp(argv[1], "--trust") == 0) {
    trust.fingerprint = argv[2];
    argc -= 2;
    argv += 2;
  }
  if (argc < 5) {
    std::fprintf(stderr, "usage: %s [--trust FINGERPRINT] SERVER[:PORT] USER REMOTE_FOLDER FILE... (password on stdin)\n",
                 program);
    return 2;
  }
  std::string password;
  std::getline(std::cin, password);
  std::string remoteFolder = argv[3];
  if (!remoteFolder.empty() && remoteFolder.back() != '/') remoteFolder += '/';

  HINTERNET internet = InternetOpenA("", INTERNET_OPEN_TYPE_PRECONFIG, "", "", 0);
  if (!internet) return 1;
  InternetSetPeerTrust(internet, &trust);
  HINTERNET connection = InternetConnectA(internet, argv[1], INTERNET_DEFAULT_FTP_PORT, argv[2], password.c_str(),
                                          INTERNET_SERVICE_FTP, 0, 0);
  password.assign(password.size(), '\0');
  int status = 0;
  if (!connection) {
    std::fprintf(stderr, "cannot connect (error %u)\n", GetLastError());
    status = 1;
  }
  for (int i = 4; connection && i < argc; ++i) {
    std::string name = argv[i];
    if (const size_t slash = name.rfind('/'); slash != std::string::npos) name = name.substr(slash + 1);
    if (!FtpPutFileA(connection, argv[i], (remoteFolder + name).c_str(), FTP_TRANSFER_TYPE_BINARY, 0)) {
      std::fprintf(stderr, "cannot put %s (error %u)\n", argv[i], GetLastError());
      status = 1;
      break;
    }
  }
  if (connection) InternetCloseHandle(connection);
  InternetCloseHandle(internet);
  return status;
}
