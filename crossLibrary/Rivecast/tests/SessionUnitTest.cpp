// The session's own rules: the status word, the local address toward a receiver, the protocol
// record and the registry.
#include "session/ClientDealer.h"
#include "session/ClientDealerRegistry.h"
#include "session/LocalIpRecord.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Each case puts the session in a start state, applies one change and compares the whole status
// word. Passing zero bits is the special form: it clears everything whatever the add flag says, so
// 0x111 with 0x0 gives 0x0 both ways.
TEST(SessionUnitTest, StatusBits)
{
    const struct {
        uint32_t start, bits;
        bool add;
        uint32_t expected;
    } cases[] = {
        {0x0, 0x1, true, 0x1},     {0x1, 0x10, true, 0x11},    {0x11, 0x100, true, 0x111},
        // A removal clears only its own bits: mirror-back and sharing end one at a time.
        {0x111, 0x10, false, 0x101}, {0x111, 0x100, false, 0x11}, {0x11, 0x1, false, 0x10},
        {0x111, 0x0, true, 0x0},   {0x111, 0x0, false, 0x0},   {0x1, 0x1, true, 0x1},
    };
    ClientDealer session;
    for (const auto& c : cases) {
        // One session serves all cases, so the word is cleared first; otherwise bits left by the
        // previous case would leak into this one.
        session.ModifyStatus(0, false);
        if (c.start)
            session.ModifyStatus(c.start, true);
        session.ModifyStatus(c.bits, c.add);
        EXPECT_EQ(session.Status(), c.expected) << std::hex << c.start << (c.add ? " + " : " - ") << c.bits;
    }
}

