// peer_check.cpp: certificate and host-key checks over OpenSSL.
//
// Our own store context verifies the server's chain against the system's
// default trust store, with the host name (or address) we connected to, so
// that libcurl's built-in verification, which would end the handshake with
// no way to learn the certificate, can stay off.
#include "net/peer_check.h"

#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <arpa/inet.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <string>

namespace kavrel::winInet {
namespace {

// The system's default trust store, read once and again only when the
// variables that name it (SSL_CERT_FILE, SSL_CERT_DIR) change. The caller
// owns a reference.
X509_STORE* systemStore() {
  static std::mutex mutex;
  static X509_STORE* store = nullptr;
  static std::string readFor;
  auto variable = [](const char* name) {
    const char* value = std::getenv(name);
    return std::string(value ? value : "");
  };
  const std::string now = variable("SSL_CERT_FILE") + '\n' + variable("SSL_CERT_DIR");
  std::lock_guard lock(mutex);
  if (!store || now != readFor) {
    X509_STORE* fresh = X509_STORE_new();
    if (!fresh) return nullptr;
    X509_STORE_set_default_paths(fresh);
    X509_STORE_free(store);
    store = fresh;
    readFor = now;
  }
  X509_STORE_up_ref(store);
  return store;
}

std::string hexFingerprint(const unsigned char* digest, unsigned length) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned i = 0; i < length; ++i) {
    if (i) out += ':';
    out += kHex[digest[i] >> 4];
    out += kHex[digest[i] & 15];
  }
  return out;
}

std::string base64(const unsigned char* data, size_t length) {
  std::string out(4 * ((length + 2) / 3) + 1, '\0');
  const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), data, static_cast<int>(length));
  out.resize(written > 0 ? static_cast<size_t>(written) : 0);
  return out;
}

bool isAddress(const std::string& host) {
  unsigned char buffer[16];
  return inet_pton(AF_INET, host.c_str(), buffer) == 1 || inet_pton(AF_INET6, host.c_str(), buffer) == 1;
}

// The system's verdict on the chain for this host; the reason when it fails.
bool vouchedFor(X509* leaf, STACK_OF(X509)* chain, const std::string& host, std::string& reason) {
  X509_STORE* store = systemStore();
  X509_STORE_CTX* context = X509_STORE_CTX_new();
  if (!context || !store || X509_STORE_CTX_init(context, store, leaf, chain) != 1) {
    X509_STORE_CTX_free(context);
    X509_STORE_free(store);
    reason = "the system's trust store cannot be read";
    return false;
  }
  X509_STORE_CTX_set_default(context, "ssl_server");
  X509_VERIFY_PARAM* param = X509_STORE_CTX_get0_param(context);
  if (isAddress(host)) X509_VERIFY_PARAM_set1_ip_asc(param, host.c_str());
  else X509_VERIFY_PARAM_set1_host(param, host.c_str(), host.size());
  const bool ok = X509_verify_cert(context) == 1;
  if (!ok) reason = X509_verify_cert_error_string(X509_STORE_CTX_get_error(context));
  X509_STORE_CTX_free(context);
  X509_STORE_free(store);
  return ok;
}

// Listed, changed or unknown: the outcome for a peer the system does not
// vouch for.
PeerCheck::Outcome listedOutcome(PeerCheck& check) {
  if (!check.trust) return PeerCheck::Outcome::Unknown;
  const std::vector<std::string> listed = check.trust->trustedFingerprints(check.peer);
  if (std::find(listed.begin(), listed.end(), check.peer.fingerprint) != listed.end())
    return PeerCheck::Outcome::Trusted;
  return listed.empty() ? PeerCheck::Outcome::Unknown : PeerCheck::Outcome::Changed;
}

int verifyServerCertificate(X509_STORE_CTX* context, void* argument) {
  auto& check = *static_cast<PeerCheck*>(argument);
  X509* leaf = X509_STORE_CTX_get0_cert(context);
  if (!leaf) return 0;
  std::string reason;
  if (vouchedFor(leaf, X509_STORE_CTX_get0_untrusted(context), check.peer.host, reason)) {
    check.outcome = PeerCheck::Outcome::Trusted;
    return 1;
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned length = 0;
  if (X509_digest(leaf, EVP_sha256(), digest, &length) != 1) return 0;
  check.peer.hostKey = false;
  check.peer.fingerprint = hexFingerprint(digest, length);
  check.peer.reason = reason;
  check.outcome = listedOutcome(check);
  if (check.outcome == PeerCheck::Outcome::Trusted) return 1;
  X509_STORE_CTX_set_error(context, X509_V_ERR_APPLICATION_VERIFICATION);
  return 0;
}

}  // namespace

CURLcode installCertificateCheck(CURL*, void* sslContext, void* check) {
  auto* context = static_cast<SSL_CTX*>(sslContext);
  SSL_CTX_set_verify(context, SSL_VERIFY_PEER, nullptr);
  SSL_CTX_set_cert_verify_callback(context, verifyServerCertificate, check);
  return CURLE_OK;
}

std::string hostKeyFingerprint(const std::string& keyBlob) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned length = 0;
  EVP_Digest(keyBlob.data(), keyBlob.size(), digest, &length, EVP_sha256(), nullptr);
  std::string text = base64(digest, length);
  while (!text.empty() && text.back() == '=') text.pop_back();
  return "SHA256:" + text;
}

int checkHostKey(void* argument, int, const char* key, size_t keyLength) {
  auto& check = *static_cast<PeerCheck*>(argument);
  const std::string blob(key, keyLength);
  // The blob starts with its own type name, as SSH encodes it: a 32-bit
  // big-endian length, then the name.
  std::string type;
  if (blob.size() >= 4) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(blob.data());
    const size_t nameLength = (size_t{bytes[0]} << 24) | (size_t{bytes[1]} << 16) | (size_t{bytes[2]} << 8) | bytes[3];
    if (nameLength <= blob.size() - 4) type = blob.substr(4, nameLength);
  }
  check.peer.hostKey = true;
  check.peer.fingerprint = hostKeyFingerprint(blob);
  check.peer.key = type + " " + base64(reinterpret_cast<const unsigned char*>(blob.data()), blob.size());
  check.peer.reason = "host key not known";
  check.outcome = listedOutcome(check);
  if (check.outcome == PeerCheck::Outcome::Changed) check.peer.reason = "host key changed";
  return check.outcome == PeerCheck::Outcome::Trusted ? CURLKHMATCH_OK : CURLKHMATCH_MISMATCH;
}

}  // namespace kavrel::winInet
