#include "ui/desktop_notice.h"

#include "core/dialogs.h"

#include <QDBusMessage>
#include <QStringList>
#include <QVariantMap>

namespace kavrel::ui {

QString workDoneText(const QString& commandName) { return commandName + QStringLiteral("が終わりました。"); }

bool notifyWorkDone(const QString& commandName, const QDBusConnection& bus) {
  if (!bus.isConnected()) return false;
  QDBusMessage call =
      QDBusMessage::createMethodCall(kNotificationsService, kNotificationsPath, kNotificationsService, QStringLiteral("Notify"));
  // app_name, replaces_id, app_icon, summary, body, actions, hints, timeout
  call << kAppTitle << uint(0) << QStringLiteral("kavrel") << kAppTitle << workDoneText(commandName) << QStringList()
       << QVariantMap() << int(-1);
  // No service on the bus would only start one or answer with an error;
  // neither is waited for.
  call.setAutoStartService(false);
  return bus.send(call);
}

}  // namespace kavrel::ui
