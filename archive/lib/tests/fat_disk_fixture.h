// fat_disk_fixture.h: a real FAT disk image mounted through FUSE (fusefat)
// for the library tests: a file system that folds letter case, as the
// disks of Windows users do. Skipped where none can be mounted (no root,
// no /dev/fuse, no fusefat or mkfs.vfat).
#pragma once

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <unistd.h>

namespace kavrel::arc::testing {

class FatDisk {
 public:
  // Mounts a fresh 16 MB FAT image; empty() when that cannot be done here
  // (why() says why).
  FatDisk() {
    const QString fusefat = QStandardPaths::findExecutable(QStringLiteral("fusefat"));
    QString mkfs = QStandardPaths::findExecutable(QStringLiteral("mkfs.vfat"));
    if (mkfs.isEmpty())
      mkfs = QStandardPaths::findExecutable(QStringLiteral("mkfs.vfat"), {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin")});
    if (::geteuid() != 0 || ::access("/dev/fuse", R_OK | W_OK) != 0 || fusefat.isEmpty() || mkfs.isEmpty()) {
      why_ = "no FAT disk can be mounted here: needs root, /dev/fuse, fusefat and mkfs.vfat";
      return;
    }
    const QString image = work_.path() + QStringLiteral("/fat.img");
    const QString mountPoint = work_.path() + QStringLiteral("/mnt");
    QDir().mkpath(mountPoint);
    QFile file(image);
    if (!file.open(QIODevice::WriteOnly) || !file.resize(16 * 1024 * 1024) || QProcess::execute(mkfs, {image}) != 0) {
      why_ = "the FAT image could not be made";
      return;
    }
    file.close();
    if (QProcess::execute(fusefat, {QStringLiteral("-o"), QStringLiteral("rw+"), image, mountPoint}) != 0) {
      why_ = "fusefat could not mount the image";
      return;
    }
    for (int i = 0; i < 100 && !mounted(mountPoint); ++i) QThread::msleep(20);
    if (!mounted(mountPoint)) {
      why_ = "the FAT image did not appear as mounted";
      return;
    }
    mountPoint_ = mountPoint;
  }
  ~FatDisk() {
    if (mountPoint_.isEmpty()) return;
    QProcess::execute(QStringLiteral("fusermount"), {QStringLiteral("-u"), mountPoint_});
    for (int i = 0; i < 100 && mounted(mountPoint_); ++i) QThread::msleep(20);
  }
  FatDisk(const FatDisk&) = delete;
  FatDisk& operator=(const FatDisk&) = delete;

  bool empty() const { return mountPoint_.isEmpty(); }
  const char* why() const { return why_; }
  const QString& folder() const { return mountPoint_; }

 private:
  static bool mounted(const QString& folder) {
    QFile mounts(QStringLiteral("/proc/mounts"));
    if (!mounts.open(QIODevice::ReadOnly)) return false;
    return mounts.readAll().contains(' ' + QFile::encodeName(folder) + ' ');
  }
  QTemporaryDir work_;
  QString mountPoint_;
  const char* why_ = "";
};

}  // namespace kavrel::arc::testing
