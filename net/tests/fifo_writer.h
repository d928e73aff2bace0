// fifo_writer.h: a named pipe with a writer waiting on it, which tells
// whether anything opened the pipe for reading: the writer's open returns
// (and its process ends) only once a reader has opened the pipe.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace kavrel::testing {

class FifoWriter {
 public:
  explicit FifoWriter(const QString& hostPath) : path_(QFile::encodeName(hostPath)) {
    if (::mkfifo(path_.constData(), 0600) != 0) {
      ADD_FAILURE() << "mkfifo " << path_.constData();
      return;
    }
    pid_ = ::fork();
    if (pid_ == 0) {
      const int fd = ::open(path_.constData(), O_WRONLY);  // waits for a reader
      _exit(fd >= 0 ? 0 : 1);
    }
    waitUntilBlocked();
  }
  ~FifoWriter() {
    if (pid_ <= 0) return;
    // Our own reader releases the writer if nothing else did.
    const int fd = ::open(path_.constData(), O_RDONLY | O_NONBLOCK);
    int status = 0;
    if (::waitpid(pid_, &status, 0) != pid_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status, 0);
    }
    if (fd >= 0) ::close(fd);
  }
  FifoWriter(const FifoWriter&) = delete;
  FifoWriter& operator=(const FifoWriter&) = delete;

  // Whether some reader opened the pipe since it was made.
  bool wasOpened() {
    for (int i = 0; i < 20; ++i) {
      if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
        pid_ = 0;
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

 private:
  // The child sleeps in open() before anything is tried on the pipe.
  void waitUntilBlocked() {
    const QString stat = QStringLiteral("/proc/%1/stat").arg(pid_);
    for (int i = 0; i < 200; ++i) {
      QFile file(stat);
      if (file.open(QIODevice::ReadOnly)) {
        const QByteArray line = file.readAll();
        const qsizetype close = line.lastIndexOf(')');
        if (close > 0 && line.mid(close + 2, 1) == "S") return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

  QByteArray path_;
  pid_t pid_ = -1;
};

}  // namespace kavrel::testing
