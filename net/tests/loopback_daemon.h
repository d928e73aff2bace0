// loopback_daemon.h: what the test servers that log in real accounts (vsftpd,
// sshd) share: a temporary folder the user can reach, a throw-away user whose
// home is in it, and the daemon in its own process group on a free port of
// 127.0.0.1, started again on the same port when its key changes. Ending the
// group ends the daemon's session processes too; then the user is removed.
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
#include <functional>
#include <memory>
#include <unistd.h>

namespace kavrel::testing {

class LoopbackDaemon {
 public:
  LoopbackDaemon(const LoopbackDaemon&) = delete;
  LoopbackDaemon& operator=(const LoopbackDaemon&) = delete;

  // Why the tests that need this server cannot run here; nullptr when they can.
  const char* skipReason() const { return skipReason_; }
  int port() const { return port_; }
  const QString& user() const { return user_->name(); }
  const QString& password() const { return user_->password(); }
  const QString& home() const { return home_; }
  QByteArray readStored(const QString& relativePath) const {
    QFile file(home_ + QLatin1Char('/') + relativePath);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }
  // A folder in the user's home that the user owns.
  void makeFolder(const QString& relativePath) const {
    QDir(home_).mkpath(relativePath);
    runQuietly(QStringLiteral("/bin/chown"), {user_->name() + ':' + user_->name(), home_ + '/' + relativePath});
  }
  // The daemon and its sessions stop answering (stopped, sockets open).
  void freeze() {
    if (process_.processId() > 0) ::kill(-static_cast<pid_t>(process_.processId()), SIGSTOP);
  }
  // What the daemon printed.
  QByteArray output() {
    output_ += process_.readAll();
    return output_;
  }

 protected:
  // program: the daemon; tag names the temporary folder.
  LoopbackDaemon(const QString& program, const char* tag) : program_(program) {
    if (!QFile::exists(program)) {
      skipReason_ = "the server program is not installed";
      return;
    }
    dir_ = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/kavrel-") + tag +
                                           QStringLiteral("-XXXXXX"));
    // The user must reach its home below this folder.
    QFile::setPermissions(dir_->path(), QFile::permissions(dir_->path()) | QFile::ExeGroup | QFile::ExeOther |
                                            QFile::ReadGroup | QFile::ReadOther);
    home_ = dir_->path() + QStringLiteral("/home");
    QDir().mkpath(home_);
    user_ = std::make_unique<ThrowAwayUser>(home_);
    if (!user_->ok()) skipReason_ = user_->skipReason();
  }
  ~LoopbackDaemon() {
    stop();
    if (::testing::Test::HasFailure() && dir_) {
      dir_->setAutoRemove(false);
      std::fprintf(stderr, "kept for inspection: %s\n", qPrintable(dir_->path()));
    }
  }

  QString path(const QString& name) const { return dir_->path() + QLatin1Char('/') + name; }
  bool ready() const { return skipReason_ == nullptr; }
  void refuse(const char* reason) { skipReason_ = reason; }

  // Starts the daemon with the arguments that make it serve on a port,
  // trying a few free ports; false when it never listened.
  bool startOnFreePort(const std::function<QStringList(int port)>& argumentsFor) {
    argumentsFor_ = argumentsFor;
    for (int attempt = 0; attempt < 5 && !port_; ++attempt) start(closedLoopbackPort());
    return port_ != 0;
  }
  // Stops the daemon, changes what it serves, and starts it on the same port.
  bool restart(const std::function<bool()>& change) {
    const int port = port_;
    stop();
    if (!change()) return false;
    for (int attempt = 0; attempt < 50 && !port_; ++attempt) {
      if (attempt) QThread::msleep(100);
      start(port);
    }
    return port_ != 0;
  }

 private:
  void start(int port) {
    process_.setProcessChannelMode(QProcess::MergedChannels);
    process_.setChildProcessModifier([] { ::setsid(); });
    process_.start(program_, argumentsFor_(port));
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
  void stop() {
    if (process_.processId() > 0) ::kill(-static_cast<pid_t>(process_.processId()), SIGKILL);
    process_.waitForFinished(5000);
    output_ += process_.readAll();
    port_ = 0;
  }

  QString program_;
  const char* skipReason_ = nullptr;
  std::unique_ptr<QTemporaryDir> dir_;
  QString home_;
  std::unique_ptr<ThrowAwayUser> user_;
  std::function<QStringList(int)> argumentsFor_;
  QProcess process_;
  QByteArray output_;
  int port_ = 0;
};

// Writes lines to a file, one a line; false when it cannot.
inline bool writeLines(const QString& path, const QStringList& lines) {
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
  return file.write((lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8()) >= 0;
}

}  // namespace kavrel::testing
