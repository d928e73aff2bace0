// win_inet_fixture.h: an Internet handle for the winInet tests (the proxy
// variables unset, so that loopback servers are reached directly), local
// files in a temporary folder, and the reason text of the latest failure.
#pragma once

#include "net/win_inet.h"

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace kavrel::testing {

class WinInetFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"ftp_proxy", "FTP_PROXY", "all_proxy", "ALL_PROXY"}) ::unsetenv(name);
    internet_ = winInet::InternetOpenA("", winInet::INTERNET_OPEN_TYPE_PRECONFIG, "", "", 0);
    ASSERT_NE(internet_, nullptr);
  }
  void TearDown() override {
    if (internet_) EXPECT_TRUE(winInet::InternetCloseHandle(internet_));
  }
  // A local file with these bytes; its host path.
  QByteArray local(const QString& name, const QByteArray& bytes) {
    QFile file(localDir_.path() + QLatin1Char('/') + name);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return QFile::encodeName(file.fileName());
  }
  static std::string lastResponse() {
    char buffer[512];
    winInet::DWORD error = 0;
    winInet::DWORD length = sizeof buffer;
    return winInet::InternetGetLastResponseInfoA(&error, buffer, &length) ? std::string(buffer) : std::string();
  }

  winInet::HINTERNET internet_ = nullptr;
  QTemporaryDir localDir_;
};

}  // namespace kavrel::testing
