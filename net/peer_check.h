// peer_check.h: the decision on a server's TLS certificate or SSH host key,
// made during the handshake, before anything else is sent.
//
// A certificate the system's trust store vouches for (chain and name) is
// accepted. Any other certificate, and every host key, is accepted only when
// its SHA-256 fingerprint is listed by the PeerTrust for that server; when
// it is not, the handshake fails and the check records the peer and whether
// a different one was listed (changed) or none (unknown).
#pragma once

#include "net/win_inet.h"

#include <curl/curl.h>

namespace kavrel::winInet {

struct PeerCheck {
  enum class Outcome { NotChecked, Trusted, Unknown, Changed };

  PeerTrust* trust = nullptr;  // not owned; none: nothing beyond the store
  PeerIdentity peer;           // host and port preset by the caller
  Outcome outcome = Outcome::NotChecked;

  bool refused() const { return outcome == Outcome::Unknown || outcome == Outcome::Changed; }
};

// CURLOPT_SSL_CTX_FUNCTION with CURLOPT_SSL_CTX_DATA = PeerCheck*. libcurl's
// own peer and host checks must be off: this one takes their place.
CURLcode installCertificateCheck(CURL* curl, void* sslContext, void* check);

// CURLOPT_SSH_HOSTKEYFUNCTION with CURLOPT_SSH_HOSTKEYDATA = PeerCheck*.
int checkHostKey(void* check, int keyType, const char* key, size_t keyLength);

// "SHA256:<base64 without padding>" of a key blob, as OpenSSH shows it.
std::string hostKeyFingerprint(const std::string& keyBlob);

}  // namespace kavrel::winInet
