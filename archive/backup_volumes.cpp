#include "archive/backup_volumes.h"

#include "files/mnu_div.h"

#include <QRegularExpression>

#include <cmath>

namespace kavrel {

int64_t volumeCount(int64_t length) { return (length - 1) / kVolumeSize + 1; }

QString volumeName(const QString& fileName, int index, int64_t count) {
  const QString whole = QStringLiteral("a:\\") + fileName;
  return count == 1 ? whole : numberedPiece(whole, index);
}

Result<int16_t> diskCountFromReply(const QString& reply) {
  // NFKC turns full-width digits, signs and points into their ASCII forms.
  const QString text = reply.normalized(QString::NormalizationForm_KC);
  static const QRegularExpression number(
      QStringLiteral("^\\s*([+-]?(?:[0-9]+(?:\\.[0-9]*)?|\\.[0-9]+)(?:[eE][+-]?[0-9]+)?)"));
  const QRegularExpressionMatch match = number.match(text);
  if (!match.hasMatch()) return int16_t{0};
  bool ok = false;
  const double value = match.captured(1).toDouble(&ok);
  if (!ok || !std::isfinite(value)) return Status::error(ErrorCode::Overflow, reply);
  // nearbyint rounds in the default mode, to nearest with halves to even.
  const double rounded = std::nearbyint(value);
  if (rounded > 32767.0 || rounded < -32768.0) return Status::error(ErrorCode::Overflow, reply);
  return static_cast<int16_t>(rounded);
}

}  // namespace kavrel
