#include "files/split_join_reply.h"

#include <limits>

namespace kavrel {

namespace {

bool isDigit(QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); }

// Exponents beyond this move every digit out of the 32-bit range or below
// the rounding position; the exact value no longer matters.
constexpr int kExponentLimit = 100000;

}  // namespace

Result<int32_t> readKbReply(const QString& reply) {
  const QString text = reply.normalized(QString::NormalizationForm_KC).trimmed();
  qsizetype at = 0;
  const qsizetype end = text.size();

  bool negative = false;
  if (at < end && (text[at] == QLatin1Char('+') || text[at] == QLatin1Char('-'))) {
    negative = text[at] == QLatin1Char('-');
    ++at;
  }
  // The mantissa's digits without the point, and how many came before it.
  QString digits;
  qsizetype integerDigits = 0;
  while (at < end && isDigit(text[at])) digits += text[at++];
  integerDigits = digits.size();
  if (at < end && text[at] == QLatin1Char('.')) {
    ++at;
    while (at < end && isDigit(text[at])) digits += text[at++];
  }
  if (digits.isEmpty()) return Status::error(ErrorCode::TypeMismatch);

  int64_t exponent = 0;
  if (at < end && (text[at] == QLatin1Char('e') || text[at] == QLatin1Char('E'))) {
    ++at;
    bool negativeExponent = false;
    if (at < end && (text[at] == QLatin1Char('+') || text[at] == QLatin1Char('-'))) {
      negativeExponent = text[at] == QLatin1Char('-');
      ++at;
    }
    if (at >= end || !isDigit(text[at])) return Status::error(ErrorCode::TypeMismatch);
    while (at < end && isDigit(text[at])) {
      exponent = std::min<int64_t>(exponent * 10 + (text[at].unicode() - '0'), kExponentLimit);
      ++at;
    }
    if (negativeExponent) exponent = -exponent;
  }
  if (at != end) return Status::error(ErrorCode::TypeMismatch);

  // Leading zeros carry nothing; without them the point sits after
  // pointAt digits (negative: that many zeros follow the point first).
  qsizetype first = 0;
  while (first < digits.size() && digits[first] == QLatin1Char('0')) ++first;
  if (first == digits.size()) return int32_t(0);
  digits = digits.mid(first);
  const int64_t pointAt = int64_t(integerDigits) - first + exponent;

  // More than ten whole digits is beyond any 32-bit value.
  if (pointAt > 10) return Status::error(ErrorCode::Overflow);

  int64_t whole = 0;
  for (int64_t i = 0; i < pointAt; ++i) whole = whole * 10 + (i < digits.size() ? digits[i].unicode() - '0' : 0);

  // Rounding: the first dropped digit decides, a lone 5 goes to even.
  const int64_t firstDropped = std::max<int64_t>(pointAt, 0);
  int dropped = 0;
  if (pointAt >= 0 && firstDropped < digits.size()) dropped = digits[firstDropped].unicode() - '0';
  // pointAt < 0: at least one zero follows the point, so the value is below 0.1.
  bool restNonZero = false;
  for (int64_t i = firstDropped + 1; i < digits.size(); ++i)
    if (digits[i] != QLatin1Char('0')) restNonZero = true;
  if (pointAt < 0) dropped = 0;
  if (dropped > 5 || (dropped == 5 && (restNonZero || whole % 2 == 1))) ++whole;

  const int64_t value = negative ? -whole : whole;
  if (value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max())
    return Status::error(ErrorCode::Overflow);
  return int32_t(value);
}

}  // namespace kavrel
