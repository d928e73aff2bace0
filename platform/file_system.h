// file_system.h: the Windows file-system operations the commands use,
// realised on POSIX over a DriveMap. Every path argument is a Windows path
// text; failures are Status values from the catalogue, never exceptions.
//
// Semantics kept from Windows:
//  - fileExists is false for a folder; folderExists is false for a file.
//  - attributes: hidden = name starts with "."; readOnly = owner write bit
//    clear; directory as the file system says. setNormal gives the owner
//    write permission back.
//  - entries: every entry but "." and "..", hidden ones included, in the
//    order the platform returns them.
//  - copyFile replaces the destination atomically (temporary file beside it,
//    then rename), keeps the source's modification time and permission bits,
//    refuses a read-only destination, and leaves no temporary file behind on
//    failure.
//  - rename never replaces another entry; the identical name and a change of
//    letter case only succeed, also on a case-folding file system.
//  - writeAll and AtomicFile write an unnamed file (O_TMPFILE) and give it
//    its name only when complete; a kill before then leaves nothing. Where
//    the file system has no unnamed files, or for the instant of replacing
//    an existing file, a recognisable named temporary is used
//    (".NAME.kvtmp-PID-..."); the first write of a process into a folder
//    removes the ones whose process is gone (removeStaleTemporaries).
// Names Windows cannot hold are refused where something is created
// (copyFile's destination, makeFolder, rename's new name, writeAll).
#pragma once

#include "platform/drive_map.h"
#include "platform/status.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace kavrel {

struct FileAttributes {
  bool hidden = false;
  bool readOnly = false;
  bool directory = false;
  // The entry itself is a symbolic link; the other fields describe what it
  // points to (a dangling link: not a directory, not read-only).
  bool symbolicLink = false;
};

// Nanoseconds since the Unix epoch.
using FileTime = int64_t;

// A file being written without a name (or under a temporary one) in the
// folder of its final path. commit() flushes (and, when asked, fsyncs the
// file and its folder) and gives it its final name, replacing a file there;
// destroying an uncommitted AtomicFile leaves nothing behind.
class AtomicFile {
 public:
  ~AtomicFile();
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  // Opens hostPath's temporary. An existing read-only file at hostPath is
  // refused (PermissionDenied).
  static Result<std::unique_ptr<AtomicFile>> create(const QString& hostPath);
  // create() for a path the caller knows holds nothing (in a folder it has
  // just made): no look at the final path first.
  static Result<std::unique_ptr<AtomicFile>> createNew(const QString& hostPath);
  // The file `name` in the folder open as dirFd (which must stay open until
  // commit or destruction), for callers that reached that folder without
  // following links. A link at `name` is never followed. With replace false
  // the commit fails if anything has that name by then; with replace true it
  // replaces the file there (the caller has checked it). mode is the new
  // file's permission bits before the umask.
  static Result<std::unique_ptr<AtomicFile>> createAt(int dirFd, const std::string& name, uint32_t mode, bool replace);

  Status write(const char* data, int64_t size);
  Status write(const QByteArray& bytes) { return write(bytes.constData(), bytes.size()); }
  // Sets the modification time and permission bits the final file will have.
  Status setTimeAndMode(FileTime mtime, uint32_t mode);
  // Sets the modification time only; the permission bits stay as created.
  Status setTime(FileTime mtime);
  Status commit(bool durable = false);
  int fd() const { return fd_; }
  const QString& finalPath() const { return finalPath_; }

 private:
  AtomicFile(int fd, QString finalPath, QString tempPath);
  // commit() of a file made without a name (tempPath_ empty).
  Status commitUnnamed(bool durable);
  // commit() of a file made by createAt.
  Status commitAt(bool durable);
  int fd_ = -1;
  QString finalPath_;
  QString tempPath_;
  bool committed_ = false;
  // createAt's folder (not owned) and names in it; -1 for a path.
  int dirFd_ = -1;
  std::string name_;
  std::string tempName_;
  bool replace_ = false;
  // The time given to setTimeAndMode, stamped again after the rename for
  // file systems whose rename touches it (fusefat, for one).
  FileTime mtime_ = 0;
  bool hasTime_ = false;
};

