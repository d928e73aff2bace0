// vsftpd_test_server.h: a real FTPS server on 127.0.0.1 for the TLS tests:
// vsftpd on a free port with a self-signed certificate made by openssl, a
// throw-away local user whose home is a temporary folder, and its protocol
// log switched on. TLS is offered, or required for the login and the data.
// Stopped, and the user removed, when the object goes.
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

enum class FtpsMode { Offered, Required };

class VsftpdTestServer {
 public:
  explicit VsftpdTestServer(FtpsMode mode) {
    dir_ = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/kavrel-vsftpd-XXXXXX"));
    // The user must reach its home below this folder.
    QFile::setPermissions(dir_->path(), QFile::permissions(dir_->path()) | QFile::ExeGroup | QFile::ExeOther |
                                            QFile::ReadGroup | QFile::ReadOther);
    home_ = dir_->path() + QStringLiteral("/home");
    certificate_ = dir_->path() + QStringLiteral("/cert.pem");
    key_ = dir_->path() + QStringLiteral("/key.pem");
    log_ = dir_->path() + QStringLiteral("/vsftpd.log");
    QDir().mkpath(home_);
    QDir().mkpath(dir_->path() + QStringLiteral("/empty"));
    user_ = std::make_unique<ThrowAwayUser>(home_);
    if (!user_->ok()) return;
    if (!makeCertificate()) {
      ADD_FAILURE() << "openssl could not make a certificate";
      return;
    }
    required_ = mode == FtpsMode::Required;
    for (int attempt = 0; attempt < 5 && !port_; ++attempt) start(closedLoopbackPort());
    if (!port_) ADD_FAILURE() << "vsftpd did not start: " << process_.readAll().constData();
  }
  ~VsftpdTestServer() {
    stop();
    if (::testing::Test::HasFailure() && dir_) {
      dir_->setAutoRemove(false);
      std::fprintf(stderr, "kept for inspection: %s\n", qPrintable(dir_->path()));
    }
  }

  // Why these tests cannot run here; nullptr when they can.
  const char* skipReason() const { return user_ && !user_->ok() ? user_->skipReason() : nullptr; }
  int port() const { return port_; }
  QString address(const QString& scheme = QString()) const {
    return scheme + QStringLiteral("127.0.0.1:") + QString::number(port_);
  }
  const QString& user() const { return user_->name(); }
  const QString& password() const { return user_->password(); }
  QByteArray readStored(const QString& relativePath) const {
    QFile file(home_ + QLatin1Char('/') + relativePath);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }
  // The FTP commands the server received, one a line ("PASS <password>").
  QStringList commands() const {
    QFile file(log_);
    QStringList out;
    if (!file.open(QIODevice::ReadOnly)) return out;
    for (const QByteArray& line : file.readAll().split('\n')) {
      const int at = line.indexOf("FTP command: ");
      if (at < 0) continue;
      // ... FTP command: Client "127.0.0.1", "STOR f"
      const int open = line.indexOf(", \"", at);
      if (open >= 0) out << QString::fromUtf8(line.mid(open + 3).chopped(1));
    }
    return out;
  }
  QStringList commandsNamed(const QString& verb) const {
    QStringList out;
    for (const QString& line : commands())
      if (line.section(QLatin1Char(' '), 0, 0).compare(verb, Qt::CaseInsensitive) == 0) out << line;
    return out;
  }
  // The SHA-256 fingerprint of the certificate, as openssl prints it.
  QString fingerprint() const {
    QByteArray output;
    runQuietly(QStringLiteral("/usr/bin/openssl"),
               {QStringLiteral("x509"), QStringLiteral("-noout"), QStringLiteral("-fingerprint"),
                QStringLiteral("-sha256"), QStringLiteral("-in"), certificate_},
               {}, &output);
    return QString::fromLatin1(output.trimmed()).section(QLatin1Char('='), 1);
  }
  // A new key and certificate, served on the same port (vsftpd reads them
  // once, at its start).
  bool replaceCertificate() {
    const int port = port_;
    stop();
    if (!makeCertificate()) return false;
    for (int attempt = 0; attempt < 50 && !port_; ++attempt) {
      if (attempt) QThread::msleep(100);
      start(port);
    }
    return port_ != 0;
  }

 private:
  // The server and every session process it forked: its own process group.
  void stop() {
    if (process_.processId() > 0) ::kill(-static_cast<pid_t>(process_.processId()), SIGKILL);
    process_.waitForFinished(5000);
    port_ = 0;
  }
  void start(int port) {
    const QString config = dir_->path() + QStringLiteral("/vsftpd.conf");
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return;
    const QString lines = QStringList{
        "listen=YES", "listen_ipv6=NO", "listen_address=127.0.0.1", "listen_port=" + QString::number(port),
        "background=NO", "anonymous_enable=NO", "local_enable=YES", "write_enable=YES", "local_umask=022",
        "pam_service_name=vsftpd", "secure_chroot_dir=" + dir_->path() + "/empty", "chroot_local_user=NO",
        "connect_from_port_20=NO", "seccomp_sandbox=NO", "isolate=NO", "isolate_network=NO",
        "xferlog_enable=YES", "xferlog_std_format=NO", "log_ftp_protocol=YES",
        "vsftpd_log_file=" + log_, "ssl_enable=YES", "rsa_cert_file=" + certificate_,
        "rsa_private_key_file=" + key_, "allow_anon_ssl=NO", "ssl_ciphers=HIGH",
        QString("force_local_logins_ssl=") + (required_ ? "YES" : "NO"),
        QString("force_local_data_ssl=") + (required_ ? "YES" : "NO"),
    }.join(QLatin1Char('\n')) + QLatin1Char('\n');
    file.write(lines.toUtf8());
    file.close();
    process_.setProcessChannelMode(QProcess::MergedChannels);
    process_.setChildProcessModifier([] { ::setsid(); });
    process_.start(QStringLiteral("/usr/sbin/vsftpd"), {config});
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
  bool makeCertificate() {
    QFile::remove(certificate_);
    QFile::remove(key_);
    return runQuietly(QStringLiteral("/usr/bin/openssl"),
                      {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                       QStringLiteral("rsa:2048"), QStringLiteral("-nodes"), QStringLiteral("-days"),
                       QStringLiteral("2"), QStringLiteral("-subj"), QStringLiteral("/CN=kavrel test server"),
                       QStringLiteral("-keyout"), key_, QStringLiteral("-out"), certificate_}) == 0;
  }

  std::unique_ptr<QTemporaryDir> dir_;
  QString home_;
  std::unique_ptr<ThrowAwayUser> user_;
  QString certificate_;
  QString key_;
  QString log_;
  bool required_ = false;
  QProcess process_;
  int port_ = 0;
};

}  // namespace kavrel::testing
