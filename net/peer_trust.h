// peer_trust.h: the servers the user has chosen to trust after the question
// of the FTP upload. TLS certificates are kept in the settings store (by
// server, SHA-256 fingerprint); SSH host keys in a file of ours in OpenSSH's
// known_hosts format ("[host]:port type base64", plain "host" for port 22)
// beside the settings file, so that ssh-keygen -F can read it too.
#pragma once

#include "core/settings.h"
#include "net/win_inet.h"
#include "platform/status.h"

#include <QString>

#include <vector>

namespace kavrel {

class StoredPeerTrust : public winInet::PeerTrust {
 public:
  // store: where certificates are kept; must outlive this object.
  StoredPeerTrust(SettingsStore& store, QString knownHostsPath);

  // known_hosts beside the per-user settings file.
  static QString defaultKnownHostsPath();

  std::vector<std::string> trustedFingerprints(const winInet::PeerIdentity& peer) override;
  // Trusts the peer from now on: kept for later runs, and for this object's
  // lifetime even when keeping it fails (the failure is returned).
  Status trust(const winInet::PeerIdentity& peer);

 private:
  SettingsStore& store_;
  QString knownHostsPath_;
  std::vector<winInet::PeerIdentity> trustedNow_;
};

// "host:port" of a peer, v6 addresses in brackets.
QString serverOf(const winInet::PeerIdentity& peer);

}  // namespace kavrel
