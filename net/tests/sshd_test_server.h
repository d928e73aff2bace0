// sshd_test_server.h: a real SFTP server on 127.0.0.1 for the SFTP tests:
// OpenSSH's sshd with its own host key and configuration (password login
// only, the internal SFTP server) and a throw-away local user (see
// loopback_daemon.h).
#pragma once

#include "net/tests/loopback_daemon.h"

namespace kavrel::testing {

class SshdTestServer : public LoopbackDaemon {
 public:
  SshdTestServer() : LoopbackDaemon(QStringLiteral("/usr/sbin/sshd"), "sshd") {
    if (!ready()) return;
    // sshd insists on its privilege-separation folder.
    QDir().mkpath(QStringLiteral("/run/sshd"));
    if (!makeHostKey()) {
      refuse("ssh-keygen cannot make a host key");
      return;
    }
    if (!startOnFreePort([this](int port) {
          return QStringList{QStringLiteral("-D"), QStringLiteral("-e"), QStringLiteral("-f"), writeConfig(port)};
        }))
      refuse("sshd cannot run here");
  }

  QString address() const { return QStringLiteral("sftp://127.0.0.1:") + QString::number(port()); }
  // "SHA256:..." of the host key, as ssh-keygen shows it.
  QString fingerprint() const {
    QByteArray output;
    runQuietly(QStringLiteral("/usr/bin/ssh-keygen"),
               {QStringLiteral("-l"), QStringLiteral("-E"), QStringLiteral("sha256"), QStringLiteral("-f"),
                path(QStringLiteral("host_ed25519.pub"))},
               {}, &output);
    return QString::fromLatin1(output).section(QLatin1Char(' '), 1, 1);
  }
  // A new host key, served on the same port.
  bool replaceHostKey() {
    return restart([this] { return makeHostKey(); });
  }

 private:
  QString writeConfig(int port) const {
    const QString config = path(QStringLiteral("sshd_config"));
    writeLines(config, {"ListenAddress 127.0.0.1:" + QString::number(port), "HostKey " + path("host_ed25519"),
                        "PidFile none", "UsePAM no", "PasswordAuthentication yes", "KbdInteractiveAuthentication no",
                        "PubkeyAuthentication no", "PermitRootLogin no", "AllowUsers " + user(), "StrictModes no",
                        "AuthorizedKeysFile none", "Subsystem sftp internal-sftp", "LogLevel VERBOSE"});
    return config;
  }
  bool makeHostKey() const {
    const QString key = path(QStringLiteral("host_ed25519"));
    QFile::remove(key);
    QFile::remove(key + QStringLiteral(".pub"));
    return runQuietly(QStringLiteral("/usr/bin/ssh-keygen"),
                      {QStringLiteral("-q"), QStringLiteral("-t"), QStringLiteral("ed25519"), QStringLiteral("-N"),
                       QString(), QStringLiteral("-f"), key}) == 0;
  }
};

}  // namespace kavrel::testing