class FileSystem {
 public:
  explicit FileSystem(DriveMap map = DriveMap::fromUserSettings());

  const DriveMap& driveMap() const { return map_; }
  Result<QString> hostPath(const QString& windowsPath) const { return map_.toHost(windowsPath); }

  bool fileExists(const QString& path) const;
  bool folderExists(const QString& path) const;
  Result<int64_t> length(const QString& path) const;
  Result<FileTime> modificationTime(const QString& path) const;
  Result<FileAttributes> attributes(const QString& path) const;
  Status setNormal(const QString& path) const;
  Result<QStringList> entries(const QString& folder) const;

  Status copyFile(const QString& source, const QString& destination) const;
  Status deleteFile(const QString& path) const;
  Status rename(const QString& oldPath, const QString& newPath) const;
  Status makeFolder(const QString& path) const;
  Status removeFolder(const QString& path) const;

  Result<QByteArray> readAll(const QString& path) const;
  Status writeAll(const QString& path, const QByteArray& bytes, bool durable = false) const;

 private:
  DriveMap map_;
};

// Entries that are no file to read: they are never opened (a pipe would
// wait for a writer, a device may act on being opened) and are skipped with
// the reason notCopyableReason gives.
enum class NotCopyable { Pipe, Socket, Device, DanglingLink, LinkLoop };
QString notCopyableReason(NotCopyable kind);

// Host-path forms of the same operations, for code that already translated.
namespace host {
// Why hostPath (links followed) leads to no regular file or folder, if so.
std::optional<NotCopyable> whyNotCopyable(const QString& hostPath);
// Opens a regular file for reading; anything else is refused unopened
// (PermissionDenied; notCopyable, when given, receives why).
Result<int> openRegularFile(const QString& hostPath, std::optional<NotCopyable>* notCopyable = nullptr);
// A whole-file copy; syncFile makes the copy durable (fsync) before it
// takes its name, its folder is left to the caller to sync.
Status copyFile(const QString& source, const QString& destination, bool syncFile = false);
// copyFile of a source a folder listing has just shown as a regular file
// (listedAsFile): the look before opening it is spared; destinationIsNew:
// the destination is known not to exist (AtomicFile::createNew).
Status copyListedFile(const QString& source, const QString& destination, bool syncFile, bool listedAsFile,
                      bool destinationIsNew = false);
// Whether one syncfs of the file system holding hostPath makes everything
// written to it durable (not so through FUSE, where each file's fsync is
// what reaches the disk's own driver).
bool syncsWholeFileSystem(const QString& hostPath);
// Whether the file system holding hostPath keeps modification times in
// steps of two seconds (FAT and exFAT, also through FUSE).
bool keepsTwoSecondTimes(const QString& hostPath);
Status renameNoReplace(const QString& oldPath, const QString& newPath);
Status fsyncFolderOf(const QString& path);
// Removes the temporaries of ours in hostFolder whose writing process is
// gone, and finishes a change of letter case that was cut off between its
// two renames. Looks at each folder once until forgetCleanedFolders, which
// each command calls as it starts.
void removeStaleTemporaries(const QString& hostFolder);
void forgetCleanedFolders();
// Whether a host name is one of our temporaries (".NAME.kvtmp-PID-...").
bool isTemporaryName(const char* name);
// An unnamed file (O_TMPFILE) in the folder of hostPath, open for reading
// and writing; nameUnnamedFile gives it finalPath, replacing a file there.
Result<int> openUnnamedFile(const QString& hostPath);
Status nameUnnamedFile(int fd, const QString& finalPath);
// Creates and opens a recognisable named temporary beside hostPath (the
// final path); tempPath receives its host path.
Result<int> createNamedTemporary(const QString& hostPath, QString& tempPath);
}  // namespace host

}  // namespace kavrel
