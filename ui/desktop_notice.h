// desktop_notice.h: telling the desktop that long work has ended while the
// user looked elsewhere: one org.freedesktop.Notifications Notify call on
// the session bus, sent without waiting for its answer. Without a bus, or
// without a notification service on it, nothing happens and nothing is
// said.
#pragma once

#include <QDBusConnection>
#include <QString>

namespace kavrel::ui {

inline const QString kNotificationsService = QStringLiteral("org.freedesktop.Notifications");
inline const QString kNotificationsPath = QStringLiteral("/org/freedesktop/Notifications");

// The notice's text for a command: "複写が終わりました。".
QString workDoneText(const QString& commandName);

// Sends the notice; false when there was no bus to send it on.
bool notifyWorkDone(const QString& commandName, const QDBusConnection& bus = QDBusConnection::sessionBus());

}  // namespace kavrel::ui
