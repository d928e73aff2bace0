// recorder.h: the record_args stand-in program for the launcher tests:
// copies of it placed at Windows paths of a sandbox, and the record it
// leaves (working folder and argv), waited for a few seconds at most.
#pragma once

#include "tests/support/sandbox.h"

#include <QElapsedTimer>
#include <QFile>
#include <QStringList>
#include <QThread>

#include <gtest/gtest.h>

#include <optional>

namespace kavrel::testing {

struct Record {
  QString cwd;
  QStringList argv;  // argv[0] first
};

class Recorder {
 public:
  explicit Recorder(const DriveSandbox& drives)
      : drives_(drives), file_(drives.root() + QStringLiteral("/record_args.out")) {
    qputenv("KAVREL_RECORD_FILE", QFile::encodeName(file_));
  }
  ~Recorder() { qunsetenv("KAVREL_RECORD_FILE"); }

  static QString builtProgram() { return QStringLiteral(KAVREL_BIN_DIR "/record_args"); }

  // A copy of the program at windowsPath; returns its host path.
  QString installAt(const QString& windowsPath) const {
    drives_.writeFile(windowsPath, QByteArray());
    const QString host = drives_.host(windowsPath);
    QFile::remove(host);
    EXPECT_TRUE(QFile::copy(builtProgram(), host)) << qPrintable(host);
    QFile::setPermissions(host, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                                    QFile::ExeGroup);
    return host;
  }

  std::optional<Record> wait() const {
    QElapsedTimer timer;
    timer.start();
    while (!QFile::exists(file_)) {
      if (timer.elapsed() > 5000) return std::nullopt;
      QThread::msleep(10);
    }
    QFile file(file_);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    QList<QByteArray> fields = file.readAll().split('\0');
    file.close();
    QFile::remove(file_);
    if (fields.size() < 3) return std::nullopt;
    fields.removeLast();
    Record record;
    record.cwd = QFile::decodeName(fields.takeFirst());
    for (const QByteArray& field : fields) record.argv << QFile::decodeName(field);
    return record;
  }
  bool recorded() const { return QFile::exists(file_); }

 private:
  const DriveSandbox& drives_;
  QString file_;
};

}  // namespace kavrel::testing
