// The notch island's controller driven as the desktop drives it: the
// pointer (a fake watch), the shared clock (a fake one), the central model
// and the stand-in for the jokes service.

#include "tarnbolt/model/TarnboltModel.h"
#include "tarnbolt/notch/views/NotchController.h"
#include "tarnbolt/notch/views/NotchPanel.h"

#include "platform/capture/ColourSampler.h"
#include "platform/input/PointerWatch.h"
#include "platform/system/ApplicationQuitter.h"
#include "platform/workspace/Workspace.h"
#include "support/StandinFixture.h"
#include "support/TestSupport.h"

#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickItem>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

using namespace tarnbolt;
using namespace tarnbolt::standin;
using namespace std::chrono_literals;

namespace {

NotchScreen plainScreen(QRectF frame)
{
    return NotchScreen{frame, frame, 0, std::nullopt, std::nullopt};
}

class NotchControllerTest : public ::testing::Test, protected test::StandinServices {
protected:
    NotchControllerTest()
    {
        settings->setValue(NotchController::kShowNotchKey, true);
        settings->setValue(NotchController::kOnboardingCompleteKey, true);
        qputenv("TARNBOLT_JOKES_URL", (server.baseUrl() + QStringLiteral("/")).toUtf8());
        speechInput = scratch.filePath(QStringLiteral("spoken.txt"));
        useSpeech(QStringLiteral("cat > '%1'").arg(speechInput));
        server.addStep(Step::on(QStringLiteral("/"), "GET")
                           .withoutTokenCheck()
                           .repeat()
                           .answer(Reply::raw(200, "  Why did the scarecrow win? He was outstanding.\n", "text/plain")));
    }
    ~NotchControllerTest() override
    {
        controller.reset();
        qunsetenv("TARNBOLT_JOKES_URL");
        qunsetenv("TARNBOLT_SPEECH_COMMAND");
    }

    void SetUp() override { make(); }

    void make()
    {
        controller.reset();
        NotchController::Services services;
        services.pointer = &pointer;
        services.sampler = &sampler;
        services.quitter = &quitter;
        services.workspace = &workspace;
        services.screens = [this] { return screens; };
        services.mainScreen = [this] { return mainScreen; };
        controller = std::make_unique<NotchController>(
            model, engine, [this] { return otherSurfaceVisible; }, [this] { ++panelOpenings; }, services);
    }

    // The speech command: a shell script of `body`, reading the text on its input.
    void useSpeech(const QString &body)
    {
        const QString script = scratch.filePath(QStringLiteral("speak.sh"));
        QFile file(script);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(("#!/bin/sh\n" + body + "\n").toUtf8());
        file.close();
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("TARNBOLT_SPEECH_COMMAND", script.toUtf8());
    }

    // Lets `duration` pass in steps of 10 ms, as the event loop would.
    void pass(std::chrono::milliseconds duration)
    {
        for (auto left = duration; left > 0ms; left -= 10ms) {
            fakeClock().advance(std::min(left, 10ms));
            QCoreApplication::processEvents();
        }
    }

    // Lets time pass, 10 ms at a time with a moment of real time for the
    // network and child processes between steps, until `condition` holds
    // (at most 20 s of real time).
    bool passUntil(const std::function<bool()> &condition)
    {
        return test::waitUntil(
            [&] {
                if (condition())
                    return true;
                fakeClock().advance(10ms);
                QCoreApplication::processEvents();
                QThread::msleep(1);
                return false;
            },
            20s);
    }

    NotchPhase phase() const { return controller->phase(); }
    const std::optional<NotchCard> &card() { return controller->state().card(); }

    // Rests the pointer at the notch of the first screen until the island opens.
    void openByDwell(QPoint at = QPoint(960, 0))
    {
        pointer.moveTo(at);
        pass(200ms);
        ASSERT_NE(phase(), NotchPhase::closed);
    }

