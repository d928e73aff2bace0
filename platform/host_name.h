// host_name.h: host file names (bytes) as QString and back, exactly.
//
// Linux names are bytes, most of them UTF-8. A name that is not valid UTF-8
// must still be listed, entered, copied and deleted, so every undecodable
// byte b (0x80..0xFF) becomes the lone surrogate U+DC00 + b, and encoding
// turns such a surrogate back into its byte. Valid UTF-8 (no surrogates,
// no overlong forms) decodes as usual, so ordinary names are unaffected and
// fromHostName(toHostName(s)) == s for every s that came from a host name.
// Every module converts host paths with these two functions.
//
// readableName shows such a name for people: each escaped byte as "<XX>"
// (two upper-case hex digits); "<" and ">" never occur in a Windows name,
// so the form cannot be taken for another entry's name.
#pragma once

#include <QByteArray>
#include <QString>

#include <string>

namespace kavrel {

QString fromHostName(const char* bytes, qsizetype size);
inline QString fromHostName(const QByteArray& bytes) { return fromHostName(bytes.constData(), bytes.size()); }
inline QString fromHostName(const char* zeroTerminated) { return fromHostName(zeroTerminated, qsizetype(qstrlen(zeroTerminated))); }
inline QString fromHostName(const std::string& bytes) { return fromHostName(bytes.data(), qsizetype(bytes.size())); }
QByteArray toHostName(const QString& name);

// Whether name holds a byte that was not UTF-8 on the host.
bool hasEscapedBytes(const QString& name);
QString readableName(const QString& name);

}  // namespace kavrel
