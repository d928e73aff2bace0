// The FTP password stays out of core dumps: the process is non-dumpable once
// the settings hold one. Checked in a child process, which the test's own
// process then does not share.
#include "core/settings.h"
#include "platform/secret_memory.h"
#include "tests/support/sandbox.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

namespace kavrel {
namespace {

// Runs body in a child; its exit code (0..255), or -1 when it did not exit.
template <typename Body>
int inChild(Body body) {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(body());
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(SecretMemoryTest, HoldingAPasswordMakesTheProcessNonDumpable) {
  testing::TestHome home;
  {
    SettingsStore store;
    AppSettings settings = store.loadAppSettings();
    settings.ftpPw = QString();
    ASSERT_TRUE(store.saveAppSettings(settings).ok());
  }
  // No password: the process stays as it was.
  EXPECT_EQ(inChild([] { return SettingsStore().loadAppSettings().ftpPw.isEmpty() && processIsDumpable() ? 0 : 1; }),
            0);
  // A stored password, loaded.
  EXPECT_EQ(inChild([] {
              SettingsStore store;
              AppSettings settings = store.loadAppSettings();
              settings.ftpPw = QStringLiteral("s3cret");
              if (!store.saveAppSettings(settings).ok()) return 2;
              return processIsDumpable() ? 1 : 0;
            }),
            0);
  EXPECT_EQ(inChild([] { return SettingsStore().loadAppSettings().ftpPw == QStringLiteral("s3cret") &&
                                        !processIsDumpable()
                                    ? 0
                                    : 1; }),
            0);
}

}  // namespace
}  // namespace kavrel