    void pointerAway() { pointer.moveTo(QPoint(960, 700)); }
    // The pointer arrives at `notch` and stays: the island peeks once the
    // dwell has passed, counted from this arrival, not later.
    void expectDwellFromArrivalAt(QPoint notch)
    {
        pointer.moveTo(notch);
        pass(170ms);
        EXPECT_EQ(phase(), NotchPhase::closed);
        pass(20ms);
        EXPECT_EQ(phase(), NotchPhase::peek);
    }

    QTemporaryDir scratch;
    QString speechInput;
    platform::FakePointerWatch pointer;
    platform::FakeColourSampler sampler;
    platform::FakeApplicationQuitter quitter;
    platform::FakeWorkspace workspace;
    // Two screens of different sizes side by side, the first the main one.
    QList<NotchScreen> screens{plainScreen(QRectF(0, 0, 1920, 1080)), plainScreen(QRectF(1920, 0, 2560, 1440))};
    std::optional<int> mainScreen = 0;
    bool otherSurfaceVisible = false;
    int panelOpenings = 0;
    QQmlEngine engine;
    TarnboltModel model;
    std::unique_ptr<NotchController> controller;
};

} // namespace

TEST_F(NotchControllerTest, ADwellOf180MsAtTheNotchOpensAPeekOnThatScreen)
{
    EXPECT_FALSE(controller->panel().isVisible()) << "a drawn notch keeps the closed panel out";

    pointer.moveTo(QPoint(960, 0));
    pass(170ms);
    pointer.moveTo(QPoint(1000, 2)); // moving inside the zone does not restart the dwell
    EXPECT_EQ(phase(), NotchPhase::closed);
    pass(20ms);
    EXPECT_EQ(phase(), NotchPhase::peek);
    EXPECT_TRUE(controller->panel().isVisible());
    EXPECT_EQ(controller->state().geometry().screenFrame, screens[0].frame);
    // The panel hangs from the top edge, centred, 60 wider and 30 taller.
    const QSizeF island = controller->islandSize();
    EXPECT_EQ(controller->panel().geometry(),
              QRect(qRound(960 - island.width() / 2 - 30), 0, qRound(island.width() + 60), qRound(island.height() + 30)));
    EXPECT_FALSE(controller->panel().ignoresMouseEvents());

    // On the second, larger screen it opens there.
    controller->close();
    pass(600ms);
    pointer.moveTo(QPoint(3200, 0));
    pass(200ms);
    EXPECT_EQ(phase(), NotchPhase::peek);
    EXPECT_EQ(controller->state().geometry().screenFrame, screens[1].frame);
    EXPECT_EQ(controller->panel().geometry().x() + controller->panel().geometry().width() / 2, 3200);
}

TEST_F(NotchControllerTest, ThePromptBarIsMadeAheadWhileTheIslandStaysClosedAndOutOfSight)
{
    // Through the item tree: the bodies are the items of a repeater.
    const std::function<QQuickItem *(QQuickItem *)> find = [&find](QQuickItem *item) -> QQuickItem * {
        if (!item || item->objectName() == QStringLiteral("notchPromptField"))
            return item;
        for (QQuickItem *child : item->childItems()) {
            if (QQuickItem *found = find(child))
                return found;
        }
        return nullptr;
    };
    const auto promptField = [this, &find] { return find(controller->panel().rootObject()); };
    QSignalSpy opened(controller.get(), &NotchController::openChanged);
    const QSizeF closedSize = controller->state().islandSize();
    pass(1s);
    EXPECT_NE(promptField(), nullptr);
    EXPECT_EQ(phase(), NotchPhase::closed);
    EXPECT_FALSE(controller->panel().isVisible());
    EXPECT_FALSE(controller->state().isPreparing());
    EXPECT_EQ(controller->state().islandSize(), closedSize);
    EXPECT_TRUE(opened.isEmpty());
    // The first opening shows the bar made ahead.
    QQuickItem *field = promptField();
    openByDwell();
    EXPECT_EQ(promptField(), field);
}

