// The split's size reply and the restore's disk-count reply on arbitrary
// text (UTF-8 as typed; full-width forms included).
#include "archive/backup_volumes.h"
#include "files/split_join_reply.h"

#include <QString>

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QString reply = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
  const kavrel::Result<int32_t> kb = kavrel::readKbReply(reply);
  const kavrel::Result<int16_t> disks = kavrel::diskCountFromReply(reply);
  // Reading the same text twice gives the same answer.
  if (kb.ok() != kavrel::readKbReply(reply).ok()) std::abort();
  if (kb.ok() && kb.value() != kavrel::readKbReply(reply).value()) std::abort();
  if (disks.ok() && disks.value() != kavrel::diskCountFromReply(reply).value()) std::abort();
  return 0;
}
