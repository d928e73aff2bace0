// zip_password.h: extracting a ZIP archive that has encrypted members.
//
// Before the extraction the library is asked how many members are
// encrypted (UnZipEncryptedCount); when there are any, the password is
// asked once for the archive through the dialog seam's password prompt, and
// the extraction runs through UnZipPassword with it. The password lives in
// memory for the call only: it is never logged, stored or put on a command
// line. Cancel gives no password: the encrypted members are then refused,
// each with its report line, and the others extracted.
#pragma once

#include "archive/archiver_library.h"
#include "core/session.h"

#include <QString>

namespace kavrel {

inline const QString kZipPasswordTitle = QStringLiteral("ﾊﾟｽﾜｰﾄﾞの入力");
QString zipPasswordPrompt(const QString& archive);

// The extraction of archive (a Windows path) by commandLine, asking for the
// password when it is needed. Throws Failure when the library or an entry
// cannot be loaded.
ArchiverCall runZipExtract(Session& session, const QString& archive, const QString& commandLine);

}  // namespace kavrel
