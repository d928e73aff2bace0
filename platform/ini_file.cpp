/*
 * Keeps a settings file in memory as raw lines and changes one key without reformatting the
 * others. load splits the file into lines_, index records the line range of each section, and
 * findLine walks those ranges on demand and remembers the answer in found_. Values stay encoded in
 * lines_: decodeIniValue runs at each lookup, encodeIniValue at each change. The line numbers in
 * sections_ and found_ hold only until a line is inserted, after which index has to run again.
 * setValue compares stamps, reloads if they differ, edits lines_ and calls write.
 */
#include "platform/ini_file.h"

#include "platform/file_system.h"
#include "platform/host_name.h"

#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

#include <cerrno>

namespace kavrel {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

QByteArray trimBlanks(const QByteArray& bytes) {
  qsizetype begin = 0, end = bytes.size();
  while (begin < end && isBlank(bytes[begin])) ++begin;
  while (end > begin && isBlank(bytes[end - 1])) --end;
  return bytes.mid(begin, end - begin);
}

bool isControl(QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7f; }

int hexValue(QChar c) {
  const ushort u = c.unicode();
  if (u >= '0' && u <= '9') return u - '0';
  if (u >= 'a' && u <= 'f') return u - 'a' + 10;
  if (u >= 'A' && u <= 'F') return u - 'A' + 10;
  return -1;
}

// QSettings' escapes of printable characters, "\\" and "\"": the text they
// stand for, or nullopt when text holds another escape or a bare quote (so
// QSettings did not write it).
std::optional<QString> unescapePrintable(const QString& text) {
  QString out;
  out.reserve(text.size());
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text[i];
    if (c == QLatin1Char('"')) return std::nullopt;
    if (c != QLatin1Char('\\')) {
      out += c;
      continue;
    }
    if (i + 1 >= text.size()) return std::nullopt;
    const QChar next = text[++i];
    if (next != QLatin1Char('\\') && next != QLatin1Char('"')) return std::nullopt;
    out += next;
  }
  return out;
}

// Takes the text without its quotes. decodeIniValue uses the answer to tell quotes that belong to
// the format from quotes that are part of the value.
bool neededQuotes(const QString& text) {
  return text.contains(QLatin1Char(';')) || text.contains(QLatin1Char(',')) || text.contains(QLatin1Char('=')) ||
         text.startsWith(QLatin1Char(' ')) || text.endsWith(QLatin1Char(' '));
}

