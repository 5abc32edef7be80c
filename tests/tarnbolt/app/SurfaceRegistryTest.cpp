// The hub's surface registry with surfaces that only record what is done to
// them: an opening closes what the opened surface's policy names, before it
// shows; the outside-press watch lives while a surface that closes when the
// user turns away is open; turning away and hiding the bubble close only the
// surfaces whose policies say so, turning away only those that have had the
// keyboard.

#include "tarnbolt/app/SurfaceRegistry.h"

#include "platform/input/ButtonWatch.h"

#include <QStringList>

#include <gtest/gtest.h>

using namespace tarnbolt;

namespace {

// Never asked for anything by the recording surfaces.
class NoHost final : public SurfaceHost {
public:
    QQmlEngine &engine() override { std::abort(); }
    TarnboltModel &model() override { std::abort(); }
    bool isBubbleVisible() const override { return true; }
    QRectF bubbleFrame() const override { return {}; }
    std::optional<QRectF> statusAnchor() const override { return std::nullopt; }
    std::optional<QRectF> takeStatusAnchor() override { return std::nullopt; }
    void closeSurface(Surface &) override {}
};

class RecordingSurface final : public Surface {
public:
    RecordingSurface(SurfaceHost &host, QString name, DismissalPolicy policy, QStringList &log)
        : Surface(host)
        , m_name(std::move(name))
        , m_policy(std::move(policy))
        , m_log(log)
    {
    }

    QString name() const override { return m_name; }
    DismissalPolicy dismissalPolicy() const override { return m_policy; }
    void make() override {}
    void show() override
    {
        m_visible = true;
        m_log.append(QStringLiteral("show ") + m_name);
    }
    void hide() override
    {
        m_log.append(QStringLiteral("hide ") + m_name);
        m_visible = false;
    }
    bool isVisible() const override { return m_visible; }
    bool hasHadKeyboard() const override { return hadKeyboard; }
    void bubbleMoved(QPoint offset) override { moved += offset; }

    QPoint moved;
    bool hadKeyboard = true;

protected:
    void place() override {}

private:
    QString m_name;
    DismissalPolicy m_policy;
    QStringList &m_log;
    bool m_visible = false;
};

DismissalPolicy closingWithBubble()
{
    DismissalPolicy policy;
    policy.closesWithBubble = true;
    return policy;
}

DismissalPolicy closingWhenTurnedAway(bool staysWhileWorking)
{
    DismissalPolicy policy;
    policy.closesWhenUserTurnsAway = true;
    policy.staysWhileWorking = staysWhileWorking;
    return policy;
}

class SurfaceRegistryTest : public ::testing::Test {
protected:
    RecordingSurface &add(const QString &name, DismissalPolicy policy = {})
    {
        return registry.add(std::make_unique<RecordingSurface>(host, name, std::move(policy), log));
    }

