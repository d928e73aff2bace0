// folder_walk.h: one folder of a tree walk, opened once on the host. Its
// entries come with their kind from the directory listing itself, and files
// are deleted relative to the open folder, so the folder copy and delete do
// no path lookup per entry in a large tree.
//
// Kinds follow FileSystem::attributes: directory describes what an entry
// leads to (a link to a folder counts as a folder), symbolicLink the entry
// itself. An entry that leads to no file or folder (a named pipe, a socket,
// a device, a dangling link, a link loop) says why in notCopyable; such an
// entry is never opened.
#pragma once

#include "platform/file_system.h"
#include "platform/status.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <vector>

namespace kavrel {

class HostFolder {
 public:
  struct Entry {
    QString name;
    QByteArray hostName;  // the name as the host stores it
    bool directory = false;
    bool symbolicLink = false;
    // Empty for a file or folder; otherwise why the entry is no file to copy.
    QString notCopyable;
  };

  // Opens the folder a Windows path names; PathNotFound when there is none.
  static Result<std::unique_ptr<HostFolder>> open(const FileSystem& fs, const QString& windowsFolder);
  ~HostFolder();
  HostFolder(const HostFolder&) = delete;
  HostFolder& operator=(const HostFolder&) = delete;

  const QString& hostPath() const { return hostPath_; }
  int fd() const { return fd_; }
  // Every entry but "." and "..", hidden ones included, in platform order.
  Result<std::vector<Entry>> entries() const;
  // Sets a file's attributes to normal (gives the owner write permission
  // back; a link is left as it is) and deletes it. As the permission bits of
  // a file never keep it from being deleted here, they are only given back
  // when the delete fails, which leaves the same file behind.
  Status setNormalAndDelete(const Entry& entry) const;

 private:
  HostFolder(int fd, QString hostPath) : fd_(fd), hostPath_(std::move(hostPath)) {}
  int fd_;
  QString hostPath_;
};

}  // namespace kavrel
