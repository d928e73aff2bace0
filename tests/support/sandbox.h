// sandbox.h: a temporary home and drive letters mapped to temporary folders,
// so tests speak Windows paths (C:\data, D:\bak) over real files.
//
// TestHome points HOME and the XDG variables at a fresh temporary folder for
// its lifetime (settings store, key file, cache), and restores them after.
// DriveSandbox makes one folder per mapped letter under its own temporary
// folder and writes the "Drives" section into the temporary home's settings
// store, so that the archiver libraries see the same map. The folders are
// kept when the test fails (their path is printed).
#pragma once

#include "platform/drive_map.h"
#include "platform/file_system.h"

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <map>
#include <memory>

namespace kavrel::testing {

class TestHome {
 public:
  TestHome();
  ~TestHome();
  const QString& path() const { return root_; }
  QString settingsPath() const;

 private:
  std::unique_ptr<QTemporaryDir> dir_;
  QString root_;
  std::map<QByteArray, QByteArray> saved_;
  std::map<QByteArray, bool> had_;
};

class DriveSandbox {
 public:
  // letters: e.g. "CD" maps C: and D: to fresh folders; A: too if listed.
  explicit DriveSandbox(const QString& letters = QStringLiteral("C"));
  ~DriveSandbox();

  const QString& root() const { return root_; }
  QString folderOf(QChar letter) const;
  const DriveMap& map() const { return map_; }
  FileSystem fileSystem() const { return FileSystem(map_); }
  // Host path of a Windows path through the map (components as given).
  QString host(const QString& windowsPath) const;

  // Helpers on Windows paths; parent folders are made as needed.
  void writeFile(const QString& windowsPath, const QByteArray& bytes) const;
  QByteArray readFile(const QString& windowsPath) const;
  void makeFolder(const QString& windowsPath) const;
  bool exists(const QString& windowsPath) const;
  // Sets the modification time, in seconds since the epoch.
  void setTime(const QString& windowsPath, qint64 secondsSinceEpoch) const;

 private:
  TestHome home_;
  std::unique_ptr<QTemporaryDir> dir_;
  QString root_;
  DriveMap map_;
};

}  // namespace kavrel::testing
