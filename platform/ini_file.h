// ini_file.h: an INI file read once, looked up from memory, and edited in
// place.
//
// Files are read the way a person writes them: "key=value", the value from
// after the "=" to the end of the line, commas, semicolons, quotes and single
// backslashes included, bytes that are not UTF-8 kept (each as a lone
// surrogate U+DC80..U+DCFF, as host file names are: platform/host_name.h). Files written earlier by
// QSettings read as QSettings wrote them: a value whose every backslash is
// "\\" or "\"" is unescaped, and so is a quoted value that needed its quotes.
// A value that has no plain form (control characters, spaces at either end,
// a text the rules above would change) is written in our escaped form
// @"...".
//
// Saving one key rewrites only that key's line; every other line, damaged
// or not understood, goes back to the disk byte for byte. The file is
// replaced atomically and synced. When the file changed on the disk since it
// was read (a hand edit while the program runs), it is read again first.
#pragma once

#include "platform/status.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace kavrel {

class IniFile {
 public:
  // Reads hostPath; an absent file is an empty one.
  explicit IniFile(QString hostPath);

  const QString& path() const { return path_; }
  // What could not be understood while reading, worded for the user
  // ("line 3: ..."); empty when everything was understood.
  const QString& problem() const { return problem_; }

  // The value, or nullopt when the key is absent. An exact match of section
  // and key first, else the first that matches ignoring case.
  std::optional<QString> value(const QString& section, const QString& key) const;
  // The sections that hold keys, and the keys of one, in file order.
  QStringList sections() const;
  QStringList keys(const QString& section) const;

  // Creates or replaces the value and writes the file.
  Status setValue(const QString& section, const QString& key, const QString& value);

 private:
  struct Section {
    QString name, folded;
    int header = -1;  // the "[name]" line; -1 for the keys before any section
    int last = -1;    // its last key line, or the header
  };
  void load();
  void index();
  int findLine(const QString& section, const QString& key) const;
  bool changedOnDisk() const;
  Status write();

  QString path_;
  QString problem_;
  bool unreadable_ = false;  // exists but cannot be read: never replaced
  std::vector<QByteArray> lines_;  // without their line ends
  QByteArray lineEnd_ = "\n";
  std::vector<Section> sections_;  // in file order; a name may come back
  mutable QHash<QString, int> found_;  // section + "\n" + key -> line (-1: absent), as looked up
  struct Stamp {
    bool exists = false;
    qint64 size = 0, mtimeNs = 0, inode = 0;
    bool operator==(const Stamp&) const = default;
  } stamp_;
  static Stamp stampOf(const QString& path);
};

// The value a raw INI value (the bytes after "=") stands for.
QString decodeIniValue(const QByteArray& raw);
// The bytes written for value; decodeIniValue gives value back.
QByteArray encodeIniValue(const QString& value);

}  // namespace kavrel