TEST_F(NotchControllerTest, APointerMovingFarFromTheNotchIsReadSeldomAndOneComingCloseAtOnce)
{
    pointerAway();
    pass(1s);
    // A second of motion in the lower half, a move every 8 ms: read a few
    // times, not at every move.
    const int readsBefore = pointer.reads;
    for (int step = 0; step < 125; ++step) {
        pointer.moveTo(QPoint(600 + (step * 7) % 700, 700 + (step * 3) % 300));
        pass(8ms);
    }
    EXPECT_LE(pointer.reads - readsBefore, 20);
    EXPECT_GE(pointer.reads - readsBefore, 5);
    // Resting there, it is not read at all.
    pass(300ms);
    const int resting = pointer.reads;
    pass(2s);
    EXPECT_EQ(pointer.reads, resting);

    // A quick stroke up to the notch (3.5 points a millisecond): the dwell
    // starts on arrival, as it would have without the rests.
    for (int y = 700; y > 0; y -= 35) {
        pointer.moveTo(QPoint(960, y));
        pass(10ms);
    }
    expectDwellFromArrivalAt(QPoint(960, 0));
}

// Near the top edge the pointer is followed without rests: thrown up against
// the edge far from the notch and slid along it faster than any rest allows
// for, it starts the dwell the moment it arrives.
TEST_F(NotchControllerTest, APointerSlidAlongTheTopEdgeStartsTheDwellOnArrival)
{
    pointerAway();
    pass(1s);
    pointer.moveTo(QPoint(20, 2));
    pass(300ms);
    for (int x = 208; x < 960; x += 188) { // 19 points a millisecond
        pointer.moveTo(QPoint(x, 2));
        pass(10ms);
    }
    expectDwellFromArrivalAt(QPoint(960, 2));
}

// Where the desktop tells when the pointer reaches a hot zone, nothing reads
// the pointer while it moves or rests elsewhere; arriving (moved or warped)
// starts the dwell at once; leaving the zone, or the island closing away
// from it, arms the watch again; an island that is off arms nothing, and a
// pointer already resting in a zone has not arrived.
TEST_F(NotchControllerTest, WhereTheDesktopTellsOfArrivalsNothingWatchesThePointerElsewhere)
{
    pointer.tellsArrival = true;
    make();
    pass(100ms);
    const QRect zone0 = NotchLayout::hotZone(NotchGeometry::measure(screens[0])).toAlignedRect();
    const QRect zone1 = NotchLayout::hotZone(NotchGeometry::measure(screens[1])).toAlignedRect();
    EXPECT_EQ(pointer.armedAreas, (QList<QRect>{zone0, zone1}));

    pointerAway();
    pass(1s);
    const int readsBefore = pointer.reads;
    for (int step = 0; step < 125; ++step) {
        pointer.moveTo(QPoint(600 + (step * 7) % 700, 40 + (step * 3) % 900));
        pass(8ms);
    }
    pass(2s);
    EXPECT_EQ(pointer.reads, readsBefore);

    expectDwellFromArrivalAt(zone1.center());
    EXPECT_TRUE(pointer.armedAreas.isEmpty()) << "followed while in the zone and open";
    controller->close();
    pointerAway();
    pass(600ms);
    EXPECT_EQ(pointer.armedAreas, (QList<QRect>{zone0, zone1}));

    // In the zone and out again before the dwell: armed again, no island.
    pointer.moveTo(zone0.center());
    pass(50ms);
    pointerAway();
    pass(400ms);
    EXPECT_EQ(phase(), NotchPhase::closed);
    EXPECT_EQ(pointer.armedAreas, (QList<QRect>{zone0, zone1}));

    settings->setValue(NotchController::kShowNotchKey, false);
    pass(50ms);
    EXPECT_TRUE(pointer.armedAreas.isEmpty());
    pointer.moveTo(zone0.center());
    pass(400ms);
    EXPECT_EQ(phase(), NotchPhase::closed);
    // Switched on with the pointer resting in the zone: as before, its next
    // move there starts the dwell.
    settings->setValue(NotchController::kShowNotchKey, true);
    pass(400ms);
    EXPECT_EQ(phase(), NotchPhase::closed);
    expectDwellFromArrivalAt(zone0.center() + QPoint(2, 0));
}

