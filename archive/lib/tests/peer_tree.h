// peer_tree.h: the small tree the extract tests have the peers pack.
//
// A Japanese folder and names whose CP932 bytes hold 0x5C, a hidden file,
// an empty file, text that compresses and noise that does not; the peers
// are given "フォルダ .hidden empty" in the folder it was written to.
#pragma once

#include "archive/lib/tests/arclib_fixture.h"

#include <QDir>
#include <QFileInfo>
#include <QString>

#include <gtest/gtest.h>

#include <string>

namespace kavrel::arc::testing {

struct PeerTree {
  std::string text;
  std::string noise;

  void writeTo(const QString& folder) const {
    QDir().mkpath(folder + QStringLiteral("/フォルダ/下"));
    writeBytes(folder + QStringLiteral("/フォルダ/表示ソ.txt"), text);
    writeBytes(folder + QStringLiteral("/フォルダ/下/noise.bin"), noise);
    writeBytes(folder + QStringLiteral("/.hidden"), "h");
    writeBytes(folder + QStringLiteral("/empty"), "");
  }

  // Expects the whole tree, byte for byte, in folder; report is shown when
  // the text is not there.
  void expectIn(const QString& folder, const std::string& report) const {
    EXPECT_EQ(readBytes(folder + QStringLiteral("/フォルダ/表示ソ.txt")), text) << report;
    EXPECT_EQ(readBytes(folder + QStringLiteral("/フォルダ/下/noise.bin")), noise);
    EXPECT_EQ(readBytes(folder + QStringLiteral("/.hidden")), "h");
    EXPECT_TRUE(QFileInfo(folder + QStringLiteral("/empty")).isFile());
  }
};

}  // namespace kavrel::arc::testing