TEST(SessionUnitTest, LocalAddressTowardAReceiver)
{
    using List = std::vector<std::string>;
    const struct {
        List local;
        const char* receiver;
        const char* expected;
    } cases[] = {
        {{"192.168.1.3", "10.0.5.20"}, "10.0.5.7", "10.0.5.20"},
        {{"172.16.0.2"}, "10.0.5.7", "172.16.0.2"},
        {{"10.0.5.1", "10.0.5.2"}, "10.0.5.7", "10.0.5.1"},
        {{"10.0.6.1", "10.0.5.2"}, "10.0.5", "10.0.5.2"}, // no third dot: the whole text is the prefix
        {{}, "10.0.5.7", ""},
        // Only the first ten addresses are looked at.
        {{"1.1.1.1", "2.2.2.2", "3.3.3.3", "4.4.4.4", "5.5.5.5", "6.6.6.6", "7.7.7.7", "8.8.8.8", "9.9.9.9",
          "11.1.1.1", "10.0.5.9"},
         "10.0.5.7", "1.1.1.1"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ChooseLocalIp(c.local, c.receiver), c.expected) << c.receiver;

    LocalIpRecord record;
    EXPECT_EQ(GetLocalIpForReceiver(record, nullptr), "");
    // The sandbox: both veth addresses share the receiver's prefix; loopback comes last.
    const std::string sandbox = GetLocalIpForReceiver(record, "10.213.0.77");
    // Either address is accepted because both match the prefix and the result depends on which is
    // listed first.
    EXPECT_TRUE(sandbox == "10.213.0.1" || sandbox == "10.213.0.2") << sandbox;
    EXPECT_NE(GetLocalIpForReceiver(record, "192.0.2.1"), "127.0.0.1");
    // The text has 26 characters and the record keeps the first 20. A recorded value then takes
    // precedence over the choice by prefix, and is returned as it stands.
    record.Set("10.213.0.1-and-a-long-tail");
    EXPECT_EQ(record.Get(), "10.213.0.1-and-a-lon");
    EXPECT_EQ(GetLocalIpForReceiver(record, "192.0.2.1"), "10.213.0.1-and-a-lon");
    // Null empties the record instead of being ignored.
    record.Set(nullptr);
    EXPECT_EQ(record.Get(), "");
}

TEST(SessionUnitTest, SettingsOfANewSession)
{
    ClientDealer plain;
    EXPECT_FALSE(plain.UserName().empty());
    // With no address given, the session takes one from the machine, so this holds only inside the
    // sandbox network.
    EXPECT_TRUE(plain.OwnIp() == "10.213.0.1" || plain.OwnIp() == "10.213.0.2") << plain.OwnIp();
    EXPECT_EQ(plain.PinServerPort(), 10022);
    EXPECT_EQ(plain.PinServerHost(), kDefaultPinServerHost);
    EXPECT_EQ(plain.Status(), 0u);
    EXPECT_EQ(plain.UserWidth(), -1);
    EXPECT_EQ(plain.UserBitRate(), -1);
    EXPECT_TRUE(plain.ServerUpdatesAllowed());
    EXPECT_NE(plain.Mirror(), nullptr);

    ClientDealer named("192.168.7.7", "Board room");
    EXPECT_EQ(named.OwnIp(), "192.168.7.7");
    EXPECT_EQ(named.UserName(), "Board room");
}

TEST(SessionUnitTest, ParameterRecord)
{
    const std::string longName(60, 'n');
    ClientDealer session({}, longName);
    // The record is read only after this call has filled it. The name of 60 characters must arrive
    // cut to 39 and terminated, or building a string from it would run on.
    session.FillClientParameter();
    const _KestroClientParameter& r = session.ParameterRecord();
    EXPECT_EQ(r.userData, nullptr);
    EXPECT_EQ(std::string(r.deviceName), std::string(39, 'n'));
    EXPECT_EQ(r.clientType, 3);
    EXPECT_EQ(r.clientSdkType, 1);
    EXPECT_EQ(r.logLevel, 1);
    // All 47 slots hold a function; the six-character lookup shares the eight-digit handler.
    const auto* first = reinterpret_cast<const unsigned char*>(&r.onConnectReceiverStarted);
    // The walk assumes 47 adjacent pointers beginning at onConnectReceiverStarted. A member of
    // another kind placed among them would shift what the later slots read.
    for (int slot = 0; slot < 47; ++slot) {
        void* pointer = nullptr;
        // Copying the bytes avoids reading a function pointer through an unrelated pointer type.
        std::memcpy(&pointer, first + slot * sizeof(void*), sizeof pointer);
        EXPECT_NE(pointer, nullptr) << slot;
    }
    EXPECT_EQ(r.onFoundReceiverBy6LocalPinCode, r.onFoundReceiverBy8DigitsPinCode);
}

TEST(SessionUnitTest, DeviceNameChangesAreRefusedWhileConnected)
{
    ClientDealer session;
    EXPECT_FALSE(session.UpdateDeviceName(nullptr));
    EXPECT_TRUE(session.UpdateDeviceName("Lab PC"));
    session.ModifyStatus(RIVECAST_STATUS_CONNECTED, true);
    // The same name was accepted two lines earlier, so only the connected bit can cause the
    // refusal.
    EXPECT_FALSE(session.UpdateDeviceName("Lab PC"));
}

TEST(SessionUnitTest, OneSessionWhateverTheInitCalls)
{
    // The registry is shared by the whole process, so a session left registered by an earlier test
    // would fail here.
    EXPECT_EQ(ClientDealerRegistry::Current(), nullptr);
    CreateClientDealer("pin.example.invalid", 5000, "First name");
    ASSERT_EQ(ClientDealerRegistry::Count(), 1u);
    ClientDealer* session = ClientDealerRegistry::Current();
    ASSERT_NE(session, nullptr);
    EXPECT_EQ(session->UserName(), "First name");
    EXPECT_EQ(session->PinServerHost(), "pin.example.invalid");
    EXPECT_EQ(session->PinServerPort(), 5000);
    EXPECT_NE(session->Handle(), nullptr);

    // A repeated init keeps the session object but not its server settings: null and 0 bring back
    // the default host and port.
    CreateClientDealer(nullptr, 0, "Second name");
    EXPECT_EQ(ClientDealerRegistry::Count(), 1u);
    EXPECT_EQ(ClientDealerRegistry::Current(), session);
    EXPECT_EQ(session->PinServerHost(), kDefaultPinServerHost);
    EXPECT_EQ(session->PinServerPort(), 10022);

    // A second session with the same address is not kept.
    EXPECT_EQ(ClientDealerRegistry::Create({}, "Third"), nullptr);
    EXPECT_EQ(ClientDealerRegistry::Count(), 1u);
}

} // namespace
