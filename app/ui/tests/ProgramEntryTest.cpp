// The built program as a person uses it: an address typed key by key, the password dialog, and
// the receiver's name on the connected and casting pages, against an emulated receiver.
#include "ControlReceiver.h"
#include "DiscoveryReceiver.h"
#include "ProgramHarness.h"
#include "QtTestSupport.h"
#include "ReceiverEmulator.h"
#include "ReceiverScripts.h"

#include <QHash>
#include <QProcess>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>

namespace {

using namespace kestro::test;
using namespace kestro::emu;
using namespace std::chrono_literals;

// Where the controls are, from the window's top-left corner.
const QPoint kSearchDevicesButton(423, 566);
const QPoint kIpConnectLink(535, 198);
const QPoint kShareScreenButton(423, 515);
const QRect kTitleText(72, 30, 330, 48); // the receiver's name on the connected and casting pages
const QRect kStatePicture(238, 95, 275, 155); // "Connected" or "Casting"
const QColor kTipRed(0xff, 0x16, 0x46);
const QColor kBlue(0x16, 0x77, 0xff);
const QPoint kPasswordField(150, 108); // from the password dialog's top-left corner
const QPoint kPasswordConfirm(214, 200);

double Luminance(QColor c)
{
    const auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

double Contrast(QColor a, QColor b)
{
    const double la = Luminance(a), lb = Luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The most common colour of the area is the background; the text's contrast is that of its
// strongest pixel (the glyphs' stems are drawn in the full text colour).
struct TextOnScreen {
    QColor background;
    double contrast = 1;
};

TextOnScreen ReadText(const QImage& area)
{
    QHash<QRgb, int> counts;
    for (int y = 0; y < area.height(); ++y)
        for (int x = 0; x < area.width(); ++x)
            ++counts[area.pixel(x, y)];
    TextOnScreen text;
    int most = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > most) {
            most = it.value();
            text.background = QColor(it.key());
        }
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        text.contrast = std::max(text.contrast, Contrast(QColor(it.key()), text.background));
    return text;
}

// The program holds back a start within 3 s of the connect or of the last start: a person clicks
// again until something happens.
bool ClickUntil(QPoint at, const std::function<bool()>& done)
{
    for (int i = 0; i < 20; ++i)
        if (!Click(at) || WaitUntil(done, 1500))
            return done();
    return done();
}

// Answers the program's questions to the receiver's own address, not its search's broadcasts:
// a listed receiver would be dialled by the program itself when the list shows it alone.
void AnswerProbesOnly(DiscoveryReceiver& discovery)
{
    const std::string own = discovery.address();
    discovery.setResponder([own](const DiscoveryDatagram& query) {
        std::vector<std::vector<uint8_t>> replies;
        if (query.destination == own)
            replies.push_back(BuildDiscoveryReply(own, "Room 7", "4.0.1"));
        return replies;
    });
}

class ProgramEntry : public testing::Test {
protected:
    void SetUp() override { AnswerProbesOnly(*discovery); }
    // Started and on the address page, where an empty Return shows the address tip.
    void OpenTheAddressPage() { OpenTheAddressPage(program); }
    void OpenTheAddressPage(ProgramRun& run)
    {
        ASSERT_TRUE(run.Start());
        // Drawn, and its search running (so its pages are wired up), before it is clicked.
        window = WaitForMainWindow();
        ASSERT_NE(window.id, 0u);
        ASSERT_TRUE(WaitUntil([&] {
            for (const DiscoveryDatagram& query : discovery->datagrams())
                if (query.destination != discovery->address())
                    return true;
            return false;
        }, 30000)) << "the search runs";
        ASSERT_TRUE(Click(At(kSearchDevicesButton)));
        ASSERT_TRUE(Click(At(kIpConnectLink)));
        ASSERT_TRUE(PressKey("Return"));
        ASSERT_TRUE(WaitForColourOnScreen(window.geometry, kTipRed, 200)) << "an empty address shows the tip";
    }
    void TypeAddressAndConnect(const char* address) { TypeAddressAndConnect(address, receiver); }
    void TypeAddressAndConnect(const char* address, ControlReceiver& at)
    {
        ASSERT_TRUE(TypeText(QString::fromLatin1(address)));
        ASSERT_TRUE(PressKey("Return"));
        ASSERT_TRUE(at.waitForConnections(1, 30s)) << "the typed address is dialled";
    }
    QPoint At(QPoint inWindow) const { return window.geometry.topLeft() + inWindow; }
    QRect At(QRect inWindow) const { return inWindow.translated(window.geometry.topLeft()); }
    // The connected page's light header behind the receiver's name.
    bool WaitForTheConnectedPage()
    {
        return WaitUntil([&] { return ReadText(GrabScreen(At(kTitleText))).background != QColor(Qt::white); }, 30000);
    }

    ReceiverEmulator emu;
    ControlReceiver receiver{emu.control()};
    // The program asks the address for the receiver's facts.
    std::unique_ptr<DiscoveryReceiver> discovery = std::make_unique<DiscoveryReceiver>();
    ProgramRun program;
    ScreenWindow window;
};

TEST_F(ProgramEntry, AddressTypedKeyByKeyWithItsDotsConnects)
{
    // The emulator of the fixture at 10.213.0.2; one more on an address of the usual form.
    const char* other = "192.168.1.100";
    ASSERT_EQ(QProcess::execute(QStringLiteral("ip"), {"addr", "add", QString(other) + "/32", "dev", "lo"}), 0);
    ReceiverEmulator otherEmu(other);
    ControlReceiver otherReceiver(otherEmu.control());
    ASSERT_TRUE(otherEmu.ok());
    for (const char* address : {other, kSandboxAddressB}) {
        SCOPED_TRACE(address);
        ControlReceiver& dialled = address == other ? otherReceiver : receiver;
        discovery = std::make_unique<DiscoveryReceiver>(address);
        AnswerProbesOnly(*discovery);
        ProgramRun run;
        OpenTheAddressPage(run);
        TypeAddressAndConnect(address, dialled);
        EXPECT_TRUE(WaitForTheConnectedPage());
        run.Stop();
        ASSERT_TRUE(WaitUntil([] { return ViewableWindows(QStringLiteral("Kestro")) == 0; }, 20000));
    }
}

TEST_F(ProgramEntry, PasswordFieldTakesElevenDigits)
{
    SetAuthenticationType(receiver, kPasswordAuthentication);
    SetPasswordAnswer(receiver, true);
    OpenTheAddressPage();
    TypeAddressAndConnect(kSandboxAddressB);
    const ScreenWindow dialog = WaitForWindow(QStringLiteral("Receiver need password to connect"));
    ASSERT_NE(dialog.id, 0u);
    // Drawn (its blue Confirm button on the screen) before it is clicked and typed into.
    ASSERT_TRUE(WaitForColourOnScreen(dialog.geometry, kBlue, 2000));
    ASSERT_TRUE(Click(dialog.geometry.topLeft() + kPasswordField));
    ASSERT_TRUE(TypeText(QStringLiteral("123456789012345")));
    ASSERT_TRUE(Click(dialog.geometry.topLeft() + kPasswordConfirm));
    ASSERT_TRUE(receiver.waitForRequests(kPasswordRequest, 1, 30s)) << "a password the protocol can carry is sent";
    EXPECT_EQ(SecretOf(receiver.requests(kPasswordRequest).back()), "12345678901");
    EXPECT_TRUE(WaitForTheConnectedPage());
}

TEST_F(ProgramEntry, ReceiverNameReadableWhileConnectedAndCasting)
{
    receiver.setAnswer(kStartShareRequest, ControlAnswer::respond(1, {30, 5, 60, 0}));
    OpenTheAddressPage();
    TypeAddressAndConnect(kSandboxAddressB);
    ASSERT_TRUE(WaitForTheConnectedPage());
    const TextOnScreen connected = ReadText(GrabScreen(At(kTitleText)));
    EXPECT_GE(connected.contrast, 4.5) << "on " << connected.background.name().toStdString();

    const QImage connectedState = GrabScreen(At(kStatePicture));
    ASSERT_TRUE(ClickUntil(At(kShareScreenButton), [&] { return !receiver.requests(kStartShareRequest).empty(); }));
    ASSERT_TRUE(WaitUntil([&] { return GrabScreen(At(kStatePicture)) != connectedState; }, 30000)) << "the casting page";
    const TextOnScreen casting = ReadText(GrabScreen(At(kTitleText)));
    EXPECT_GE(casting.contrast, 4.5) << "on " << casting.background.name().toStdString();
}

TEST_F(ProgramEntry, RefusedShareSaysTheReceiverRefused)
{
    receiver.setAnswer(kStartShareRequest, ControlAnswer::respondValue(0, kRefusedBusy));
    OpenTheAddressPage();
    TypeAddressAndConnect(kSandboxAddressB);
    ASSERT_TRUE(WaitForTheConnectedPage());
    ASSERT_TRUE(ClickUntil(At(kShareScreenButton), [] { return ViewableWindows(QStringLiteral("Warning")) == 1; }));
    const ScreenWindow box = WaitForWindow(QStringLiteral("Warning"));
    ASSERT_NE(box.id, 0u);
    // Its text ("The receiver refused the screen share") is checked in MainWindowTest; here the
    // box shows and the program stays connected.
    EXPECT_TRUE(receiver.connectionCount() == 1 && program.running());
}

} // namespace
