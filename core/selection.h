// selection.h: the selection table selFilNms / selFilCnt (selected file
// names and their count), the snapshot of the file list's selection.
#pragma once

#include "platform/status.h"

#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>

namespace kavrel {

class SelectionTable {
 public:
  static constexpr int kCapacity = 501;

  // getSelFilNms: names are the selected items of the file list in list
  // order. Entries from the new count upward keep what an earlier snapshot
  // left. A 502nd name fails with SubscriptOutOfRange after entries 0..500
  // were written, and the count keeps its previous value.
  Status getSelFilNms(const QStringList& selectedInListOrder);

  int16_t selFilCnt() const { return count_; }
  const QString& selFilNms(int index) const { return names_.at(index); }
  // Entries 0 .. selFilCnt - 1.
  QStringList selected() const;

 private:
  std::array<QString, kCapacity> names_{};
  int16_t count_ = 0;
};

}  // namespace kavrel
