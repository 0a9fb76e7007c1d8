// The settings window: what it shows, the checks before a server change, a confirmed change
// reaching a PIN-code server on the new host and port, and what closing stores.
#include "AppGlobals.h"
#include "AutoConnectDeviceUtils.h"
#include "PinCodeServer.h"
#include "ReceiverScripts.h"
#include "ProgramStatusRecord.h"
#include "QtTestSupport.h"
#include "SDKDealer.h"
#include "SettingWidget.h"
#include "UiTestSupport.h"

#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using kestro::test::Child;
using kestro::test::WaitUntil;
using kestro::test::WhenModal;
using namespace std::chrono_literals;

QString DataFile(const char* name)
{
    return ProgramStatusRecord::DataFolder() + QLatin1Char('/') + QLatin1String(name);
}

// The marker for a file that cannot be opened lets a test tell a missing file from an empty one.
QByteArray Bytes(const char* name)
{
    QFile file(DataFile(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<none>");
}

// Gives each test a shown settings window over a fresh record, with the default server in the
// globals and no stored server or auto-connect file.
class Settings : public testing::Test {
protected:
    void SetUp() override
    {
        // The files are removed before the record and the window are built, so nothing stored by
        // an earlier test can reach them.
        QFile::remove(DataFile("Kestroserver.txt"));
        QFile::remove(DataFile("Kestroautoip.txt"));
        g_remoteServiceHost = g_defaultRemoteServiceHost;
        g_remoteServicePort = kDefaultRemoteServicePort;
        record = new ProgramStatusRecord(nullptr);
        g_statusRecord = record;
        SDKDealer::instance();
        window = new SettingWidget(&owner);
        window->ShowSettings();
        // If this fails, GoogleTest skips the test body but still runs TearDown, so the clean-up
        // there takes place either way.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    }
    void TearDown() override
    {
        // The window goes while the record behind g_statusRecord still exists, and the global is
        // cleared before the record is deleted, so it does not dangle at any step.
        delete window;
        g_statusRecord = nullptr;
        delete record;
        // This object is a singleton that outlives the test, so its timer and its enabled flag are
        // put back for the next one.
        AutoConnectDeviceUtils::instance()->StopTimer();
        AutoConnectDeviceUtils::instance()->setEnabled(false);
    }
    // Clicks Update and returns the box it raised (its text and its kind), answering with `button`.
    QString Update(QMessageBox::Icon* icon = nullptr, QMessageBox::StandardButton button = QMessageBox::Ok)
    {
        QString text;
        bool answered = false;
        // The answer is armed before the click: a modal box runs its own event loop inside
        // mouseClick, so code after the click would run too late to press a button. The settings
        // window is application modal itself and is therefore passed as the window to skip.
        WhenModal([&](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            if (box) {
                text = box->text();
                if (icon)
                    *icon = box->icon();
                // The button asked for must be one the box offers, since button() returns null for
                // any other: Yes or No for the confirmation, Ok for the plain messages.
                box->button(button)->click();
            }
            answered = true;
        }, window);
        QTest::mouseClick(Child<QPushButton>(window, "updateServerInfoBtn"), Qt::LeftButton);
        EXPECT_TRUE(answered);
        return text;
    }
    void SetFields(const QString& host, const QString& port)
    {
        Child<QLineEdit>(window, "serverIPTxt")->setText(host);
        Child<QLineEdit>(window, "serverPortTxt")->setText(port);
    }

    // Parent of the settings window. TearDown deletes the window first, so no child is left when
    // this member is destroyed.
    QWidget owner;
    ProgramStatusRecord* record = nullptr;
    SettingWidget* window = nullptr;
};

TEST_F(Settings, ShowsNameVersionAndTheCurrentServer)
{
    EXPECT_EQ(Child<QLabel>(window, "pName")->text(), QStringLiteral("Kestro"));
    EXPECT_EQ(Child<QLabel>(window, "pVersion")->text(), QStringLiteral("2.2.7.3(2229)"));
    EXPECT_EQ(Child<QLineEdit>(window, "serverIPTxt")->text(), QStringLiteral("10.213.0.2"));
    EXPECT_EQ(Child<QLineEdit>(window, "serverPortTxt")->text(), QStringLiteral("10022"));
    EXPECT_FALSE(Child<QPushButton>(window, "UninstallAudioBtn")->isVisible());
    // The window has a parent, which would make an ordinary widget part of that parent, so being a
    // window of its own needs a check.
    EXPECT_TRUE(window->isWindow());
    EXPECT_EQ(window->windowModality(), Qt::ApplicationModal);
    auto* port = Child<QLineEdit>(window, "serverPortTxt");
    port->clear();
    // Sent as key presses so that the field's own filtering takes part. The letter and the dash
    // are dropped, and 1a2-3 leaves 123.
    QTest::keyClicks(port, QStringLiteral("1a2-3"));
    EXPECT_EQ(port->text(), QStringLiteral("123"));
}

TEST_F(Settings, UnchangedOrBadValuesChangeNothing)
{
    QMessageBox::Icon icon{};
    // The fields still hold the server that ShowSettings filled in, so this click asks for no
    // change.
    EXPECT_EQ(Update(&icon), QStringLiteral("当前服务信息已设置，无需重复设置"));
    EXPECT_EQ(icon, QMessageBox::Information);
    // An empty port, one above 65535, zero, and a number too large for a 32-bit int. The host
    // differs from the current one, so the answer for unchanged values cannot apply and the port
    // alone is at fault.
    const struct {
        const char* port;
    } bad[] = {{""}, {"99999"}, {"0"}, {"99999999999"}};
    for (const auto& c : bad) {
        SCOPED_TRACE(c.port);
        SetFields(QStringLiteral("10.213.0.1"), QString::fromLatin1(c.port));
        EXPECT_EQ(Update(&icon), QStringLiteral("请检查信息是否符合规范"));
        EXPECT_EQ(icon, QMessageBox::Warning);
    }
    // A real change answered No.
    SetFields(QStringLiteral("10.213.0.1"), QStringLiteral("10023"));
    EXPECT_EQ(Update(nullptr, QMessageBox::No),
              QStringLiteral("当前修改的信息为： \n 服务地址：10.213.0.1 \n 服务端口：10023"));
    EXPECT_EQ(g_remoteServiceHost, QStringLiteral("10.213.0.2"));
    EXPECT_EQ(g_remoteServicePort, 10022);
    // SetUp removed this file, so the marker shows that neither the refused values nor the answer
    // No wrote anything.
    EXPECT_EQ(Bytes("Kestroserver.txt"), QByteArray("<none>"));
}

TEST_F(Settings, ConfirmedServerChangeReachesTheNewServer)
{
    kestro::emu::PinCodeServer server(kestro::test::kSandboxAddressA);
    ASSERT_TRUE(server.ok());
    server.setScript(kestro::emu::StatusReply(3));
    // The port comes from the running server, so it can be read once the server is up and not
    // before.
    const QString port = QString::number(server.port());
    SetFields(QStringLiteral("10.213.0.1"), port);
    Update(nullptr, QMessageBox::Yes);
    EXPECT_EQ(g_remoteServiceHost, QStringLiteral("10.213.0.1"));
    EXPECT_EQ(g_remoteServicePort, server.port());
    // The settings window is still open here, so the confirmation itself must have written the
    // file, not the closing.
    const QByteArray stored = Bytes("Kestroserver.txt");
    EXPECT_TRUE(stored.contains("10.213.0.1")) << stored.constData();
    EXPECT_TRUE(stored.contains(port.toLatin1())) << stored.constData();

    // The log is attached before the connect call, so an early status signal is not missed.
    kestro::test::SignalLog results(SDKDealer::instance(), &SDKDealer::ClientConnectStatusSignal);
    SDKDealer::instance()->ConnectByPinCode6("482913");
    ASSERT_TRUE(server.waitForConnections(1, 30s));
    ASSERT_TRUE(WaitUntil([&] { return !server.requests().empty(); }, 30000));
    EXPECT_EQ(server.requests().front().code, "482913");
    // Gives the attempt time to report its status before the settings are touched again; the
    // outcome itself is not judged here.
    WaitUntil([&] { return !results.isEmpty(); }, 30000);

    // Reset refills the fields and applies nothing by itself.
    WhenModal([](QWidget* modal) {
        if (auto* box = qobject_cast<QMessageBox*>(modal))
            box->button(QMessageBox::Ok)->click();
    }, window);
    QTest::mouseClick(Child<QPushButton>(window, "resetServerInfoBtn"), Qt::LeftButton);
    EXPECT_EQ(Child<QLineEdit>(window, "serverIPTxt")->text(), g_defaultRemoteServiceHost);
    EXPECT_EQ(Child<QLineEdit>(window, "serverPortTxt")->text(), QStringLiteral("10022"));
    // The fields show the default again while the global keeps the confirmed host, so a reset
    // still needs Update to take effect.
    EXPECT_EQ(g_remoteServiceHost, QStringLiteral("10.213.0.1"));
    // The globals and the SDKDealer singleton outlive this test. The defaults go back first so
    // that Reinit runs with them in place.
    g_remoteServiceHost = g_defaultRemoteServiceHost;
    g_remoteServicePort = kDefaultRemoteServicePort;
    SDKDealer::instance()->Reinit();
}

TEST_F(Settings, ClosingStoresAutoConnectAndRestartsItsTimer)
{
    AutoConnectDeviceUtils* autoConnect = AutoConnectDeviceUtils::instance();
    // Gives the object an address to fall back on when the field is emptied below.
    autoConnect->setDeviceIp(QStringLiteral("10.213.0.7"));
    auto* box = Child<QCheckBox>(window, "autoConnectCheckbox");
    auto* ip = Child<QLineEdit>(window, "autoConnectIpTxt");
    QTest::mouseClick(box, Qt::LeftButton);
    EXPECT_TRUE(autoConnect->isEnabled());
    EXPECT_TRUE(ip->isEnabled());
    EXPECT_FALSE(autoConnect->timerRunning()) << "stopped while the window is shown";
    // An empty field must not wipe the address: the file is expected to keep 10.213.0.7.
    ip->clear();
    window->close();
    EXPECT_FALSE(window->isVisible());
    // The file holds the enabled flag as 1 or 0, a backtick, and the address.
    EXPECT_EQ(Bytes("Kestroautoip.txt"), QByteArray("1`10.213.0.7"));
    EXPECT_TRUE(autoConnect->timerRunning());

    // Showing the window again has to stop the timer that the closing started.
    window->ShowSettings();
    EXPECT_FALSE(autoConnect->timerRunning());
    ip->setText(QStringLiteral("10.213.0.2"));
    // The second click on the box turns auto-connect off again.
    QTest::mouseClick(box, Qt::LeftButton);
    EXPECT_FALSE(autoConnect->isEnabled());
    EXPECT_FALSE(ip->isEnabled());
    window->close();
    // The new address is stored although the feature is off, and the timer stays stopped because
    // of the 0.
    EXPECT_EQ(Bytes("Kestroautoip.txt"), QByteArray("0`10.213.0.2"));
    EXPECT_FALSE(autoConnect->timerRunning());
}

} // namespace
