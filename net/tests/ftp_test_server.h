// ftp_test_server.h: a real FTP server on 127.0.0.1 for the upload tests,
// pyftpdlib run by Debian's own interpreter on a free port with a temporary
// root. Stopped when the object goes.
#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <memory>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

// Log texts in failure messages as text, not as 16-bit units.
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

namespace kavrel::testing {

struct FtpServerOptions {
  QString user = QStringLiteral("kavrel");
  QString password = QStringLiteral("s3cret pw");
  bool noPassive = false;
  bool refuseActive = false;  // 425 to an active-mode transfer
  double greetingDelay = 0;   // seconds
  qint64 stallAfter = -1;     // bytes of an upload read before hanging
  QStringList denyWrite;  // paths relative to the root

  static FtpServerOptions refusingPassive() {
    FtpServerOptions options;
    options.noPassive = true;
    return options;
  }
  FtpServerOptions denying(const QStringList& paths) const {
    FtpServerOptions options = *this;
    options.denyWrite = paths;
    return options;
  }
};

class FtpTestServer {
 public:
  explicit FtpTestServer(const FtpServerOptions& options = {}) : options_(options) {
    dir_ = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/kavrel-ftp-XXXXXX"));
    root_ = dir_->path() + QStringLiteral("/root");
    QDir().mkpath(root_);
    commandLog_ = dir_->path() + QStringLiteral("/commands.log");
    QStringList arguments{QStringLiteral(KAVREL_NET_TESTS_DIR "/ftp_server.py"),
                          QStringLiteral("--root"), root_,
                          QStringLiteral("--user"), options.user,
                          QStringLiteral("--password"), options.password,
                          QStringLiteral("--command-log"), commandLog_};
    if (options.noPassive) arguments << QStringLiteral("--no-passive");
    if (options.refuseActive) arguments << QStringLiteral("--refuse-active");
    if (options.greetingDelay > 0)
      arguments << QStringLiteral("--greeting-delay") << QString::number(options.greetingDelay);
    if (options.stallAfter >= 0) arguments << QStringLiteral("--stall-after") << QString::number(options.stallAfter);
    for (const QString& path : options.denyWrite) arguments << QStringLiteral("--deny-write") << path;
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_.start(QStringLiteral("/usr/bin/python3"), arguments);
    if (!process_.waitForStarted(5000)) {
      ADD_FAILURE() << "cannot start /usr/bin/python3 with pyftpdlib";
      return;
    }
    QByteArray line;
    while (!line.contains('\n') && process_.waitForReadyRead(10000)) line += process_.readAll();
    if (!line.startsWith("PORT ")) {
      ADD_FAILURE() << "the FTP server did not start: " << line.constData();
      return;
    }
    port_ = line.mid(5).trimmed().toInt();
  }
  ~FtpTestServer() {
    process_.kill();
    process_.waitForFinished(5000);
    if (::testing::Test::HasFailure()) {
      dir_->setAutoRemove(false);
      std::fprintf(stderr, "kept for inspection: %s\n", qPrintable(dir_->path()));
    }
  }

  // The server stops answering (it is stopped, its sockets stay open).
  void freeze() { ::kill(static_cast<pid_t>(process_.processId()), SIGSTOP); }

  int port() const { return port_; }
  // "127.0.0.1:port", the ftpSvr setting that reaches this server.
  QString address() const { return QStringLiteral("127.0.0.1:") + QString::number(port_); }
  const QString& root() const { return root_; }
  const FtpServerOptions& options() const { return options_; }

  QByteArray readStored(const QString& relativePath) const {
    QFile file(root_ + QLatin1Char('/') + relativePath);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }
  bool stored(const QString& relativePath) const { return QFile::exists(root_ + QLatin1Char('/') + relativePath); }
  // Every command the server received, one a line (PASS without argument).
  QStringList commands() const {
    QFile file(commandLog_);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  }
  QStringList commandsNamed(const QString& verb) const {
    QStringList out;
    for (const QString& line : commands())
      if (line.section(QLatin1Char(' '), 0, 0).compare(verb, Qt::CaseInsensitive) == 0) out << line;
    return out;
  }

 private:
  FtpServerOptions options_;
  std::unique_ptr<QTemporaryDir> dir_;
  QString root_;
  QString commandLog_;
  QProcess process_;
  int port_ = 0;
};

// A port on 127.0.0.1 where nothing listens: bound once, then released.
inline int closedLoopbackPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  int port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
    port = ntohs(address.sin_port);
  ::close(fd);
  return port;
}

// Whether something accepts connections on 127.0.0.1:port.
inline bool loopbackPortListens(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port));
  const bool listens = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return listens;
}

}  // namespace kavrel::testing
