// The built-in quick actions, custom shortcuts as quick actions, tints and
// the pinned lists.

#include "tarnbolt/command/QuickActions.h"
#include "tarnbolt/model/TarnboltModel.h"

#include "util/Shared.h"
#include "platform/settings/SettingsStore.h"
#include "util/time/Clock.h"

#include <gtest/gtest.h>

using namespace tarnbolt;

namespace {

// Pins down the built-in action list, the colour of each tested symbol, the pinned selections, and
// what running an action does to a model. Pinned lists are compared by label through this helper,
// which keeps their order, so a reordering fails as well as a missing entry. Two tests pick
// built-in actions by position (0, 1, 13, 14 and 18), so inserting an action ahead of those shifts
// what they look at.
QStringList labels(const QList<QuickAction> &actions)
{
    QStringList result;
    for (const QuickAction &action : actions)
        result.append(action.label);
    return result;
}

TEST(QuickActions, TheBuiltInListIsMadeOnceWithThreeDirectActions)
{
    const QList<QuickAction> &all = TarnboltQuickActions::all();
    ASSERT_EQ(all.size(), 23);
    // Actions made from shortcuts get a new id each time, so equal ids from two calls show that
    // the list was not built again with fresh ones.
    EXPECT_EQ(all.first().id, TarnboltQuickActions::all().first().id);
    EXPECT_EQ(all[13].label, QStringLiteral("Why Is My Computer Slow?"));
    EXPECT_EQ(all[13].shortLabel, QStringLiteral("Why So Slow?"));
    EXPECT_EQ(all[0].emoji, QStringLiteral("\U0001F5A5"));
    EXPECT_EQ(all[14].emoji, QStringLiteral("\u2615"));
    EXPECT_TRUE(all[1].prompt.isEmpty());
    QStringList direct;
    for (const QuickAction &action : all) {
        if (action.directAction)
            direct.append(action.label);
    }
    EXPECT_EQ(direct, (QStringList{"Clean My Computer", "Battery Health", "Why Is My Computer Slow?"}));
}

TEST(QuickActions, TintsFollowTheSymbol)
{
    // A symbol without a colour of its own gets violet, the same as "sparkles".
    const std::pair<const char *, const char *> cases[] = {
        {"sparkles", "violet"}, {"no.such.symbol", "violet"}, {"eye", "blue"},       {"arrow.down.circle", "red"},
        {"chart.bar", "teal"},  {"textformat.abc", "yellow"}, {"battery.100.bolt", "green"},
    };
    for (const auto &[symbol, colour] : cases)
        EXPECT_EQ(TarnboltQuickActions::tint(QString::fromLatin1(symbol)), QLatin1String(colour)) << symbol;
}

TEST(QuickActions, PinnedListsSkipHiddenLabelsOnlyInTheSection)
{
    EXPECT_EQ(labels(TarnboltQuickActions::pinnedForSection({})),
              (QStringList{"Organize Messy Desktop", "Set Up Jitsi Meeting", "Why Is My Computer Slow?", "Fill Job Form",
                           "Battery Health"}));
    // Hiding a pinned label leaves four of the five; no other action moves up to fill the gap.
    EXPECT_EQ(labels(TarnboltQuickActions::pinnedForSection({QStringLiteral("Why Is My Computer Slow?")})),
              (QStringList{"Organize Messy Desktop", "Set Up Jitsi Meeting", "Fill Job Form", "Battery Health"}));
    EXPECT_EQ(TarnboltQuickActions::pinnedForCommandWindow().size(), 6);
}

TEST(QuickActions, AShortcutBecomesAFreshVioletAction)
{
    const CustomShortcut shortcut{QUuid::createUuid(), QString(), QStringLiteral("Tidy"), QStringLiteral("tidy up")};
    const QuickAction first = TarnboltQuickActions::fromShortcut(shortcut);
    const QuickAction second = TarnboltQuickActions::fromShortcut(shortcut);
    EXPECT_NE(first.id, second.id);
    EXPECT_NE(first.id, shortcut.id);
    EXPECT_EQ(first.emoji, QStringLiteral("\U0001F3AC"));
    EXPECT_EQ(first.symbolName, QStringLiteral("sparkles"));
    EXPECT_EQ(first.tint(), QStringLiteral("violet"));
    EXPECT_EQ(first.shortLabel, QStringLiteral("Tidy"));
    EXPECT_FALSE(first.directAction);
}

TEST(QuickActions, RunningPutsThePromptInTheComposerOrRunsTheDirectAction)
{
    // Both overrides come before the model so that they are in place when it is built and, as
    // locals are destroyed in reverse order, still there when it goes.
    platform::SharedOverride<platform::SettingsStore> settings{std::make_unique<platform::MemorySettingsStore>()};
    platform::SharedOverride<platform::Clock> clock{std::make_unique<platform::FakeClock>()};
    TarnboltModel model;
    TarnboltQuickActions::all()[18].run(model);
    EXPECT_EQ(model.prompt(), QStringLiteral("Restart the file manager and the desktop's panel"));
    // The prompt is only placed in the composer; running the action does not start any work.
    EXPECT_FALSE(model.isWorking());

    // Without this the text from action 18 would still be there, and the check for an empty prompt
    // below would fail even if the direct action wrote nothing.
    model.setPrompt(QString());
    TarnboltQuickActions::all()[1].run(model); // Clean My Mac
    EXPECT_TRUE(model.prompt().isEmpty());
    EXPECT_TRUE(model.isCleanupMode());
    EXPECT_EQ(model.cleanupCategories().size(), 7);
    EXPECT_EQ(model.status(), QStringLiteral("Scanning for clutter…"));
    model.dismissCleanup();
}

} // namespace
