// The global hot key for real: grabs on the test desktop's X server, presses
// sent through XTest.

#include "XTestKeyboard.h"

#include "platform/input/XcbGlobalHotKeys.h"
#include "support/TestSupport.h"
#include "tarnbolt/command/GlobalHotKeyManager.h"
#include "tarnbolt/command/KeyboardShortcutOption.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace tarnbolt;
using namespace tarnbolt::test;
namespace sym = tarnbolt::test::keysym;

namespace {

// Registers key combinations with an X server and checks which key presses reach the action. A
// test puts a GlobalHotKeyManager on the fixture's key grabber, sends chords from the test
// keyboard and watches a counter; the repeat test feeds events to the grabber directly. Presses
// arrive some time after they are sent, so an expected call is waited for and an unwanted one is
// ruled out after settle(). A second XTestKeyboard plays another program that competes for the
// same keys.
const KeyboardShortcutOption &commandShift() { return KeyboardShortcutOption::option(QStringLiteral("commandShiftSpace")); }
const KeyboardShortcutOption &commandOption() { return KeyboardShortcutOption::option(QStringLiteral("commandOptionSpace")); }
const KeyboardShortcutOption &controlSpace() { return KeyboardShortcutOption::option(QStringLiteral("controlSpace")); }

// Lets whatever is already on its way arrive.
void settle()
{
    // The condition never holds, so the full 150 ms pass before the caller checks that nothing
    // more has come.
    waitUntil([] { return false; }, std::chrono::milliseconds(150));
}

class HotKeyDesktop : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running without a server.
    void SetUp() override { ASSERT_TRUE(keyboard.connected()); }

    XTestKeyboard keyboard;
    // A fixture member, so it outlives the managers that the tests create on it as locals.
    platform::XcbGlobalHotKeys keys;
    int calls = 0;
};

TEST_F(HotKeyDesktop, APressRunsTheActionAndSwitchingOptionsRetiresTheOldCombination)
{
    GlobalHotKeyManager manager([this] { ++calls; }, keys);
    ASSERT_TRUE(manager.registerOption(commandShift()));

    keyboard.chord({sym::SuperL, sym::ShiftL, sym::Space});
    ASSERT_TRUE(waitUntil([&] { return calls == 1; }));

    ASSERT_TRUE(manager.registerOption(controlSpace()));
    EXPECT_EQ(keys.grabbed(), QList<platform::HotKeyCombination>{controlSpace().hotKey()});
    keyboard.chord({sym::SuperL, sym::ShiftL, sym::Space}); // the old one: nothing
    keyboard.chord({sym::ControlL, sym::Space});
    // Waits for at least 2 and then lets stray events arrive: had the old combination still
    // worked, the count would go on to 3 and the exact check would fail.
    ASSERT_TRUE(waitUntil([&] { return calls >= 2; }));
    settle();
    EXPECT_EQ(calls, 2);

    ASSERT_TRUE(manager.registerOption(commandOption()));
    keyboard.chord({sym::ControlL, sym::Space}); // the old one: nothing
    keyboard.chord({sym::SuperL, sym::AltL, sym::Space});
    ASSERT_TRUE(waitUntil([&] { return calls >= 3; }));
    settle();
    EXPECT_EQ(calls, 3);
}

TEST_F(HotKeyDesktop, OtherModifiersDoNotCountButTheLocksDoNotStopIt)
{
    GlobalHotKeyManager manager([this] { ++calls; }, keys);
    ASSERT_TRUE(manager.registerOption(controlSpace()));

    keyboard.chord({sym::ControlL, sym::ShiftL, sym::Space}); // a different combination
    keyboard.chord({sym::Space});
    settle();
    EXPECT_EQ(calls, 0);

    // X reports Caps Lock and Num Lock in the same state field as Control and Shift, so a grab for
    // Control alone would miss a press made while a lock is on.
    for (const std::uint32_t lock : {sym::CapsLock, sym::NumLock}) {
        const int before = calls;
        keyboard.chord({lock}); // on
        keyboard.chord({sym::ControlL, sym::Space});
        // The lock state belongs to the server and not to this test, so it is switched back before
        // the next round.
        keyboard.chord({lock}); // off again
        EXPECT_TRUE(waitUntil([&] { return calls == before + 1; })) << "lock " << std::hex << lock;
    }
}

