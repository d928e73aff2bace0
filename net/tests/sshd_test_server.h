// sshd_test_server.h: a real SFTP server on 127.0.0.1 for the SFTP tests:
// OpenSSH's sshd on a free port with its own host key and configuration
// (password login only, the internal SFTP server) and a throw-away local
// user whose home is a temporary folder. sshd and its sessions run in their
// own process group, ended with the object; then the user is removed.
#pragma once

#include "net/tests/ftp_test_server.h"
#include "net/tests/system_user.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <unistd.h>

namespace kavrel::testing {

class SshdTestServer {
 public:
  SshdTestServer() {
    if (!QFile::exists(QStringLiteral("/usr/sbin/sshd"))) {
      skipReason_ = "sshd is not installed";
      return;
    }
    dir_ = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/kavrel-sshd-XXXXXX"));
    QFile::setPermissions(dir_->path(), QFile::permissions(dir_->path()) | QFile::ExeGroup | QFile::ExeOther |
                                            QFile::ReadGroup | QFile::ReadOther);
    home_ = dir_->path() + QStringLiteral("/home");
    QDir().mkpath(home_);
    user_ = std::make_unique<ThrowAwayUser>(home_);
    if (!user_->ok()) {
      skipReason_ = user_->skipReason();
      return;
    }
    // sshd insists on its privilege-separation folder.
    QDir().mkpath(QStringLiteral("/run/sshd"));
    if (!makeHostKey()) {
      skipReason_ = "ssh-keygen cannot make a host key";
      return;
    }
    for (int attempt = 0; attempt < 5 && !port_; ++attempt) start(closedLoopbackPort());
    if (!port_) skipReason_ = "sshd cannot run here";
  }
  ~SshdTestServer() { stop(); }
  SshdTestServer(const SshdTestServer&) = delete;
  SshdTestServer& operator=(const SshdTestServer&) = delete;

  // Why the SFTP tests cannot run here; nullptr when they can.
  const char* skipReason() const { return skipReason_; }
  int port() const { return port_; }
  QString address() const { return QStringLiteral("sftp://127.0.0.1:") + QString::number(port_); }
  const QString& user() const { return user_->name(); }
  const QString& password() const { return user_->password(); }
  const QString& home() const { return home_; }
  // A folder in the user's home that the user owns.
  void makeFolder(const QString& relativePath) const {
    QDir(home_).mkpath(relativePath);
    runQuietly(QStringLiteral("/bin/chown"), {user_->name() + ':' + user_->name(), home_ + '/' + relativePath});
  }
  QByteArray readStored(const QString& relativePath) const {
    QFile file(home_ + QLatin1Char('/') + relativePath);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }
  // "SHA256:..." of the host key, as ssh-keygen shows it.
  QString fingerprint() const {
    QByteArray output;
    runQuietly(QStringLiteral("/usr/bin/ssh-keygen"),
               {QStringLiteral("-l"), QStringLiteral("-E"), QStringLiteral("sha256"), QStringLiteral("-f"),
                hostKey_ + QStringLiteral(".pub")},
               {}, &output);
    return QString::fromLatin1(output).section(QLatin1Char(' '), 1, 1);
  }
  // A new host key, served on the same port.
  bool replaceHostKey() {
    const int port = port_;
    stop();
    if (!makeHostKey()) return false;
    for (int attempt = 0; attempt < 50 && !port_; ++attempt) {
      if (attempt) QThread::msleep(100);
      start(port);
    }
    return port_ != 0;
  }
  // What sshd logged (its -e output).
  QByteArray log() {
    log_ += process_.readAll();
    return log_;
  }

 private:
  bool makeHostKey() {
    hostKey_ = dir_->path() + QStringLiteral("/host_ed25519");
    QFile::remove(hostKey_);
    QFile::remove(hostKey_ + QStringLiteral(".pub"));
    return runQuietly(QStringLiteral("/usr/bin/ssh-keygen"),
                      {QStringLiteral("-q"), QStringLiteral("-t"), QStringLiteral("ed25519"), QStringLiteral("-N"),
                       QString(), QStringLiteral("-f"), hostKey_}) == 0;
  }
  void stop() {
    if (process_.processId() > 0) ::kill(-static_cast<pid_t>(process_.processId()), SIGKILL);
    process_.waitForFinished(5000);
    log_ += process_.readAll();
    port_ = 0;
  }
  void start(int port) {
    const QString config = dir_->path() + QStringLiteral("/sshd_config");
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return;
    const QString lines =
        QStringList{"ListenAddress 127.0.0.1:" + QString::number(port), "HostKey " + hostKey_, "PidFile none",
                    "UsePAM no", "PasswordAuthentication yes", "KbdInteractiveAuthentication no",
                    "PubkeyAuthentication no", "PermitRootLogin no", "AllowUsers " + user_->name(),
                    "StrictModes no", "AuthorizedKeysFile none", "Subsystem sftp internal-sftp",
                    "LogLevel VERBOSE"}
            .join(QLatin1Char('\n')) +
        QLatin1Char('\n');
    file.write(lines.toUtf8());
    file.close();
    process_.setProcessChannelMode(QProcess::MergedChannels);
    process_.setChildProcessModifier([] { ::setsid(); });
    process_.start(QStringLiteral("/usr/sbin/sshd"), {QStringLiteral("-D"), QStringLiteral("-e"),
                                                      QStringLiteral("-f"), config});
    if (!process_.waitForStarted(5000)) return;
    for (int i = 0; i < 100 && process_.state() == QProcess::Running; ++i) {
      if (loopbackPortListens(port)) {
        port_ = port;
        return;
      }
      QThread::msleep(50);
    }
    stop();
  }

  const char* skipReason_ = nullptr;
  std::unique_ptr<QTemporaryDir> dir_;
  QString home_;
  QString hostKey_;
  std::unique_ptr<ThrowAwayUser> user_;
  QProcess process_;
  QByteArray log_;
  int port_ = 0;
};

}  // namespace kavrel::testing