// Our escaped form @"..." (\\ \" \n \r \t \xHH), or nullopt when malformed.
std::optional<QString> unescapeOurs(const QString& text) {
  // The minimum of 3 matters: in the two characters @" the same quote would count as both opening
  // and closing.
  if (text.size() < 3 || !text.startsWith(QLatin1String("@\"")) || !text.endsWith(QLatin1Char('"')))
    return std::nullopt;
  const QString inner = text.mid(2, text.size() - 3);
  QString out;
  for (qsizetype i = 0; i < inner.size(); ++i) {
    const QChar c = inner[i];
    if (c == QLatin1Char('"')) return std::nullopt;
    if (c != QLatin1Char('\\')) {
      out += c;
      continue;
    }
    if (i + 1 >= inner.size()) return std::nullopt;
    const QChar next = inner[++i];
    switch (next.unicode()) {
      case '\\': out += QLatin1Char('\\'); break;
      case '"': out += QLatin1Char('"'); break;
      case 'n': out += QLatin1Char('\n'); break;
      case 'r': out += QLatin1Char('\r'); break;
      case 't': out += QLatin1Char('\t'); break;
      case 'x': {
        if (i + 2 >= inner.size()) return std::nullopt;
        const int high = hexValue(inner[i + 1]), low = hexValue(inner[i + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        out += QChar(char16_t(high * 16 + low));
        i += 2;
        break;
      }
      default: return std::nullopt;
    }
  }
  return out;
}

QString escapeOurs(const QString& value) {
  QString out = QStringLiteral("@\"");
  for (const QChar c : value) {
    switch (c.unicode()) {
      case '\\': out += QLatin1String("\\\\"); break;
      case '"': out += QLatin1String("\\\""); break;
      case '\n': out += QLatin1String("\\n"); break;
      case '\r': out += QLatin1String("\\r"); break;
      case '\t': out += QLatin1String("\\t"); break;
      default:
        // Two hex digits are enough, because isControl accepts nothing above 0x7f: ESC is written
        // \x1b.
        if (isControl(c)) out += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
        else out += c;
    }
  }
  return out + QLatin1Char('"');
}

// Section and key names: QSettings writes %XX and %UXXXX for characters
// outside letters, digits and a few marks.
QString unescapeName(const QString& name) {
  if (!name.contains(QLatin1Char('%'))) return name;
  QString out;
  for (qsizetype i = 0; i < name.size(); ++i) {
    if (name[i] == QLatin1Char('%')) {
      const bool wide = i + 1 < name.size() && name[i + 1] == QLatin1Char('U');
      // "%20" reads two digits from i + 1 and gives a space; "%U3042" reads four from i + 2 and
      // gives U+3042.
      const qsizetype digits = wide ? 4 : 2, start = i + (wide ? 2 : 1);
      if (start + digits <= name.size()) {
        int code = 0;
        bool good = true;
        for (qsizetype d = 0; d < digits; ++d) {
          const int v = hexValue(name[start + d]);
          good = good && v >= 0;
          code = code * 16 + v;
        }
        // After a bad digit (hexValue gave -1) code is meaningless, so it is used only when good
        // holds. Otherwise the "%" is copied as it stands: "50%" stays "50%".
        if (good) {
          out += QChar(char16_t(code));
          i = start + digits - 1;
          continue;
        }
      }
    }
    out += name[i];
  }
  return out;
}

// Marks that give a line its meaning are escaped, so a name cannot be read as a comment, a header
// or an early "=": "a=b" becomes "a%3Db". "%" itself becomes "%25", which unescapeName turns back.
QString escapeName(const QString& name) {
  QString out;
  for (const QChar c : name) {
    const ushort u = c.unicode();
    const bool plain = u >= 0x80 || (u >= '0' && u <= '9') || (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') ||
                       u == '_' || u == '-' || u == '.' || u == ' ';
    out += plain ? QString(c) : QStringLiteral("%%1").arg(u, 2, 16, QLatin1Char('0')).toUpper();
  }
  return out;
}

QString entryName(const QString& section, const QString& key) { return section + QLatin1Char('\n') + key; }

QString describeProblem(const QString& path, int lineNumber, const QString& reason, int more) {
  QString text = QStringLiteral("設定ファイル %1 の %2 行目を読めません（%3）。").arg(path).arg(lineNumber).arg(reason);
  if (more > 0) text += QStringLiteral("ほかに %1 行を読めません。").arg(more);
  return text + QStringLiteral("読めない行は使われず、そのまま残ります。");
}

}  // namespace

// Tries the readings from strictest to loosest: the @"..." form, QSettings' quoted form or else
// its unquoted one, and last the text as it stands. A reading that fails falls through, so no
// input is an error. C:\\dir gives C:\dir, while C:\dir is kept, because "\d" is no QSettings
// escape.
QString decodeIniValue(const QByteArray& raw) {
  QString text = fromHostName(trimBlanks(raw));
  if (auto ours = unescapeOurs(text)) return *ours;
  // QSettings doubles a leading "@".
  const bool doubledAt = text.startsWith(QLatin1String("@@"));
  const QString body = doubledAt ? text.mid(1) : text;
  if (body.size() >= 2 && body.startsWith(QLatin1Char('"')) && body.endsWith(QLatin1Char('"'))) {
    // "a;b" loses its quotes, since the semicolon needed them; "abc" keeps them, since nothing in
    // it did.
    if (auto inner = unescapePrintable(body.mid(1, body.size() - 2)); inner && neededQuotes(*inner)) return *inner;
  } else if (!neededQuotes(body)) {
    if (auto plain = unescapePrintable(body)) return *plain;
  }
  return doubledAt ? body : text;
}

QByteArray encodeIniValue(const QString& value) {
  const QByteArray plain = toHostName(value);
  // Tested apart from the round trip: a value with a line break would decode to itself here, but
  // would split into two lines when the file is next read.
  bool hasControl = false;
  for (const QChar c : value) hasControl = hasControl || isControl(c);
  if (!hasControl && decodeIniValue(plain) == value) return plain;
  return toHostName(escapeOurs(value));
}

IniFile::IniFile(QString hostPath) : path_(std::move(hostPath)) { load(); }

// A path that cannot be examined gives the default stamp, with exists false. Two such stamps are
// equal, so a file that is still missing does not count as changed.
IniFile::Stamp IniFile::stampOf(const QString& path) {
  struct stat st;
  Stamp stamp;
  if (::stat(QFile::encodeName(path).constData(), &st) != 0) return stamp;
  stamp.exists = true;
  stamp.size = st.st_size;
  stamp.mtimeNs = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  stamp.inode = qint64(st.st_ino);
  return stamp;
}

void IniFile::load() {
  lines_.clear();
  problem_.clear();
  unreadable_ = false;
  // Taken before the read: if the file changes meanwhile, the stamp is the older one and the next
  // setValue loads again.
  stamp_ = stampOf(path_);
  QFile file(path_);
  if (stamp_.exists) {
    // An existing path that is no regular file or cannot be opened sets unreadable_, which makes
    // setValue refuse. An absent file leaves it false, so a first save can create the file.
    if (!QFileInfo(path_).isFile() || !file.open(QIODevice::ReadOnly)) {
      unreadable_ = true;
      problem_ = QStringLiteral("設定ファイル %1 を読めません。").arg(path_);
    } else {
      QByteArray all = file.readAll();
      // A read that failed part way gives what came before the failure: a
      // save over it would drop the rest of the file.
      if (file.error() != QFileDevice::NoError) {
        unreadable_ = true;
        problem_ = QStringLiteral("設定ファイル %1 を読めません。").arg(path_);
        all.clear();
      }
      if (all.startsWith("\xEF\xBB\xBF")) all.remove(0, 3);
      if (all.contains("\r\n")) lineEnd_ = "\r\n";
      qsizetype start = 0;
      while (start < all.size()) {
        qsizetype end = all.indexOf('\n', start);
        if (end < 0) end = all.size();
        QByteArray line = all.mid(start, end - start);
        if (line.endsWith('\r')) line.chop(1);
        lines_.push_back(std::move(line));
        start = end + 1;
      }
    }
  }
  index();
}

namespace {

// The key of a "key=value" line; nullopt for any other line.
std::optional<QString> keyOfLine(const QByteArray& raw) {
  const QByteArrayView line = QByteArrayView(raw).trimmed();
  if (line.isEmpty() || line.front() == ';' || line.front() == '#' || line.front() == '[' || line.contains('\0'))
    return std::nullopt;
  const qsizetype equals = line.indexOf('=');
  if (equals <= 0) return std::nullopt;
  return unescapeName(fromHostName(line.first(equals).trimmed().toByteArray()));
}

}  // namespace

void IniFile::index() {
  // Only the sections are indexed; a key is looked up by a walk through its
  // sections when first asked for, and remembered. A file of a few keys and
  // one of hundreds of thousands of lines both read at the speed of a scan.
  sections_.clear();
  found_.clear();
  // With header -1 the walks start at header + 1 = 0, and last = -1 keeps the range empty until a
  // key is seen.
  sections_.push_back({QString(), QString(), -1, -1});  // keys before any section
  int firstBad = 0, bad = 0;
  QString reason;
  for (int i = 0; i < int(lines_.size()); ++i) {
    const QByteArrayView line = QByteArrayView(lines_[size_t(i)]).trimmed();
    if (line.isEmpty() || line.front() == ';' || line.front() == '#') continue;
    QString why;
    if (line.contains('\0')) {
      why = QStringLiteral("NUL 文字があります");
    } else if (line.front() == '[') {
      // The name ends at the first "]" and text after it is ignored. Without one the line opens no
      // section, so keys beneath it count to the section before.
      const qsizetype close = line.indexOf(']');
      if (close < 0) {
        why = QStringLiteral("「]」がありません");
      } else {
        const QString name = unescapeName(fromHostName(line.sliced(1, close - 1).trimmed().toByteArray()));
        sections_.push_back({name, name.toCaseFolded(), i, i});
        continue;
      }
    } else {
      const qsizetype equals = line.indexOf('=');
      if (equals < 0) {
        why = QStringLiteral("「=」がありません");
      } else if (equals == 0) {
        why = QStringLiteral("キーの名前がありません");
      } else {
        // last moves only on key lines, so comments and blank lines after the final key lie
        // outside the range and setValue inserts ahead of them.
        sections_.back().last = i;
        continue;
      }
    }
    if (bad++ == 0) firstBad = i + 1, reason = why;
  }
  if (bad > 0 && problem_.isEmpty()) problem_ = describeProblem(path_, firstBad, reason, bad - 1);
}

int IniFile::findLine(const QString& section, const QString& key) const {
  const QString name = entryName(section, key);
  if (auto known = found_.constFind(name); known != found_.cend()) return *known;
  // An exact match first, else the first that matches ignoring case; the
  // first of duplicates in file order.
  const QString foldedSection = section.toCaseFolded();
  int firstFolded = -1;
  for (const Section& candidate : sections_) {
    if (candidate.folded != foldedSection) continue;
    for (int i = candidate.header + 1; i <= candidate.last; ++i) {
      const auto lineKey = keyOfLine(lines_[size_t(i)]);
      if (!lineKey) continue;
      const bool sameSection = candidate.name == section;
      if (sameSection && *lineKey == key) {
        found_.insert(name, i);
        return i;
      }
      // The walk goes on after this, as an exact match further down still wins.
      if (firstFolded < 0 && QString::compare(*lineKey, key, Qt::CaseInsensitive) == 0) firstFolded = i;
    }
  }
  // Misses are remembered too, as -1, so asking again for an absent key costs no second walk.
  found_.insert(name, firstFolded);
  return firstFolded;
}

std::optional<QString> IniFile::value(const QString& section, const QString& key) const {
  const int line = findLine(section, key);
  if (line < 0) return std::nullopt;
  const QByteArray& raw = lines_[size_t(line)];
  // Cuts at the first "=", the same one keyOfLine uses: "a=b=c" gives key a and value b=c.
  return decodeIniValue(raw.mid(raw.indexOf('=') + 1));
}

QStringList IniFile::sections() const {
  QStringList out;
  for (const Section& section : sections_) {
    // Parts whose names differ only in case are listed once, under the spelling of the first part
    // that holds a key. Keys before any section appear under an empty name.
    if (out.contains(section.name, Qt::CaseInsensitive)) continue;
    for (int i = section.header + 1; i <= section.last; ++i) {
      if (keyOfLine(lines_[size_t(i)])) {
        out << section.name;
        break;
      }
    }
  }
  return out;
}

// Sections are matched ignoring case, but keys are compared exactly, so "Key" and "key" are both
// listed.
QStringList IniFile::keys(const QString& section) const {
  QStringList out;
  const QString folded = section.toCaseFolded();
  for (const Section& candidate : sections_) {
    if (candidate.folded != folded) continue;
    for (int i = candidate.header + 1; i <= candidate.last; ++i)
      if (auto key = keyOfLine(lines_[size_t(i)]); key && !out.contains(*key)) out << *key;
  }
  return out;
}

bool IniFile::changedOnDisk() const { return !(stampOf(path_) == stamp_); }

Status IniFile::setValue(const QString& section, const QString& key, const QString& value) {
  // Must come before findLine, whose line numbers would otherwise belong to the old content.
  if (changedOnDisk()) load();
  if (unreadable_) return Status::error(ErrorCode::PermissionDenied, path_);
  const QByteArray encoded = encodeIniValue(value);
  const int line = findLine(section, key);
  if (line >= 0) {
    // Keep the key as the file spells it, spaces included.
    QByteArray& raw = lines_[size_t(line)];
    // Blanks after the "=" are kept: "size = 10" set to 12 becomes "size = 12".
    qsizetype valueStart = raw.indexOf('=') + 1;
    while (valueStart < raw.size() && isBlank(raw[valueStart])) ++valueStart;
    raw = raw.left(valueStart) + encoded;
  } else {
    const QByteArray keyLine = toHostName(escapeName(key)) + '=' + encoded;
    // After the last key of the last part of its section, or a new section
    // at the end.
    const QString folded = section.toCaseFolded();
    int after = -1;
    for (const Section& candidate : sections_)
      if (candidate.header >= 0 && candidate.folded == folded) after = candidate.last;
    // For a section without keys, last is its header line, so the key goes straight beneath the
    // header.
    if (after >= 0) {
      lines_.insert(lines_.begin() + after + 1, keyLine);
    } else {
      if (!lines_.empty() && !trimBlanks(lines_.back()).isEmpty()) lines_.emplace_back();
      lines_.push_back('[' + toHostName(escapeName(section)) + ']');
      lines_.push_back(keyLine);
    }
    // The insertion shifted line numbers, and found_ holds -1 for this key, so both tables are
    // rebuilt. Replacing a value moves no line and needs none of this.
    index();
  }
  return write();
}

Status IniFile::write() {
  QFileInfo info(path_);
  // Write through a link to the file it names.
  const QString target = info.isSymLink() && info.exists() ? info.canonicalFilePath() : path_;
  QByteArray all;
  qsizetype total = 0;
  for (const QByteArray& line : lines_) total += line.size() + lineEnd_.size();
  all.reserve(total);
  for (const QByteArray& line : lines_) all += line + lineEnd_;
  auto created = AtomicFile::create(target);
  if (!created.ok()) return created.status();
  std::unique_ptr<AtomicFile> out = std::move(created).value();
  struct stat st;
  // The replacement is a new file, so the mode bits of the old one are copied to it; the mask
  // 07777 drops the file type. With no old file, the mode it was created with stays.
  if (::stat(QFile::encodeName(target).constData(), &st) == 0) ::fchmod(out->fd(), st.st_mode & 07777);
  Status status = out->write(all);
  if (status.ok()) status = out->commit(true);
  // Without the new stamp, changedOnDisk would take this save for an outside edit and load again.
  if (status.ok()) stamp_ = stampOf(path_);
  return status;
}

}  // namespace kavrel
