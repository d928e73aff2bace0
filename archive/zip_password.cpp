/*
 * Extracts a ZIP archive by one of two routes. runZipExtract looks up two library entries through
 * passwordEntry and asks one how many members are encrypted. A positive count leads to the prompt
 * and a direct call of the other entry; anything else goes through runArchiver. The password bytes
 * are overwritten once that direct call returns.
 */
#include "archive/zip_password.h"

#include "archive/lib/include/unzip32_password.h"
#include "core/paths.h"

#include <QFile>

#include <dlfcn.h>

namespace kavrel {

namespace {

// An entry beside UnZip in the same library; nullptr when the library or
// the entry is not there (UnZip's own call then says why, or runs alone).
template <class Entry>
Entry passwordEntry(const QString& programFolder, const char* symbol) {
  const QString path = programFolder + QStringLiteral("/libunzip32.so");
  // No dlclose follows, because the returned entry is usable only while the library stays loaded.
  void* handle = ::dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) return nullptr;
  return reinterpret_cast<Entry>(::dlsym(handle, symbol));
}

void wipe(QByteArray& bytes) {
  // Writing through volatile keeps the compiler from dropping stores to a buffer that is not read
  // again.
  volatile char* data = bytes.data();
  for (qsizetype i = 0; i < bytes.size(); ++i) data[i] = 0;
}

}  // namespace

QString zipPasswordPrompt(const QString& archive) {
  return lwrPth(archive) + QStringLiteral(" は暗号化されています。ﾊﾟｽﾜｰﾄﾞを入力してください。");
}

ArchiverCall runZipExtract(Session& session, const QString& archive, const QString& commandLine) {
  const auto count = passwordEntry<UnZipEncryptedCountEntry>(session.programFolder, "UnZipEncryptedCount");
  const auto extract = passwordEntry<UnZipPasswordEntry>(session.programFolder, "UnZipPassword");
  const QByteArray path = archive.toUtf8();
  // count runs only when both entries were found; a negative count takes the plain route too.
  if (count == nullptr || extract == nullptr || count(path.constData()) <= 0)
    return runArchiver(session, Archiver::UnZip, commandLine);

  QString typed = session.dialogs.promptPassword(zipPasswordPrompt(archive), kZipPasswordTitle);
  QByteArray password = typed.toUtf8();
  typed.fill(QLatin1Char('\0'));
  QByteArray line = commandLine.toUtf8();
  ArchiverCall call;
  call.answer = QByteArray(static_cast<qsizetype>(kAnswerBufferSize), '\0');
  call.result = extract(session.window.windowHandle(), line.constData(), password.constData(), call.answer.data(),
                        kAnswerBufferSize);
  wipe(password);
  return call;
}

}  // namespace kavrel