// A pointer that came into the zone while it was armed has arrived, even
// when the zones are armed again (a setting, a screen) before the desktop's
// word of its arrival is read; the island peeks after the dwell.
TEST_F(NotchControllerTest, APointerThatCameInBeforeTheZonesWereArmedAgainHasArrived)
{
    pointer.tellsArrival = true;
    make();
    pointerAway();
    pass(1s);
    const QRect zone0 = NotchLayout::hotZone(NotchGeometry::measure(screens[0])).toAlignedRect();
    ASSERT_TRUE(pointer.armedAreas.contains(zone0));
    pointer.current = platform::PointerWatch::Pointer{zone0.center(), false}; // its arrival not yet read
    settings->setValue(NotchController::kShowNotchKey, true);
    pass(170ms);
    EXPECT_EQ(phase(), NotchPhase::closed);
    pass(40ms);
    EXPECT_EQ(phase(), NotchPhase::peek);
}

// With the island off, or the welcome not done, the pointer moves without
// waking the island at all; switching it on makes the watch follow again.
TEST_F(NotchControllerTest, AnIslandThatIsOffNeverReadsThePointer)
{
    const auto moveAround = [this] {
        for (int step = 0; step < 60; ++step) {
            pointer.moveTo(QPoint(600 + (step * 7) % 700, 700 + (step * 3) % 300));
            pass(8ms);
        }
        pointer.moveTo(QPoint(960, 0));
        pass(400ms);
    };
    for (const QString &key : {NotchController::kShowNotchKey, NotchController::kOnboardingCompleteKey}) {
        SCOPED_TRACE(key.toStdString());
        pointerAway();
        pass(1s);
        settings->setValue(key, false);
        pass(200ms);
        const int readsBefore = pointer.reads;
        moveAround();
        EXPECT_EQ(pointer.reads, readsBefore);
        EXPECT_EQ(phase(), NotchPhase::closed);

        settings->setValue(key, true);
        pointerAway();
        pass(1s);
        moveAround();
        EXPECT_GT(pointer.reads, readsBefore);
        EXPECT_EQ(phase(), NotchPhase::peek);
        pointerAway();
        pass(1s);
    }
}

