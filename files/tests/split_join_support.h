// split_join_support.h: a session on C:\data for the split and join tests,
// with helpers named after what they create or check.
#pragma once

#include "files/mnu_div.h"
#include "platform/status.h"
#include "tests/support/session_fixture.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <cstdint>

namespace kavrel::testing {

class SplitJoinTest : public ::testing::Test {
 protected:
  SessionFixture f;

  SplitJoinTest() {
    f.drives.makeFolder(QStringLiteral("C:\\data"));
    f.window.folder = QStringLiteral("C:\\data");
    f.pane.setText(QStringLiteral("earlier log"));
  }

  static QString data(const QString& name) { return QStringLiteral("C:\\data\\") + name; }
  QString host(const QString& name) const { return f.drives.host(data(name)); }

  // Bytes that differ from offset to offset, so a misplaced piece shows.
  static QByteArray pattern(int64_t size, int seed = 0) {
    QByteArray bytes(size, Qt::Uninitialized);
    uint32_t x = 2463534242u + uint32_t(seed);
    for (int64_t i = 0; i < size; ++i) {
      x ^= x << 13;
      x ^= x >> 17;
      x ^= x << 5;
      bytes[qsizetype(i)] = char(x);
    }
    return bytes;
  }
  void put(const QString& name, const QByteArray& bytes) { f.drives.writeFile(data(name), bytes); }
  QByteArray get(const QString& name) const { return f.drives.readFile(data(name)); }
  bool has(const QString& name) const { return QFileInfo::exists(host(name)); }
  // A file of the given length that costs no disk.
  void putSparse(const QString& name, int64_t length) {
    QFile file(host(name));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_TRUE(file.resize(length));
  }
  void makeReadOnly(const QString& name) {
    ASSERT_TRUE(QFile::setPermissions(host(name), QFileDevice::ReadOwner | QFileDevice::ReadGroup));
  }
  // Every entry of C:\data, hidden ones (temporaries) included, sorted.
  QStringList entries() const {
    QStringList names = QDir(f.drives.host(QStringLiteral("C:\\data")))
                            .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    names.sort();
    return names;
  }

  void select(const QStringList& names) { f.window.selected = names; }
  // Runs the split with this reply; messages boxes are answered OK.
  void split(const QString& name, const QString& reply, int messages = 0) {
    select({name});
    f.dialogs.answerPrompt(reply);
    for (int i = 0; i < messages; ++i) f.dialogs.answerMessage();
    mnuDiv_Click(f.session, 0);
  }
  void join(const QStringList& names) {
    select(names);
    mnuDiv_Click(f.session, 1);
  }

  static QString trapText(ErrorCode code) { return errorDescription(code) + QStringLiteral("(in mnuDiv_Click)"); }
  // The seam's calls in order, one short text each.
  QStringList calls() const {
    QStringList out;
    for (const DialogCall& call : f.dialogs.calls()) {
      switch (call.kind) {
        case DialogCall::Kind::Message:
          out << QStringLiteral("message ") + call.text;
          break;
        case DialogCall::Kind::Prompt:
          out << QStringLiteral("prompt ") + call.text + QStringLiteral(" / ") + call.title;
          break;
        case DialogCall::Kind::Busy:
          out << (call.busy ? QStringLiteral("hourglass") : QStringLiteral("default"));
          break;
        default:
          out << QStringLiteral("other");
          break;
      }
    }
    return out;
  }

  static inline const QString kPrompt = QStringLiteral("prompt 何KBになるようにﾌｧｲﾙを分割しますか？ / ﾌｧｲﾙの分割");
  static inline const QString kDivided = QStringLiteral("Success to divide a file.\r\n");
  static inline const QString kJoined = QStringLiteral("Success to concatenate files.\r\n");
};

}  // namespace kavrel::testing
