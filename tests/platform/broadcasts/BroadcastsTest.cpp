/*
 * Posts broadcasts by name on the shared Broadcasts object and checks that each listed name fires
 * its own signal once, while an unknown name is turned down.
 */
#include "platform/broadcasts/Broadcasts.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using tarnbolt::platform::Broadcasts;

TEST(Broadcasts, PostingANameEmitsTheSignalOfThatName)
{
    auto &broadcasts = Broadcasts::shared();
    const std::vector<std::pair<QString, void (Broadcasts::*)()>> names = {
        {Broadcasts::RunPrompt, &Broadcasts::tarnboltRunPrompt},
        {Broadcasts::BubbleStyleChanged, &Broadcasts::tarnboltBubbleStyleChanged},
        {Broadcasts::CommandShortcutChanged, &Broadcasts::tarnboltCommandShortcutChanged},
        {Broadcasts::PromptLayoutChanged, &Broadcasts::tarnboltPromptLayoutChanged},
        {Broadcasts::OpenCommandFinder, &Broadcasts::tarnboltOpenCommandFinder},
        {Broadcasts::ShowOnboarding, &Broadcasts::tarnboltShowOnboarding},
    };
    for (const auto &[name, signal] : names) {
        // Made anew for each name and before the post, as a spy counts only what is emitted after
        // it connects; with no event loop run in between, post() must emit directly.
        QSignalSpy spy(&broadcasts, signal);
        EXPECT_TRUE(broadcasts.post(name)) << name.toStdString();
        EXPECT_EQ(spy.count(), 1) << name.toStdString();
    }
    EXPECT_FALSE(broadcasts.post(QStringLiteral("tarnboltUnknown")));
}
