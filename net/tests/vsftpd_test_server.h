// vsftpd_test_server.h: a real FTPS server on 127.0.0.1 for the TLS tests:
// vsftpd with a self-signed certificate made by openssl, a throw-away local
// user (see loopback_daemon.h) and its protocol log switched on. TLS is
// offered, or required for the login and the data.
#pragma once

#include "net/tests/loopback_daemon.h"

namespace kavrel::testing {

enum class FtpsMode { Offered, Required };

class VsftpdTestServer : public LoopbackDaemon {
 public:
  explicit VsftpdTestServer(FtpsMode mode)
      : LoopbackDaemon(QStringLiteral("/usr/sbin/vsftpd"), "vsftpd"), required_(mode == FtpsMode::Required) {
    if (!ready()) return;
    QDir().mkpath(path(QStringLiteral("empty")));
    if (!makeCertificate()) {
      ADD_FAILURE() << "openssl could not make a certificate";
      return;
    }
    if (!startOnFreePort([this](int port) { return QStringList{writeConfig(port)}; }))
      ADD_FAILURE() << "vsftpd did not start: " << output().constData();
  }

  QString address(const QString& scheme = QString()) const {
    return scheme + QStringLiteral("127.0.0.1:") + QString::number(port());
  }
  // The FTP commands the server received, one a line ("PASS <password>").
  QStringList commands() const {
    QFile file(path(QStringLiteral("vsftpd.log")));
    QStringList out;
    if (!file.open(QIODevice::ReadOnly)) return out;
    for (const QByteArray& line : file.readAll().split('\n')) {
      // ... FTP command: Client "127.0.0.1", "STOR f"
      const int at = line.indexOf("FTP command: ");
      const int open = at < 0 ? -1 : line.indexOf(", \"", at);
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
                QStringLiteral("-sha256"), QStringLiteral("-in"), path(QStringLiteral("cert.pem"))},
               {}, &output);
    return QString::fromLatin1(output.trimmed()).section(QLatin1Char('='), 1);
  }
  // A new key and certificate (vsftpd reads them once, at its start).
  bool replaceCertificate() {
    return restart([this] { return makeCertificate(); });
  }
  // A key and certificate signed by a test authority made here, naming the
  // server by subjectAltName (e.g. "IP:127.0.0.1"); the authority's
  // certificate is written to caPath.
  bool useAuthoritySignedCertificate(const QString& subjectAltName, const QString& caPath) {
    return restart([&] {
      const QString openssl = QStringLiteral("/usr/bin/openssl");
      const QString caKey = path(QStringLiteral("ca.key"));
      const QString request = path(QStringLiteral("server.csr"));
      const QString extensions = path(QStringLiteral("server.ext"));
      writeLines(extensions, {"subjectAltName=" + subjectAltName, "extendedKeyUsage=serverAuth"});
      return runQuietly(openssl, {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj",
                                  "/CN=kavrel test authority", "-addext", "basicConstraints=critical,CA:TRUE",
                                  "-addext", "keyUsage=critical,keyCertSign", "-keyout", caKey, "-out",
                                  caPath}) == 0 &&
             runQuietly(openssl, {"req", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=kavrel test server",
                                  "-keyout", path(QStringLiteral("key.pem")), "-out", request}) == 0 &&
             runQuietly(openssl, {"x509", "-req", "-in", request, "-CA", caPath, "-CAkey", caKey,
                                  "-CAcreateserial", "-days", "2", "-extfile", extensions, "-out",
                                  path(QStringLiteral("cert.pem"))}) == 0;
    });
  }

 private:
  QString writeConfig(int port) const {
    const QString config = path(QStringLiteral("vsftpd.conf"));
    const QString yesOrNo = required_ ? QStringLiteral("YES") : QStringLiteral("NO");
    writeLines(config,
               {"listen=YES", "listen_ipv6=NO", "listen_address=127.0.0.1", "listen_port=" + QString::number(port),
                "background=NO", "anonymous_enable=NO", "local_enable=YES", "write_enable=YES", "local_umask=022",
                "pam_service_name=vsftpd", "secure_chroot_dir=" + path("empty"), "chroot_local_user=NO",
                "connect_from_port_20=NO", "seccomp_sandbox=NO", "isolate=NO", "isolate_network=NO",
                "xferlog_enable=YES", "xferlog_std_format=NO", "log_ftp_protocol=YES",
                "vsftpd_log_file=" + path("vsftpd.log"), "ssl_enable=YES", "rsa_cert_file=" + path("cert.pem"),
                "rsa_private_key_file=" + path("key.pem"), "allow_anon_ssl=NO", "ssl_ciphers=HIGH",
                "force_local_logins_ssl=" + yesOrNo, "force_local_data_ssl=" + yesOrNo});
    return config;
  }
  bool makeCertificate() const {
    QFile::remove(path(QStringLiteral("cert.pem")));
    QFile::remove(path(QStringLiteral("key.pem")));
    return runQuietly(QStringLiteral("/usr/bin/openssl"),
                      {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                       QStringLiteral("rsa:2048"), QStringLiteral("-nodes"), QStringLiteral("-days"),
                       QStringLiteral("2"), QStringLiteral("-subj"), QStringLiteral("/CN=kavrel test server"),
                       QStringLiteral("-keyout"), path(QStringLiteral("key.pem")), QStringLiteral("-out"),
                       path(QStringLiteral("cert.pem"))}) == 0;
  }

  bool required_;
};

}  // namespace kavrel::testing
