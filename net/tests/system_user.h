// system_user.h: a throw-away local user for the servers that log in real
// accounts (vsftpd, sshd), made with useradd and removed again with userdel.
// Needs root; elsewhere skipReason() says why there is none.
#pragma once

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QThread>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <random>
#include <unistd.h>

namespace kavrel::testing {

// Runs a program to its end; its exit status, or -1 when it cannot start.
inline int runQuietly(const QString& program, const QStringList& arguments, const QByteArray& input = {},
                      QByteArray* output = nullptr) {
  QProcess process;
  process.setProcessChannelMode(QProcess::MergedChannels);
  process.start(program, arguments);
  if (!process.waitForStarted(5000)) return -1;
  if (!input.isEmpty()) process.write(input);
  process.closeWriteChannel();
  if (!process.waitForFinished(60000)) {
    process.kill();
    process.waitForFinished();
    return -1;
  }
  if (output) *output = process.readAll();
  return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

class ThrowAwayUser {
 public:
  // home: an existing folder that becomes the user's home (and is given to
  // the user).
  explicit ThrowAwayUser(const QString& home) {
    if (::geteuid() != 0) {
      skipReason_ = "making a local user needs root";
      return;
    }
    removeUsersOfEndedRuns();
    static std::atomic<int> serial{0};
    name_ = QStringLiteral("kvt%1x%2").arg(::getpid()).arg(serial++);
    std::random_device random;
    password_ = QStringLiteral("pw-%1-%2").arg(random()).arg(random());
    // useradd waits for no lock of /etc/passwd: a parallel test holding it
    // makes it fail at once, so try again a little later.
    int status = -1;
    for (int attempt = 0; attempt < 40 && status != 0; ++attempt) {
      if (attempt) QThread::msleep(250);
      status = runQuietly(QStringLiteral("/usr/sbin/useradd"),
                          {QStringLiteral("-M"), QStringLiteral("-d"), home, QStringLiteral("-s"),
                           QStringLiteral("/bin/sh"), QStringLiteral("-K"), QStringLiteral("MAIL_DIR=/nonexistent"),
                           name_});
    }
    if (status != 0) {
      skipReason_ = "useradd failed";
      return;
    }
    made_ = true;
    status = -1;
    for (int attempt = 0; attempt < 40 && status != 0; ++attempt) {
      if (attempt) QThread::msleep(250);
      status = runQuietly(QStringLiteral("/usr/sbin/chpasswd"), {}, (name_ + ':' + password_ + '\n').toUtf8());
    }
    if (status != 0) skipReason_ = "chpasswd failed";
    runQuietly(QStringLiteral("/bin/chown"), {name_ + ':' + name_, home});
  }
  ~ThrowAwayUser() {
    if (!made_) return;
    for (int attempt = 0; attempt < 40; ++attempt) {
      if (runQuietly(QStringLiteral("/usr/sbin/userdel"), {name_}) == 0) break;
      QThread::msleep(250);
    }
  }
  ThrowAwayUser(const ThrowAwayUser&) = delete;
  ThrowAwayUser& operator=(const ThrowAwayUser&) = delete;

  bool ok() const { return skipReason_ == nullptr; }
  const char* skipReason() const { return skipReason_; }
  const QString& name() const { return name_; }
  const QString& password() const { return password_; }

 private:
  // A test process that crashed left its users behind: "kvt<pid>x<n>" whose
  // process is gone.
  static void removeUsersOfEndedRuns() {
    QFile passwd(QStringLiteral("/etc/passwd"));
    if (!passwd.open(QIODevice::ReadOnly)) return;
    for (const QByteArray& line : passwd.readAll().split('\n')) {
      const QByteArray name = line.left(line.indexOf(':'));
      const int cross = name.indexOf('x', 3);
      if (!name.startsWith("kvt") || cross < 4) continue;
      bool number = false;
      const pid_t pid = static_cast<pid_t>(name.mid(3, cross - 3).toInt(&number));
      if (number && pid > 0 && ::kill(pid, 0) != 0 && errno == ESRCH)
        runQuietly(QStringLiteral("/usr/sbin/userdel"), {QString::fromLatin1(name)});
    }
  }

  QString name_;
  QString password_;
  const char* skipReason_ = nullptr;  // a literal; none: the user exists
  bool made_ = false;
};

}  // namespace kavrel::testing
