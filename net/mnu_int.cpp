// mnu_int.cpp: the Internet commands. Item 0 uploads the selected files over
// FTP through winInet, one connection per run, logging each transfer and
// stopping at the first failure; both handles are closed on every way out.
// A refused connect or transfer is followed in the log by one more line
// with the reason. A server whose certificate or host key nobody vouches
// for is asked about (No the default); Yes trusts it from then on.
// Item 1 opens the home page in the configured browser.
#include "net/mnu_int.h"

#include "core/paths.h"
#include "net/launch.h"
#include "net/log_text.h"
#include "net/peer_trust.h"
#include "net/win_inet.h"
#include "platform/file_system.h"
#include "platform/host_name.h"

#include <QByteArray>
#include <QFile>

#include <optional>
#include <string>

namespace kavrel {
namespace {

using namespace winInet;

const QString kNoServer = QStringLiteral("ｻｰﾊﾞが指定されていません");
const QString kNoFileSelected = QStringLiteral("ﾌｧｲﾙが選択されていません。");
const QString kTrapTag = QStringLiteral("mnuInt_Click");

// The remote folder: "/" appended when one is given and lacks it.
QString remoteFolder(const QString& ftpRDir) {
  if (isPresent(ftpRDir) && !ftpRDir.endsWith(QLatin1Char('/'))) return ftpRDir + QLatin1Char('/');
  return ftpRDir;
}

// Connects and logs in; the password's bytes are wiped once handed over.
HINTERNET connectOnce(HINTERNET internet, const AppSettings& appSet) {
  QByteArray password = appSet.ftpPw.toLocal8Bit();
  HINTERNET connection =
      InternetConnectA(internet, appSet.ftpSvr.toLocal8Bit().constData(), INTERNET_DEFAULT_FTP_PORT,
                       appSet.ftpUsr.toLocal8Bit().constData(), password.constData(), INTERNET_SERVICE_FTP, 0, 0);
  password.fill('\0');
  return connection;
}

QString trustQuestion(const PeerIdentity& peer) {
  const QString server = serverOf(peer);
  const QString fingerprint = QString::fromStdString(peer.fingerprint);
  if (peer.hostKey)
    return QStringLiteral("ｻｰﾊﾞ ") + server + QStringLiteral(" のﾎｽﾄ鍵は登録されていません。\n") +
           QStringLiteral("SHA-256: ") + fingerprint + QStringLiteral("\n\nこのﾎｽﾄ鍵を信頼して接続しますか?");
  return QStringLiteral("ｻｰﾊﾞ ") + server + QStringLiteral(" の証明書を確認できません。(") +
         shownInLog(QString::fromStdString(peer.reason)) + QStringLiteral(")\n") + QStringLiteral("SHA-256: ") +
         fingerprint + QStringLiteral("\n\nこの証明書を信頼して接続しますか?");
}

QString changedMessage(const PeerIdentity& peer) {
  return QStringLiteral("ｻｰﾊﾞ ") + serverOf(peer) +
         (peer.hostKey ? QStringLiteral(" のﾎｽﾄ鍵が") : QStringLiteral(" の証明書が")) +
         QStringLiteral("信頼したものと違います。接続しません。\nSHA-256: ") +
         QString::fromStdString(peer.fingerprint);
}

// Connects and logs in. A server not yet trusted is asked about once; Yes
// trusts it and connects again.
HINTERNET connectAndLogIn(Session& session, HINTERNET internet, StoredPeerTrust& trust) {
  HINTERNET connection = connectOnce(internet, session.appSet);
  if (connection || GetLastError() != ERROR_INTERNET_INVALID_CA) return connection;
  const PeerIdentity peer = GetLastUntrustedPeer();
  if (session.dialogs.message(trustQuestion(peer), Buttons::YesNoDefaultNo) != Answer::Yes) return nullptr;
  // Not kept for later runs when the store cannot be written; this run
  // still goes on.
  (void)trust.trust(peer);
  return connectOnce(internet, session.appSet);
}

// The reason of winInet's latest failure, as one log line.
void logReason(Session& session) {
  DWORD error = 0;
  DWORD length = 0;
  InternetGetLastResponseInfoA(&error, nullptr, &length);
  std::string text(length, '\0');
  if (length == 0 || !InternetGetLastResponseInfoA(&error, text.data(), &length)) return;
  text.resize(length);
  if (!text.empty()) session.log.appendLine(shownInLog(QString::fromUtf8(text.data(), qsizetype(text.size()))));
}

// Sends each selected file in list order; the first failure ends the loop.
void putFiles(Session& session, HINTERNET connection, const QString& localFolder) {
  const QString remote = remoteFolder(session.appSet.ftpRDir);
  session.log.replace(QStringLiteral("Now puting ...") + kCrLf);
  for (int i = 0; i < session.selection.selFilCnt(); ++i) {
    const QString& name = session.selection.selFilNms(i);
    session.nextItem(name);
    // A local path the drive map cannot place is a transfer that failed.
    const Result<QString> host = session.fs.hostPath(localFolder + name);
    // Pipes, sockets and devices are not files: skipped unopened, the rest
    // goes on (nothing was tried on the server). The line says why.
    if (const std::optional<NotCopyable> why = host.ok() ? host::whyNotCopyable(host.value()) : std::nullopt;
        why == NotCopyable::Pipe || why == NotCopyable::Socket || why == NotCopyable::Device) {
      session.log.appendLine(QStringLiteral("Skipped ") + shownInLog(name) + QStringLiteral(": ") +
                             notCopyableReason(*why) + QLatin1Char('.'));
      continue;
    }
    const bool sent = host.ok() && FtpPutFileA(connection, toHostName(host.value()).constData(),
                                               (remote + name).toLocal8Bit().constData(),
                                               FTP_TRANSFER_TYPE_BINARY, 0) != 0;
    if (!sent) {
      session.checkpoint();  // a transfer the user stopped is no mistake
      session.log.appendLine(QStringLiteral("Mistake to put ") + shownInLog(name) + QLatin1Char('.'));
      if (host.ok()) logReason(session);
      else session.log.appendLine(host.status().description());
      return;
    }
    session.log.appendLine(QStringLiteral("Success to put ") + shownInLog(name) + QLatin1Char('.'));
    session.itemDone();
  }
}

void closeHandles(Dialogs& dialogs, HINTERNET& connection, HINTERNET& internet) {
  if (connection) {
    if (InternetCloseHandle(connection)) {
      connection = nullptr;
    } else {
      dialogs.message(QStringLiteral("FTP切断に失敗しました。(Error = ") + QString::number(GetLastError()) +
                      QLatin1Char(')'));
    }
  }
  if (internet && !InternetCloseHandle(internet)) {
    dialogs.message(QStringLiteral("ｲﾝﾀｰﾈｯﾄを閉じれません。(Error = ") + QString::number(GetLastError()) +
                    QLatin1Char(')'));
  }
}

void ftpUpload(Session& session) {
  if (!isPresent(session.appSet.ftpSvr)) {
    session.dialogs.message(kNoServer);
    return;
  }
  // The servers the user trusts; outlives both handles.
  SettingsStore store;
  StoredPeerTrust trust(store, StoredPeerTrust::defaultKnownHostsPath());
  HINTERNET internet = nullptr;
  HINTERNET connection = nullptr;
  std::optional<BusyPointer> busy;
  try {
    const QString localFolder = nrmDir(session.window.currentFolder());
    session.getSelFilNms();
    if (session.selection.selFilCnt() == 0) {
      session.dialogs.message(kNoFileSelected);
      return;
    }
    busy.emplace(session.dialogs);
    internet = InternetOpenA("", INTERNET_OPEN_TYPE_PRECONFIG, "", "", 0);
    if (!internet) {
      session.log.replace(QStringLiteral("Mistake to open internet.") + kCrLf);
    } else {
      InternetSetPeerTrust(internet, &trust);
      connection = connectAndLogIn(session, internet, trust);
      if (!connection) {
        const bool changed = GetLastError() == ERROR_INTERNET_SEC_INVALID_CERT;
        session.log.replace(QStringLiteral("Mistake to connect FTPserver.") + kCrLf);
        logReason(session);
        if (changed) session.dialogs.message(changedMessage(GetLastUntrustedPeer()));
      } else {
        putFiles(session, connection, localFolder);
      }
    }
  } catch (const Failure& failure) {
    showTrap(session.dialogs, failure.status(), kTrapTag);
  } catch (const Canceled&) {
    closeHandles(session.dialogs, connection, internet);
    throw;
  }
  closeHandles(session.dialogs, connection, internet);
  busy.reset();
}

void homePage(Session& session) {
  try {
    launchConfigured(session, session.appSet.brwNam, session.appSet.urlNam);
  } catch (const Failure& failure) {
    showTrap(session.dialogs, failure.status(), kTrapTag);
  }
}

}  // namespace

void mnuInt_Click(Session& session, int index) {
  if (index == 0) ftpUpload(session);
  if (index == 1) homePage(session);
}

}  // namespace kavrel
