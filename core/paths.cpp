/*
 * Splits and completes path texts by searching for the last separator or dot. lwrPth and uprPth
 * both drop one trailing separator first, so a folder gives the same parts with or without it.
 */
#include "core/paths.h"

#include "platform/case_rule.h"

namespace kavrel {

namespace {
const QChar kSep = QLatin1Char('\\');

QString withoutOneTrailingSeparator(const QString& path) {
  return path.endsWith(kSep) ? path.left(path.size() - 1) : path;
}
}  // namespace

bool isPresent(const QString& text) {
  return QString::compare(text, QStringLiteral(" "), Qt::CaseInsensitive) > 0;
}

bool sameText(const QString& a, const QString& b) { return sameIgnoringCase(a, b); }

QString nrmDir(const QString& path) {
  // An empty text or a single space stays as it is, so a missing path does not become "\".
  if (!path.endsWith(kSep) && isPresent(path)) return path + kSep;
  return path;
}

QString lwrPth(const QString& path) {
  const QString rest = withoutOneTrailingSeparator(path);
  const qsizetype last = rest.lastIndexOf(kSep);
  return last < 0 ? rest : rest.mid(last + 1);
}

QString uprPth(const QString& path) {
  const QString rest = withoutOneTrailingSeparator(path);
  // Positions count from 1: the separator at index i is at position i + 1.
  const qsizetype position = rest.lastIndexOf(kSep) + 1;
  // Position 0 means no separator, 1 a leading one: "sub" and "\tmp" both have an empty parent.
  if (position < 2) return QString();
  return rest.left(position - 1);
}

QString filNamHed(const QString& name) {
  const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
  return dot < 0 ? name : name.left(dot);
}

QString filNamExt(const QString& name) {
  const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
  return dot < 0 ? QString() : name.mid(dot + 1);
}

}  // namespace kavrel
