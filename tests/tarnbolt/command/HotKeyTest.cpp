// The hot-key choices and the manager's rules, against the fake key grabs.

#include "platform/input/GlobalHotKeys.h"
#include "support/TestSupport.h"
#include "tarnbolt/command/GlobalHotKeyManager.h"
#include "tarnbolt/command/KeyboardShortcutOption.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace tarnbolt;
using platform::HotKeyCombination;

namespace {

// Checks that stored choices turn into X11 key combinations and that the manager holds one
// combination at a time. The manager tests share a fixture with a fake grab object and a counter:
// registering grabs a combination on the fake, a press on the fake queues the manager's action,
// and the event loop then runs it and raises the counter. So a test must call processEvents
// between a press and a check that the action ran.
constexpr std::uint32_t kSpace = 0x20;

TEST(KeyboardShortcutOption, LooksUpTheStoredChoiceWithTheFirstOptionAsFallback)
{
    // Ids match exactly, case included: "ControlSpace" is not "controlSpace" and falls back to the
    // first option, just like an empty string or an id the list does not have.
    const struct {
        QString stored;
        QString expected;
    } cases[] = {
        {"commandShiftSpace", "commandShiftSpace"}, {"commandOptionSpace", "commandOptionSpace"},
        {"controlSpace", "controlSpace"},           {"", "commandShiftSpace"},
        {"ControlSpace", "commandShiftSpace"},      {"optionSpace", "commandShiftSpace"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(KeyboardShortcutOption::option(c.stored).id, c.expected) << c.stored.toStdString();
}

TEST(KeyboardShortcutOption, EachChoiceBecomesItsX11Combination)
{
    const struct {
        QString id;
        QString displayName;
        std::uint32_t carbonModifiers;
        HotKeyCombination combination;
    } cases[] = {
        {"commandShiftSpace", "Super+Shift+Space", 0x300, {kSpace, platform::HotKeySuper | platform::HotKeyShift}},
        {"commandOptionSpace", "Super+Alt+Space", 0x900, {kSpace, platform::HotKeySuper | platform::HotKeyAlt}},
        {"controlSpace", "Ctrl+Space", 0x1000, {kSpace, platform::HotKeyControl}},
    };
    // Stops the test if the count differs, since the loop below indexes the options from 0 to 2
    // and would read past the end of a shorter list.
    ASSERT_EQ(KeyboardShortcutOption::allCases().size(), 3);
    for (qsizetype i = 0; i < 3; ++i) {
        const KeyboardShortcutOption &option = KeyboardShortcutOption::allCases()[i];
        EXPECT_EQ(option.id, cases[i].id);
        EXPECT_EQ(option.displayName, cases[i].displayName);
        EXPECT_EQ(option.keyCode, 49u);
        EXPECT_EQ(option.carbonModifiers, cases[i].carbonModifiers);
        EXPECT_EQ(option.hotKey(), cases[i].combination);
        EXPECT_EQ(KeyboardShortcutOption::nameOf(option.hotKey()), cases[i].displayName);
    }
    // Naming is not limited to the three choices: other combinations get a name too, modifiers
    // first and the key last.
    EXPECT_EQ(KeyboardShortcutOption::nameOf({kSpace, platform::HotKeyControl | platform::HotKeyAlt}),
              QStringLiteral("Ctrl+Alt+Space"));
    EXPECT_EQ(KeyboardShortcutOption::nameOf({0xff0d, platform::HotKeySuper}), QStringLiteral("Super+Return"));
    EXPECT_FALSE(KeyboardShortcutOption::combination(0, 0x100)); // a key the table does not know
}

class HotKeyManager : public ::testing::Test {
protected:
    // A mistyped id does not fail here: the lookup falls back to commandShiftSpace, and the test
    // would quietly run with that choice.
    const KeyboardShortcutOption &option(const char *id) { return KeyboardShortcutOption::option(QString::fromLatin1(id)); }

    platform::FakeGlobalHotKeys keys;
    int calls = 0;
};

TEST_F(HotKeyManager, APressSchedulesTheActionOncePerPress)
{
    // Being local to the test body, the manager is destroyed before the fixture's fake and
    // counter, which it and its action use.
    GlobalHotKeyManager manager([this] { ++calls; }, keys);
    EXPECT_TRUE(keys.grabbed().isEmpty()); // nothing before the first registration
    ASSERT_TRUE(manager.registerOption(option("commandShiftSpace")));

    ASSERT_TRUE(keys.press(option("commandShiftSpace").hotKey()));
    EXPECT_EQ(calls, 0); // not inside the key event
    QCoreApplication::processEvents();
    EXPECT_EQ(calls, 1);

    // Two presses queued before the event loop runs are not merged into one: the count goes from 1
    // to 3.
    keys.press(option("commandShiftSpace").hotKey());
    keys.press(option("commandShiftSpace").hotKey());
    QCoreApplication::processEvents();
    EXPECT_EQ(calls, 3);
}

TEST_F(HotKeyManager, SwitchingHoldsOnlyTheNewCombination)
{
    GlobalHotKeyManager manager([this] { ++calls; }, keys);
    ASSERT_TRUE(manager.registerOption(option("commandShiftSpace")));
    ASSERT_TRUE(manager.registerOption(option("controlSpace")));
    // Compares the whole list, so a leftover grab of the first choice fails here too.
    EXPECT_EQ(keys.grabbed(), QList<HotKeyCombination>{option("controlSpace").hotKey()});
    EXPECT_FALSE(keys.press(option("commandShiftSpace").hotKey()));
    // Registering the same choice again changes nothing.
    ASSERT_TRUE(manager.registerOption(option("controlSpace")));
    EXPECT_EQ(keys.grabbed().size(), 1);
}

TEST_F(HotKeyManager, ARefusedCombinationKeepsThePreviousOneAndTellsTheUser)
{
    keys.heldElsewhere = {option("controlSpace").hotKey(), option("commandOptionSpace").hotKey()};
    GlobalHotKeyManager manager([this] { ++calls; }, keys);
    QSignalSpy failures(&manager, &GlobalHotKeyManager::registrationFailed);

    // With nothing registered yet.
    EXPECT_FALSE(manager.registerOption(option("controlSpace")));
    EXPECT_FALSE(manager.registeredHotKey());
    ASSERT_EQ(failures.size(), 1);
    // takeFirst also removes the signal from the spy, so the size check after the next refusal
    // counts from zero again.
    EXPECT_EQ(failures.takeFirst().front().toString(),
              QStringLiteral("Ctrl+Space is already used by another application. Tarnbolt has no keyboard shortcut for now."));

    ASSERT_TRUE(manager.registerOption(option("commandShiftSpace")));
    EXPECT_FALSE(manager.registerOption(option("commandOptionSpace")));
    ASSERT_EQ(failures.size(), 1);
    EXPECT_EQ(failures.takeFirst().front().toString(),
              QStringLiteral("Super+Alt+Space is already used by another application. Tarnbolt still opens with Super+Shift+Space."));
    EXPECT_EQ(keys.grabbed(), QList<HotKeyCombination>{option("commandShiftSpace").hotKey()});
    EXPECT_TRUE(keys.press(option("commandShiftSpace").hotKey()));
    QCoreApplication::processEvents();
    EXPECT_EQ(calls, 1);

    EXPECT_FALSE(manager.registerHotKey(0, 0x100)); // no such key on this table
    // An unknown key code is announced like a refused grab: the spy was emptied above, so this one
    // signal comes from the call just made.
    EXPECT_EQ(failures.size(), 1);
    EXPECT_EQ(manager.registeredHotKey(), option("commandShiftSpace").hotKey());
}

TEST_F(HotKeyManager, GoingAwayReleasesTheKeyAndDropsAPendingAction)
{
    {
        GlobalHotKeyManager manager([this] { ++calls; }, keys);
        ASSERT_TRUE(manager.registerOption(option("controlSpace")));
        // The event loop does not run before the scope ends, so the manager is destroyed with this
        // press still pending.
        keys.press(option("controlSpace").hotKey());
    }
    QCoreApplication::processEvents();
    EXPECT_EQ(calls, 0);
    EXPECT_TRUE(keys.grabbed().isEmpty());
}

} // namespace