TEST_F(HotKeyDesktop, AHeldKeyCountsOnceHoweverLongItRepeats)
{
    ASSERT_EQ(keys.grab(controlSpace().hotKey()), platform::GlobalHotKeys::GrabResult::Grabbed);
    int presses = 0;
    QObject::connect(&keys, &platform::GlobalHotKeys::pressed, [&] { ++presses; });
    // What the server sends for a key held down with auto-repeat, then
    // released and pressed again.
    xcb_key_press_event_t event{};
    event.detail = keys.keycodeFor(sym::Space);
    event.state = keys.maskFor(platform::HotKeyControl);
    // Events go straight to the handler with chosen times in milliseconds, so the result does not
    // depend on the server's own repeat settings.
    const auto send = [&](std::uint8_t type, xcb_timestamp_t time) {
        event.response_type = type;
        event.time = time;
        keys.handleEvent(reinterpret_cast<const xcb_generic_event_t *>(&event));
    };
    // The second press comes 660 ms after the first and the third 40 ms later. With no release
    // between them all three are one hold, whatever the gap.
    send(XCB_KEY_PRESS, 100);
    send(XCB_KEY_PRESS, 760);
    send(XCB_KEY_PRESS, 800);
    send(XCB_KEY_RELEASE, 820);
    EXPECT_EQ(presses, 1);
    send(XCB_KEY_PRESS, 820); // a new press in the same millisecond still counts
    send(XCB_KEY_RELEASE, 900);
    EXPECT_EQ(presses, 2);
}

TEST_F(HotKeyDesktop, ACombinationAnotherProgramHoldsIsRefusedAndThePreviousOneStays)
{
    constexpr std::uint16_t kControlMask = XCB_MOD_MASK_CONTROL;
    // A second connection is a separate client to the X server, which refuses a grab that another
    // client already holds.
    XTestKeyboard otherProgram;
    ASSERT_TRUE(otherProgram.grab(sym::Space, kControlMask));

    GlobalHotKeyManager manager([this] { ++calls; }, keys);
    ASSERT_TRUE(manager.registerOption(commandShift()));
    // Attached before the call that fails, so that its signal is recorded.
    QSignalSpy failures(&manager, &GlobalHotKeyManager::registrationFailed);

    EXPECT_FALSE(manager.registerOption(controlSpace()));
    ASSERT_EQ(failures.size(), 1);
    EXPECT_EQ(failures.front().front().toString(),
              QStringLiteral("Ctrl+Space is already used by another application. Tarnbolt still opens with Super+Shift+Space."));
    // The refusal must leave the earlier choice in force both in the manager and in the grabber;
    // the chord below then shows that it still works.
    EXPECT_EQ(manager.registeredHotKey(), commandShift().hotKey());
    EXPECT_EQ(keys.grabbed(), QList<platform::HotKeyCombination>{commandShift().hotKey()});

    keyboard.chord({sym::SuperL, sym::ShiftL, sym::Space});
    EXPECT_TRUE(waitUntil([&] { return calls == 1; }));

    // Once the other program lets go, the choice can be registered.
    otherProgram.ungrab(sym::Space, kControlMask);
    EXPECT_TRUE(manager.registerOption(controlSpace()));
}

TEST_F(HotKeyDesktop, TheManagerLetsGoOfItsKeyWhenItGoes)
{
    {
        GlobalHotKeyManager manager([this] { ++calls; }, keys);
        ASSERT_TRUE(manager.registerOption(controlSpace()));
        XTestKeyboard otherProgram;
        // Being refused here proves that the server really holds the grab, so the success after
        // the block can be put down to the manager's end.
        EXPECT_FALSE(otherProgram.grab(sym::Space, XCB_MOD_MASK_CONTROL));
    }
    XTestKeyboard otherProgram;
    EXPECT_TRUE(otherProgram.grab(sym::Space, XCB_MOD_MASK_CONTROL));
    // The grabber itself lives on in the fixture, so its list has to be emptied by the manager
    // letting go.
    EXPECT_TRUE(keys.grabbed().isEmpty());
}

} // namespace