TEST_F(NotchControllerTest, WhatKeepsADwellFromOpeningTheIsland)
{
    const struct {
        const char *name;
        std::function<void()> act;
    } cases[] = {
        {"left the zone within 180 ms",
         [this] {
             pointer.moveTo(QPoint(960, 0));
             pass(150ms);
             pointer.moveTo(QPoint(960, 40));
         }},
        {"a button held (a drag)", [this] { pointer.moveTo(QPoint(960, 0), true); }},
        {"below the drawn notch's strip", [this] { pointer.moveTo(QPoint(960, 6)); }},
        {"beside the zone", [this] { pointer.moveTo(QPoint(960 + 104, 0)); }},
        {"the setting off",
         [this] {
             settings->setValue(NotchController::kShowNotchKey, false);
             pointer.moveTo(QPoint(960, 0));
         }},
        {"onboarding not done",
         [this] {
             settings->remove(NotchController::kOnboardingCompleteKey);
             pointer.moveTo(QPoint(960, 0));
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        settings->setValue(NotchController::kShowNotchKey, true);
        settings->setValue(NotchController::kOnboardingCompleteKey, true);
        pointerAway();
        c.act();
        pass(400ms);
        EXPECT_EQ(phase(), NotchPhase::closed);
    }
    // Coming back after leaving starts a new dwell of its own.
    settings->setValue(NotchController::kShowNotchKey, true);
    settings->setValue(NotchController::kOnboardingCompleteKey, true);
    pointer.moveTo(QPoint(960, 0));
    pass(150ms);
    pointer.moveTo(QPoint(960, 40));
    pass(100ms);
    pointer.moveTo(QPoint(960, 0));
    pass(150ms);
    EXPECT_EQ(phase(), NotchPhase::closed);
    pass(40ms);
    EXPECT_EQ(phase(), NotchPhase::peek);
}

TEST_F(NotchControllerTest, APeekClosesOnceThePointerHasBeenAwayMoreThan350Ms)
{
    openByDwell();
    pointer.moveTo(QPoint(960, 100)); // within the island and its 14-point border: still there
    pass(1s);
    EXPECT_EQ(phase(), NotchPhase::peek);
    pointerAway();
    pass(350ms);
    EXPECT_EQ(phase(), NotchPhase::peek);
    pass(150ms);
    EXPECT_EQ(phase(), NotchPhase::closed);
    // 0.5 s after closing, a drawn notch's panel leaves the screen.
    EXPECT_TRUE(controller->panel().isVisible());
    pass(500ms);
    EXPECT_FALSE(controller->panel().isVisible());
    EXPECT_TRUE(controller->panel().ignoresMouseEvents());
}

TEST_F(NotchControllerTest, RestingAtTheNotchKeepsAFollowUpAndTheStatus)
{
    model.setFollowUpSession(QStringLiteral("s1"));
    model.setStatus(QStringLiteral("Done — listed your files"));
    openByDwell();
    EXPECT_EQ(model.followUpSession(), QStringLiteral("s1"));
    EXPECT_EQ(model.status(), QStringLiteral("Done — listed your files"));
}

TEST_F(NotchControllerTest, TheIslandOpensLiveWhileARequestRunsOrWaits)
{
    model.setIsWorking(true); // opens live by itself
    pass(50ms);
    EXPECT_EQ(phase(), NotchPhase::live);
    EXPECT_EQ(controller->state().liveContent(), NotchLiveContent::working);
    EXPECT_TRUE(controller->panel().ignoresMouseEvents()) << "clicks pass through while the request runs";
    controller->close();
    pass(600ms);
    // A dwell while it runs opens live, not as a peek; a running request never closes by itself.
    openByDwell();
    EXPECT_EQ(phase(), NotchPhase::live);
    pointerAway();
    pass(30s);
    EXPECT_EQ(phase(), NotchPhase::live);
}

TEST_F(NotchControllerTest, ARequestStartingOpensTheIslandOnlyWhenNothingElseShows)
{
    const struct {
        const char *name;
        bool setting;
        bool onboarded;
        bool otherVisible;
        bool opens;
    } cases[] = {
        {"all clear", true, true, false, true},
        {"another surface on screen", true, true, true, false},
        {"setting off", false, true, false, false},
        {"onboarding not done", true, false, false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        settings->setValue(NotchController::kShowNotchKey, c.setting);
        settings->setValue(NotchController::kOnboardingCompleteKey, c.onboarded);
        otherSurfaceVisible = c.otherVisible;
        model.setIsWorking(true);
        pass(50ms);
        EXPECT_EQ(phase() == NotchPhase::live, c.opens);
        model.setIsWorking(false);
        controller->close();
        pass(600ms);
    }
}

TEST_F(NotchControllerTest, ModelChangesAreFollowedOnceABurstHasEnded)
{
    model.setIsWorking(true);
    pass(50ms);
    QSignalSpy contents(&controller->state(), &NotchState::liveContentChanged);
    // A confirmation and, 10 ms later, a question in its place: one re-layout, for the question.
    model.setPendingConfirmation(PendingConfirmation(QStringLiteral("Delete"), QStringLiteral("rm x"), false));
    pass(10ms);
    model.setPendingConfirmation(std::nullopt);
    model.setPendingAgentSession(QStringLiteral("s1"));
    pass(20ms);
    EXPECT_EQ(contents.count(), 0) << "still within the 30 ms after the last change";
    pass(20ms);
    EXPECT_EQ(contents.count(), 1);
    EXPECT_EQ(controller->state().liveContent(), NotchLiveContent::question);
    // Both at once: the confirmation shows.
    model.setPendingConfirmation(PendingConfirmation(QStringLiteral("Delete"), QStringLiteral("rm x"), false));
    pass(50ms);
    EXPECT_EQ(controller->state().liveContent(), NotchLiveContent::confirm);
    // The command it will run has a line of its own under the description.
    EXPECT_EQ(controller->state().islandSize(), QSizeF(480, 24 + 96 + 24));
}

TEST_F(NotchControllerTest, FinishedContentClosesAfterItsHoldTimeWithThePointerAway)
{
    struct Case {
        const char *name;
        std::function<void()> show;
        std::chrono::milliseconds hold;
    };
    const Case cases[] = {
        {"a result",
         [this] {
             model.setIsWorking(true);
             pass(50ms);
             model.setStatus(QStringLiteral("Done — ok"));
             model.setIsWorking(false);
         },
         6s},
        {"a colour card",
         [this] {
             controller->runTool(NotchTool::color);
             sampler.finish(QColor(Qt::red));
         },
         5s},
        {"a battery card (this machine's answer or its error)", [this] { controller->runTool(NotchTool::battery); },
         12s},
        {"a joke that landed", [this] { controller->runTool(NotchTool::joke); }, 8s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        pointerAway();
        c.show();
        ASSERT_TRUE(passUntil([this] { return phase() == NotchPhase::live && controller->isFinished(); }));
        pass(c.hold - 200ms);
        EXPECT_EQ(phase(), NotchPhase::live);
        // The pointer over it restarts the hold time when it leaves again.
        pointer.moveTo(QPoint(960, 30));
        pass(1s);
        pointerAway();
        pass(c.hold - 200ms);
        EXPECT_EQ(phase(), NotchPhase::live);
        pass(400ms);
        EXPECT_EQ(phase(), NotchPhase::closed);
        pass(600ms);
        EXPECT_FALSE(card()) << "the card goes 0.5 s after closing";
    }
}

TEST_F(NotchControllerTest, TheJokeIsFetchedAsPlainTextAndSpokenThroughTheSpeechInput)
{
    controller->runTool(NotchTool::joke);
    EXPECT_EQ(card(), NotchCard::joke(JokeStage::fetching()));
    EXPECT_TRUE(controller->panel().ignoresMouseEvents()) << "a loading card lets clicks through";
    ASSERT_TRUE(passUntil([this] { return card() == NotchCard::joke(JokeStage::landed()); }));
    QFile spoken(speechInput);
    ASSERT_TRUE(spoken.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(spoken.readAll()), QStringLiteral("Why did the scarecrow win? He was outstanding."));
    int asked = 0;
    for (const RecordedRequest &request : server.requests()) {
        if (request.path != QLatin1String("/"))
            continue;
        ++asked;
        EXPECT_EQ(request.method, "GET");
        EXPECT_EQ(request.header("Accept"), "text/plain");
    }
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(controller->state().islandSize(), QSizeF(460, 24 + 58));
}

TEST_F(NotchControllerTest, AJokeCountsOnlyWithASuccessAndAReasonableBody)
{
    const QString failure = QStringLiteral("Couldn't fetch a joke. Check your connection.");
    const struct {
        const char *name;
        Reply reply;
    } cases[] = {
        {"a server error with a text body", Reply::raw(500, "Internal error", "text/plain")},
        {"white space only", Reply::raw(200, " \n\t\n", "text/plain")},
        {"an oversized body", Reply::raw(200, QByteArray(64 * 1024, 'a'), "text/plain")},
        {"not UTF-8", Reply::raw(200, "\xff\xfe\xfa", "text/plain")},
        {"no answer", Reply::closeConnection()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        server.setScenario(Scenario{});
        server.addStep(Step::on(QStringLiteral("/"), "GET").withoutTokenCheck().repeat().answer(c.reply));
        controller->runTool(NotchTool::joke);
        EXPECT_TRUE(passUntil([&] { return card() == NotchCard::joke(JokeStage::failed(failure)); }));
    }
}

TEST_F(NotchControllerTest, SpeechThatFailsShowsTheFailureInsteadOfStayingOpen)
{
    useSpeech(QStringLiteral("cat > /dev/null; exit 3"));
    controller->runTool(NotchTool::joke);
    ASSERT_TRUE(passUntil([this] {
        return card() == NotchCard::joke(JokeStage::failed(QStringLiteral("Couldn't read the joke aloud.")));
    }));
    EXPECT_TRUE(controller->isFinished());
}

// A speech command that ends with status 0 but says no sound device took
// its audio (espeak-ng on a machine without one) was not heard either.
TEST_F(NotchControllerTest, SpeechWithNoSoundDeviceIsAFailureThoughItExitsZero)
{
    const QString failed = QStringLiteral("Couldn't read the joke aloud.");
    QTemporaryDir noSound;
    const QString emptyAlsa = noSound.filePath(QStringLiteral("alsa.conf"));
    QFile alsa(emptyAlsa);
    ASSERT_TRUE(alsa.open(QIODevice::WriteOnly));
    alsa.close();
    const struct {
        const char *name;
        QString body;
        bool heard;
    } cases[] = {
        {"the sound library's errors, status 0",
         QStringLiteral("cat > /dev/null\n"
                        "echo \"ALSA lib pcm.c:2666:(snd_pcm_open_noupdate) Unknown PCM default\" >&2\n"
                        "echo \"error: No such file or directory\" >&2\nexit 0"),
         false},
        {"the real espeak-ng with no sound device anywhere",
         QStringLiteral("PULSE_SERVER=unix:%1/none ALSA_CONFIG_PATH='%2' exec /usr/bin/espeak-ng")
             .arg(noSound.path(), emptyAlsa),
         false},
        {"a harmless note on the error output", QStringLiteral("cat > /dev/null\necho \"note: voice en\" >&2"), true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        useSpeech(c.body);
        controller->runTool(NotchTool::joke);
        const NotchCard expected =
            c.heard ? NotchCard::joke(JokeStage::landed()) : NotchCard::joke(JokeStage::failed(failed));
        ASSERT_TRUE(passUntil([&] { return card() == expected; }));
    }
}

TEST_F(NotchControllerTest, ALateResultNeverOverwritesANewerCard)
{
    server.setScenario(Scenario{});
    server.addStep(Step::on(QStringLiteral("/"), "GET").withoutTokenCheck().answer(
        Reply::raw(200, "A joke.", "text/plain").held()));
    controller->runTool(NotchTool::battery);
    controller->runTool(NotchTool::joke); // before the battery's reading comes
    ASSERT_TRUE(server.waitForRequests(1));
    pass(2s); // the battery reading has long arrived
    EXPECT_EQ(card(), NotchCard::joke(JokeStage::fetching()));
    // A request starting in the meantime takes the card away; the joke is dropped.
    model.setIsWorking(true);
    pass(50ms);
    EXPECT_FALSE(card());
    server.releaseHeld();
    pass(2s);
    EXPECT_FALSE(card());
    EXPECT_EQ(controller->state().liveContent(), NotchLiveContent::working);
}

TEST_F(NotchControllerTest, PickingAColourCopiesItsHexAndShowsTheCard)
{
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    openByDwell();
    controller->runTool(NotchTool::color);
    EXPECT_EQ(phase(), NotchPhase::closed) << "the island closes while the user picks";
    ASSERT_TRUE(sampler.isRunning());
    sampler.finish(std::nullopt); // Esc
    pass(100ms);
    EXPECT_EQ(phase(), NotchPhase::closed);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("before"));

    controller->runTool(NotchTool::color);
    sampler.finish(QColor::fromRgbF(0.5, 0, 1));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("#8000FF"));
    EXPECT_EQ(phase(), NotchPhase::live);
    EXPECT_EQ(card(), NotchCard::color(QStringLiteral("#8000FF"), QColor::fromRgbF(0.5, 0, 1)));
    EXPECT_EQ(controller->state().cardData().value(QStringLiteral("rgb")).toString(), QStringLiteral("RGB 127 · 0 · 255"));
}

TEST_F(NotchControllerTest, QuittingFromTheSlowCardRemovesTheRowAndKeepsTheFigures)
{
    controller->runTool(NotchTool::slow);
    ASSERT_TRUE(passUntil([this] { return card() && !card()->isWorking(); }));
    // The card as measured, with two applications put in for the test.
    MacLoad load{35, 60, {{41, QStringLiteral("Firefox"), 30, 900}, {42, QStringLiteral("Gimp"), 5, 300}}};
    controller->state().setCard(NotchCard::slow(load));
    controller->quitApp(41);
    ASSERT_EQ(quitter.requests.size(), 1);
    EXPECT_EQ(quitter.requests[0], (platform::FakeApplicationQuitter::Request{41, QStringLiteral("Firefox")}));
    const MacLoad expected{35, 60, {{42, QStringLiteral("Gimp"), 5, 300}}};
    EXPECT_EQ(card(), NotchCard::slow(expected));
    controller->quitApp(99); // not on the card: nothing to quit
    EXPECT_EQ(quitter.requests.size(), 1);
}

TEST_F(NotchControllerTest, SubmittingFromTheIsland)
{
    openByDwell();
    model.setFollowUpSession(QStringLiteral("s1"));
    model.setPrompt(QStringLiteral("   \n"));
    controller->submit();
    EXPECT_EQ(phase(), NotchPhase::peek) << "a blank prompt does nothing";

    // A routine draft left over from earlier does not send an ordinary request to the prompt panel.
    model.setRoutineDraft(Routine{});
    controller->runTool(NotchTool::battery);
    model.setPrompt(QStringLiteral("list my files"));
    controller->submit();
    EXPECT_EQ(panelOpenings, 0);
    EXPECT_FALSE(card()) << "submitting clears the card";
    EXPECT_EQ(phase(), NotchPhase::live);
    EXPECT_FALSE(model.followUpSession()) << "a request typed at the island is a new conversation";
    ASSERT_TRUE(passUntil([this] { return !model.isWorking(); }));
    model.setRoutineDraft(std::nullopt);
}

TEST_F(NotchControllerTest, TheIntroductionPeeksOncePerUserForThreeSeconds)
{
    settings->setValue(NotchController::kShowNotchKey, false);
    controller->showIntroIfNeeded();
    EXPECT_EQ(phase(), NotchPhase::closed) << "not with the setting off";
    settings->setValue(NotchController::kShowNotchKey, true);

    mainScreen = 1;
    controller->showIntroIfNeeded();
    EXPECT_EQ(phase(), NotchPhase::peek);
    EXPECT_EQ(controller->state().geometry().screenFrame, screens[1].frame) << "the preferred screen";
    EXPECT_EQ(settings->boolValue(NotchController::kIntroShownKey), true);
    pass(2900ms);
    EXPECT_EQ(phase(), NotchPhase::peek) << "the pointer is away, but the introduction runs";
    pass(200ms);
    EXPECT_EQ(phase(), NotchPhase::closed);

    pass(600ms);
    controller->showIntroIfNeeded();
    EXPECT_EQ(phase(), NotchPhase::closed) << "once only";
}

TEST_F(NotchControllerTest, AScreenWithAHousingKeepsTheClosedIslandOverIt)
{
    NotchScreen builtIn{QRectF(0, 0, 1512, 982), QRectF(0, 32, 1512, 950), 32, QRectF(0, 0, 656, 32),
                        QRectF(856, 0, 656, 32)};
    screens = {plainScreen(QRectF(-2560, 0, 2560, 1440)), builtIn};
    make();
    EXPECT_TRUE(controller->state().geometry().hasNotch);
    EXPECT_EQ(controller->state().geometry().notchSize, QSizeF(200, 32));
    EXPECT_TRUE(controller->panel().isVisible());
    EXPECT_EQ(controller->panel().geometry(), QRect(756 - 130, 0, 260, 62));
    // Its hot zone reaches the housing's bottom.
    pointer.moveTo(QPoint(756, 30));
    pass(200ms);
    EXPECT_EQ(phase(), NotchPhase::peek);
    // Screens changing while it is open move nothing; once closed, the island follows.
    screens = {builtIn.frame == QRectF() ? builtIn : plainScreen(QRectF(0, 0, 1920, 1080))};
    controller->screensChanged();
    EXPECT_TRUE(controller->state().geometry().hasNotch);
    controller->close();
    controller->screensChanged();
    EXPECT_FALSE(controller->state().geometry().hasNotch);
    EXPECT_EQ(controller->state().geometry().screenFrame, QRectF(0, 0, 1920, 1080));
}
