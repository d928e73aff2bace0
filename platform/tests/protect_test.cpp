// Data protection of the stored password.
#include "platform/protect.h"

#include "platform/user_paths.h"
#include "tests/support/sandbox.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>

namespace kavrel {
namespace {

// The first seal creates the key file, and the checks below depend on that order: 32 bytes
// readable by the owner alone, in a folder closed to others.
TEST(Protect, SealOpenAndKeyFilePermissions) {
  testing::TestHome home;
  const QString sealed = seal(QStringLiteral("pässwörd")).value();
  EXPECT_TRUE(isSealed(sealed));
  EXPECT_FALSE(sealed.contains(QStringLiteral("pässwörd")));
  EXPECT_NE(seal(QStringLiteral("pässwörd")).value(), sealed) << "a fresh nonce each time";
  EXPECT_EQ(unseal(sealed), QStringLiteral("pässwörd"));

  struct stat st;
  ASSERT_EQ(::stat(qPrintable(userKeyPath()), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(st.st_size, 32);
  ASSERT_EQ(::stat(qPrintable(QFileInfo(userKeyPath()).path()), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(Protect, PlainTamperedAndForeignValues) {
  testing::TestHome home;
  // Text without the sealed prefix passes through unchanged, so a password stored as plain text
  // stays usable.
  EXPECT_EQ(unseal(QStringLiteral("plain old")), QStringLiteral("plain old"));
  EXPECT_EQ(unseal(QString()), QString());
  QString sealed = seal(QStringLiteral("secret")).value();
  QString tampered = sealed;
  // A character well inside the base64 text, never one of the padding bits.
  const qsizetype at = qsizetype(std::strlen(kSealedPrefix)) + 10;
  // An A becomes B and anything else becomes A, so the character differs whatever the random nonce
  // produced.
  tampered[at] = tampered[at] == QLatin1Char('A') ? QLatin1Char('B') : QLatin1Char('A');
  EXPECT_EQ(unseal(tampered), QString());
  EXPECT_EQ(unseal(QLatin1String(kSealedPrefix) + QStringLiteral("!!")), QString());
  // From here the key is looked up in the new home, so the intact value from the first one no
  // longer opens.
  testing::TestHome other;
  EXPECT_EQ(unseal(sealed), QString()) << "another user's key";
}

// Puts a damaged key in place of any present one. "short" and "long" give 5 and 33 bytes around
// the proper 32; "empty" matches no branch, so opening alone leaves a file of 0 bytes. The old
// file is removed first, as a folder could not be made over it.
void damageKey(const char* how) {
  const QString path = userKeyPath();
  QDir().mkpath(QFileInfo(path).path());
  QFile::remove(path);
  if (std::strcmp(how, "folder") == 0) {
    QDir().mkpath(path);
    return;
  }
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  if (std::strcmp(how, "short") == 0) file.write("12345");
  if (std::strcmp(how, "long") == 0) file.write(QByteArray(33, 'k'));
}

TEST(Protect, DamagedKeyIsMovedAsideAndReplaced) {
  for (const char* how : {"short", "long", "empty", "folder"}) {
    SCOPED_TRACE(how);
    testing::TestHome home;
    const QString sealedBefore = seal(QStringLiteral("old")).value();
    damageKey(how);
    // A damaged key gives an empty result, and it is still there afterwards for replaceDamagedKey
    // to move.
    EXPECT_EQ(unseal(sealedBefore), QString());
    auto replaced = replaceDamagedKey();
    ASSERT_TRUE(replaced.ok()) << replaced.status().description().toStdString();
    EXPECT_TRUE(replaced.value());
    EXPECT_TRUE(QFileInfo::exists(userKeyPath() + QStringLiteral(".damaged")));
    struct stat st;
    ASSERT_EQ(::stat(qPrintable(userKeyPath()), &st), 0);
    EXPECT_EQ(st.st_size, 32);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(unseal(seal(QStringLiteral("new")).value()), QStringLiteral("new"));
    // The second call must return false, or each check would throw away the key that newly sealed
    // values need.
    EXPECT_FALSE(replaceDamagedKey().value()) << "a sound key stays";
  }
}

TEST(Protect, SealingOverADamagedKeySucceeds) {
  testing::TestHome home;
  EXPECT_FALSE(replaceDamagedKey().value()) << "no key yet is not damage";
  // Checking for damage must not create a key as a side effect.
  EXPECT_FALSE(QFileInfo::exists(userKeyPath()));
  damageKey("short");
  // No call to replaceDamagedKey comes first: seal itself has to set the damaged file aside and
  // make a new key.
  auto sealed = seal(QStringLiteral("typed again"));
  ASSERT_TRUE(sealed.ok()) << sealed.status().description().toStdString();
  EXPECT_EQ(unseal(sealed.value()), QStringLiteral("typed again"));
  EXPECT_TRUE(QFileInfo::exists(userKeyPath() + QStringLiteral(".damaged")));
}

}  // namespace
}  // namespace kavrel
