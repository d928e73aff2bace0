// copy_record.h: what a copy made sure of, for the delete step of a move.
//
// A move deletes a source only when its copy is complete and durable and is
// not the source itself. The copy workers, given a record, fsync every file
// they copy and note here each source they copied (or skipped as not newer,
// with a destination that is another file), each folder whose entries they
// walked, and each destination folder they wrote into; sources they skipped
// or kept for any other reason are counted. The move then syncs those
// destination folders once each and deletes only what the record holds:
// anything that appeared in the source meanwhile stays, with its folder.
#pragma once

#include <QSet>
#include <QString>

namespace kavrel {

class CopyRecord {
 public:
  // A source (host path) whose copy is done; destinationFolder (host path)
  // holds the copy.
  void copied(const QString& sourceHost, const QString& destinationFolder) {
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
  bool wasWalked(const QString& sourceFolderHost) const { return folders_.contains(sourceFolderHost); }
  int keptCount() const { return kept_; }
  const QSet<QString>& destinationFolders() const { return destinationFolders_; }

 private:
  QSet<QString> sources_;
  QSet<QString> folders_;
  QSet<QString> destinationFolders_;
  int kept_ = 0;
};

}  // namespace kavrel
