#include "files/mnu_div.h"

#include "core/paths.h"
#include "files/split_checksum.h"
#include "files/split_join.h"
#include "files/split_join_reply.h"

#include <limits>
#include <optional>

namespace kavrel {

namespace {

const QString kProcedure = QStringLiteral("mnuDiv_Click");

// The highest piece count a 16-bit index allows.
constexpr int64_t kMaxPieces = std::numeric_limits<int16_t>::max();

void divide(Session& session, std::optional<BusyPointer>& busy) {
  session.getSelFilNms();
  if (session.selection.selFilCnt() != 1) {
    session.dialogs.message(QStringLiteral("分割するﾌｧｲﾙを1個指定してください"));
    return;
  }
  const QString reply = session.dialogs.prompt(QStringLiteral("何KBになるようにﾌｧｲﾙを分割しますか？"),
                                               QStringLiteral("ﾌｧｲﾙの分割"), QString());
  const int32_t kilobytes = readKbReply(reply).orThrow();
  if (kilobytes < 1) return;
  if (kilobytes > std::numeric_limits<int32_t>::max() / 1024) fail(ErrorCode::Overflow);
  const int32_t pieceSize = kilobytes * 1024;
  busy.emplace(session.dialogs);

  const QString path = nrmDir(session.window.currentFolder()) + session.selection.selFilNms(0);
  SplitSource source = SplitSource::open(session.fs, path).orThrow();
  const int64_t count = pieceCount(source.length(), pieceSize);
  if (count > kMaxPieces) fail(ErrorCode::Overflow, path);
  if (count < 2)
    session.dialogs.message(QStringLiteral("分割する必要はありません。"));
  else
    check(writePieces(session.fs, source, pieceSize, int(count), session.work));
  // NAME.crc beside the pieces, for the join here or elsewhere to check.
  if (count >= 2) {
    const uint32_t crc = crc32OfFile(source.fd(), source.length()).orThrow();
    check(writeSplitChecksum(session.fs, path, {session.selection.selFilNms(0), source.length(), crc}));
  }
  session.log.replace(QStringLiteral("Success to divide a file.") + kCrLf);
}

void concatenate(Session& session, std::optional<BusyPointer>& busy) {
  session.getSelFilNms();
  // The split's NAME.crc, selected with the pieces, is no piece.
  int count = session.selection.selFilCnt();
  for (int i = 0; i < session.selection.selFilCnt(); ++i) {
    const QString name = session.selection.selFilNms(i);
    if (sameText(name, checksumPath(filNamHed(name)))) --count;
  }
  if (count < 2) {
    session.dialogs.message(QStringLiteral("結合するﾌｧｲﾙを指定してください"));
    return;
  }
  for (int i = 0; i + 1 < count; ++i) {
    if (!sameText(filNamHed(session.selection.selFilNms(i)), filNamHed(session.selection.selFilNms(i + 1)))) {
      session.dialogs.message(QStringLiteral("ﾌｧｲﾙ名(3桁の追い番号部分を除く)は同じでなければなりません"));
      return;
    }
  }
  busy.emplace(session.dialogs);
  // The selection gives the stem and the count only: the pieces read are
  // always those numbered 0 .. count - 1.
  const QString path = nrmDir(session.window.currentFolder()) + filNamHed(session.selection.selFilNms(0));
  check(joinPieces(session.fs, path, count, session.work));
  session.log.replace(QStringLiteral("Success to concatenate files.") + kCrLf);
}

}  // namespace

void mnuDiv_Click(Session& session, int index) {
  // Temporaries a killed run left behind go at this command's first write.
  host::forgetCleanedFolders();
  if (index != 0 && index != 1) return;
  // Declared outside the trap so that its box still shows the hourglass and
  // the default pointer comes back after it.
  std::optional<BusyPointer> busy;
  try {
    if (index == 0)
      divide(session, busy);
    else
      concatenate(session, busy);
  } catch (const Failure& failure) {
    showTrap(session.dialogs, failure.status(), kProcedure);
  }
}

QString numberedPiece(const QString& path, int index) {
  return path + QLatin1Char('.') + QString::number(index).rightJustified(3, QLatin1Char('0'));
}

}  // namespace kavrel
