// copy_record.h: what a copy made sure of, for the delete step of a move.
//
// A move deletes a source only when its copy is complete and durable and is
// not the source itself. The copy workers, given a record, fsync every file
// they copy and note here each source they copied (or skipped as not newer,
// with a destination that is another file), each folder whose entries they
// walked, and each destination folder they wrote into; sources they skipped
// or kept for any other reason are counted. The move then syncs those
// destination folders once each and deletes only what the record holds:
// anything that appeared in the source meanwhile stays, with its folder,
// and so does a file that changed after its copy began (its state, taken
// before the copy, is compared again just before the delete).
#pragma once

#include <QHash>
#include <QSet>
#include <QString>

#include <cstdint>
#include <sys/stat.h>

namespace kavrel {

// What a source file was (links followed) when its copy began.
struct SourceState {
  dev_t device = 0;
  ino_t inode = 0;
  int64_t size = 0;
  int64_t mtimeNs = 0;
  int64_t ctimeNs = 0;
  bool operator==(const SourceState&) const = default;
  // The state of hostPath now (false when it cannot be read).
  static bool of(const QByteArray& hostPath, SourceState& out) {
    struct stat st;
    if (::stat(hostPath.constData(), &st) != 0) return false;
    out = {st.st_dev, st.st_ino, int64_t(st.st_size), int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec,
           int64_t(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec};
    return true;
  }
};

class CopyRecord {
 public:
  // A source (host path) whose copy is done; destinationFolder (host path)
  // holds the copy; before: the source's state when the copy began.
  void copied(const QString& sourceHost, const QString& destinationFolder, const SourceState& before) {
    sources_.insert(sourceHost);
    states_.insert(sourceHost, before);
    destinationFolders_.insert(destinationFolder);
  }
  // A link to a folder whose whole tree was copied.
  void copiedLink(const QString& sourceHost, const QString& destinationFolder) {
    sources_.insert(sourceHost);
    destinationFolders_.insert(destinationFolder);
  }
  // A destination folder made or written into (its entry must be durable).
  void wroteInto(const QString& destinationFolder) { destinationFolders_.insert(destinationFolder); }
  // A source folder whose entries were all met (each copied or kept).
  void walked(const QString& sourceFolderHost) { folders_.insert(sourceFolderHost); }
  // A source that was not copied and must stay.
  void kept() { ++kept_; }

  bool mayDelete(const QString& sourceHost) const { return sources_.contains(sourceHost); }
  // Whether a copied file is still what it was when its copy began.
  bool unchanged(const QString& sourceHost, const QByteArray& hostBytes) const {
    const auto it = states_.constFind(sourceHost);
    if (it == states_.constEnd()) return true;  // a link to a folder
    SourceState now;
    return SourceState::of(hostBytes, now) && now == it.value();
  }
  bool wasWalked(const QString& sourceFolderHost) const { return folders_.contains(sourceFolderHost); }
  int keptCount() const { return kept_; }
  const QSet<QString>& destinationFolders() const { return destinationFolders_; }

 private:
  QSet<QString> sources_;
  QHash<QString, SourceState> states_;
  QSet<QString> folders_;
  QSet<QString> destinationFolders_;
  int kept_ = 0;
};

}  // namespace kavrel