    NoHost host;
    QStringList log;
    platform::FakeButtonWatch buttons;
    bool working = false;
    SurfaceRegistry registry{buttons, [this] { return working; }};
};

TEST_F(SurfaceRegistryTest, AnOpeningClosesWhatItsPolicyNamesBeforeItShows)
{
    RecordingSurface &prompt = add(QStringLiteral("prompt"));
    RecordingSurface &command = add(QStringLiteral("command"), {.closesOnOpening = {QStringLiteral("prompt")}});
    // Names no surface has, and its own, are passed over.
    RecordingSurface &menu = add(QStringLiteral("menu"),
                                 {.closesOnOpening = {QStringLiteral("prompt"), QStringLiteral("command"),
                                                      QStringLiteral("none such"), QStringLiteral("menu")}});
    EXPECT_FALSE(registry.anyVisible());

    registry.open(prompt);
    EXPECT_TRUE(registry.open(QStringLiteral("command")));
    EXPECT_EQ(log, QStringList({"show prompt", "hide prompt", "show command"}));
    log.clear();
    registry.open(menu);
    EXPECT_EQ(log, QStringList({"hide prompt", "hide command", "show menu"}));
    // An opening whose policy names nothing leaves the others open.
    registry.open(prompt);
    EXPECT_TRUE(menu.isVisible() && prompt.isVisible() && !command.isVisible());
    EXPECT_TRUE(registry.isVisible(QStringLiteral("menu")));

    EXPECT_FALSE(registry.open(QStringLiteral("none such")));
    EXPECT_FALSE(registry.close(QStringLiteral("none such")));
    EXPECT_EQ(registry.find(QStringLiteral("command")), &command);
    EXPECT_TRUE(registry.close(QStringLiteral("menu")));
    registry.close(prompt);
    EXPECT_FALSE(registry.anyVisible());
}

TEST_F(SurfaceRegistryTest, TheOutsidePressWatchLivesWhileATurnAwaySurfaceIsOpen)
{
    RecordingSurface &menu = add(QStringLiteral("menu"), closingWhenTurnedAway(true));
    RecordingSurface &prompt = add(QStringLiteral("prompt"));
    registry.open(prompt);
    EXPECT_EQ(buttons.liveMonitors(), 0);
    registry.open(menu);
    registry.open(menu);
    EXPECT_EQ(buttons.liveMonitors(), 1);

    working = true;
    buttons.pressOutside();
    EXPECT_TRUE(menu.isVisible());
    working = false;
    buttons.pressOutside();
    EXPECT_FALSE(menu.isVisible());
    EXPECT_TRUE(prompt.isVisible());
    EXPECT_EQ(buttons.liveMonitors(), 0);

    // A close by name ends the watch too.
    registry.open(menu);
    EXPECT_EQ(buttons.liveMonitors(), 1);
    registry.close(QStringLiteral("menu"));
    EXPECT_EQ(buttons.liveMonitors(), 0);

    // Without a watch the surface still opens.
    buttons.unavailable = true;
    registry.open(menu);
    EXPECT_TRUE(menu.isVisible());
}

TEST_F(SurfaceRegistryTest, TurningAwayAndHidingTheBubbleCloseOnlyWhatThePoliciesSay)
{
    RecordingSurface &plain = add(QStringLiteral("plain"));
    RecordingSurface &withBubble = add(QStringLiteral("withBubble"), closingWithBubble());
    RecordingSurface &turnAway = add(QStringLiteral("turnAway"), closingWhenTurnedAway(false));
    RecordingSurface &staysWhileWorking = add(QStringLiteral("staysWhileWorking"), closingWhenTurnedAway(true));
    const auto openAll = [&] {
        for (RecordingSurface *surface : {&plain, &withBubble, &turnAway, &staysWhileWorking})
            registry.open(*surface);
    };
    const auto visible = [&] {
        QStringList names;
        for (RecordingSurface *surface : {&plain, &withBubble, &turnAway, &staysWhileWorking}) {
            if (surface->isVisible())
                names.append(surface->name());
        }
        return names;
    };

    openAll();
    working = true;
    registry.userTurnedAway();
    EXPECT_EQ(visible(), QStringList({"plain", "withBubble", "staysWhileWorking"}));
    working = false;
    // One opened after the keyboard left, still waiting for it, stays; a
    // press outside closes it all the same.
    openAll();
    turnAway.hadKeyboard = false;
    registry.userTurnedAway();
    EXPECT_EQ(visible(), QStringList({"plain", "withBubble", "turnAway"}));
    buttons.pressOutside();
    EXPECT_EQ(visible(), QStringList({"plain", "withBubble"}));
    turnAway.hadKeyboard = true;
    openAll();
    registry.userTurnedAway();
    EXPECT_EQ(visible(), QStringList({"plain", "withBubble"}));

    openAll();
    registry.bubbleHidden();
    EXPECT_EQ(visible(), QStringList({"plain", "turnAway", "staysWhileWorking"}));

    // A dragged bubble is told to every surface; each decides whether it follows.
    registry.bubbleMoved(QPoint(5, -3));
    EXPECT_EQ(plain.moved, QPoint(5, -3));
    EXPECT_EQ(withBubble.moved, QPoint(5, -3));
}

} // namespace
