// The desktop notice after long work: a real session bus (a private
// dbus-daemon) with a notification service of the test's own receives the
// Notify call; with no service on the bus, or no bus, nothing fails.
#include "ui/desktop_notice.h"
#include "ui/tests/ui_test_support.h"
#include "ui/work_runner.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QElapsedTimer>
#include <QProcess>

#include <gtest/gtest.h>

#include <thread>

namespace kavrel::ui {
namespace {

// Stands in for the desktop's notification service by recording what it is sent. The class info
// fixes the interface name, which QtDBus would otherwise derive from the class name, and the
// slot's parameter types have to match the D-Bus signature of the call, or it would not be
// delivered here.
class FakeNotifications : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
 public:
  QStringList summaries, bodies, apps;

 public Q_SLOTS:
  // The count of notices so far serves as the id: the first call returns 1, and zero is not a
  // valid id in the notification protocol.
  uint Notify(const QString& app, uint, const QString&, const QString& summary, const QString& body,
              const QStringList&, const QVariantMap&, int) {
    apps << app;
    summaries << summary;
    bodies << body;
    return uint(bodies.size());
  }
};

// A session bus of the test's own, ended with the test.
struct PrivateBus {
  QProcess daemon;
  QString address;

  // Both waits end after about five seconds. If the daemon does not start or prints nothing,
  // address stays empty, and the test has to check that before connecting.
  PrivateBus() {
    // With --nofork the daemon stays the child process that the destructor kills, and
    // --print-address=1 sends its address to the standard output read below.
    daemon.start(QStringLiteral("dbus-daemon"),
                 {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--nopidfile"),
                  QStringLiteral("--print-address=1")});
    if (!daemon.waitForStarted(5000)) return;
    QElapsedTimer clock;
    clock.start();
    while (!daemon.canReadLine() && clock.elapsed() < 5000) daemon.waitForReadyRead(100);
    address = QString::fromUtf8(daemon.readLine()).trimmed();
  }
  ~PrivateBus() {
    daemon.kill();
    // Waits for the exit so that the QProcess is not destroyed while its process still runs.
    daemon.waitForFinished(2000);
  }
  // Qt keeps connections by name for the whole process, so two names give two separate
  // connections, as between two programs. They last until disconnectFromBus is called with the
  // same name.
  QDBusConnection connect(const QString& name) const { return QDBusConnection::connectToBus(address, name); }
};

// Polls with qWait, which runs the event loop, because the receiver's slot is called from there. A
// timeout is not reported here: the loop just ends after five seconds and the caller's next
// expectation fails.
template <typename Done>
void waitFor(Done done) {
  QElapsedTimer clock;
  clock.start();
  while (!done() && clock.elapsed() < 5000) QTest::qWait(10);
}

TEST(DesktopNotice, TheNotificationServiceOfTheBusReceivesTheNotice) {
  testing::app();
  PrivateBus bus;
  ASSERT_FALSE(bus.address.isEmpty()) << "dbus-daemon did not start";
  QDBusConnection service = bus.connect(QStringLiteral("service"));
  QDBusConnection program = bus.connect(QStringLiteral("program"));
  ASSERT_TRUE(service.isConnected());
  ASSERT_TRUE(program.isConnected());

  // No service yet: sent into nothing, no failure.
  EXPECT_TRUE(notifyWorkDone(QStringLiteral("複写"), program));

  FakeNotifications receiver;
  // The object is registered before the service name, so whoever finds the name on the bus also
  // finds the object behind it.
  ASSERT_TRUE(service.registerObject(kNotificationsPath, &receiver, QDBusConnection::ExportAllSlots));
  ASSERT_TRUE(service.registerService(kNotificationsService));
  EXPECT_TRUE(notifyWorkDone(QStringLiteral("圧縮"), program));
  waitFor([&] { return !receiver.bodies.isEmpty(); });
  EXPECT_EQ(receiver.bodies, QStringList{QStringLiteral("圧縮が終わりました。")});
  EXPECT_EQ(receiver.summaries, QStringList{QStringLiteral("Kavrel")});
  EXPECT_EQ(receiver.apps, QStringList{QStringLiteral("Kavrel")});

  QDBusConnection::disconnectFromBus(QStringLiteral("service"));
  QDBusConnection::disconnectFromBus(QStringLiteral("program"));
}

TEST(DesktopNotice, WithoutABusNothingIsSent) {
  testing::app();
  // A QDBusConnection made from a name that was never connected is a disconnected one. This gives
  // false, while a bus without a service gives true.
  EXPECT_FALSE(notifyWorkDone(QStringLiteral("複写"), QDBusConnection(QStringLiteral("no such bus"))));
}

TEST(DesktopNotice, LongWorkEndingWhileTheWindowIsInactiveIsNoticedOnce) {
  testing::MainFixture f;
  FrmMain& window = f.create();  // never shown: not the active window
  QStringList noticed;
  window.workRunner()->setFinishedUnseen([&](const QString& command) { noticed << command; });
  // The 120 ms of sleep lie between the two limits used below: under 5000, so the first run is not
  // noticed, and over 100, so the second is.
  window.setHandler(MenuArray::Fil, [](int) { std::this_thread::sleep_for(std::chrono::milliseconds(120)); });
  window.workRunner()->setNoticeAfter(5000);
  window.dispatch(MenuArray::Fil, 2);
  EXPECT_TRUE(noticed.isEmpty()) << "work shorter than the limit";
  window.workRunner()->setNoticeAfter(100);
  window.dispatch(MenuArray::Fil, 2);
  // One entry after two runs shows that the short run added nothing and the long one called back
  // once, with the name of the command.
  EXPECT_EQ(noticed, QStringList{QStringLiteral("削除")});
}

}  // namespace
}  // namespace kavrel::ui

#include "desktop_notice_test.moc"
