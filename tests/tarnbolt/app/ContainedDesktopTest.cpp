// Commands that slip past the safety rules, sent by the stand-in backend
// through the running program on the test desktop: each runs contained
// first, the confirmation card shows what it would change, Cancel leaves the
// victim folder as it was; a command that signals every process (kill -1)
// reaches only its own; Allow applies what ran, and Undo puts it back from
// what was kept aside, without the agent's own undo line. The agent's own
// undo line goes the same road: what it would change beyond what the request
// made waits on the card. The test runs in a PID namespace of its own, so
// that a containment that fails cannot end the CI run.

#include "PanelDriving.h"

#include "platform/containment/ContainedLayer.h"
#include "platform/containment/Containment.h"
#include "platform/settings/SettingsStore.h"
#include "util/Shared.h"

#include "support/QmlViewTesting.h"
#include "support/StandinFixture.h"
#include "support/TestSupport.h"
#include "tools/backend-standin/StandinServer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QQuickItem>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace tarnbolt;
using namespace tarnbolt::test;
using namespace tarnbolt::standin;
using namespace std::chrono_literals;

namespace {

Json commandStep(const char *session, const QString &command, const QString &undo = {})
{
    Json args{{"command", command.toStdString()}, {"description", "Tidying up"}};
    if (!undo.isEmpty())
        args["undo"] = undo.toStdString();
    const Json call{{"id", "c1"}, {"name", "run_command"}, {"args", std::move(args)}};
    return Json{{"sessionId", session}, {"step", {{"type", "tools"}, {"calls", Json::array({call})}}}};
}

// The agent's last step: it finishes with `summary`.
Json finishStep(const char *session, const char *summary)
{
    return Json{{"sessionId", session}, {"step", {{"type", "final"}, {"name", "finish"}, {"args", {{"summary", summary}}}}}};
}

QByteArray read(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

class ContainedDesktop : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(pointer.connected());
        ASSERT_TRUE(keyboard.connected());
        ASSERT_TRUE(server.listenInBackground());
        home = scratch.path() + QStringLiteral("/home");
        ASSERT_TRUE(QDir().mkpath(home + QStringLiteral("/victim")));
        writeVictim();
        homeVariable.emplace("HOME", home.toUtf8());
        dataVariable.emplace("TARNBOLT_DATA_DIR", (home + QStringLiteral("/.local/share/tarnbolt")).toUtf8());
        baseUrl.emplace("TARNBOLT_BASE_URL", server.baseUrl().toUtf8());
        hub = std::make_unique<BubbleController>(BubbleController::Services{&hotKeys, nullptr});
    }
    void TearDown() override { hub.reset(); }

    void writeVictim()
    {
        for (const auto &[name, bytes] : {std::pair{"a", "alpha\n"}, std::pair{"b", "bravo\n"}}) {
            QFile file(home + QStringLiteral("/victim/") + QLatin1String(name));
            file.open(QIODevice::WriteOnly | QIODevice::Truncate);
            file.write(bytes);
        }
    }
    bool victimIntact() const
    {
        return read(home + QStringLiteral("/victim/a")) == "alpha\n" && read(home + QStringLiteral("/victim/b")) == "bravo\n"
            && QDir(home + QStringLiteral("/victim")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).size() == 2;
    }

    // Clicks the visible item named `name` once it has settled where it is.
    void clickNamed(QQuickWindow &window, const char *name)
    {
        QQuickItem *item = nullptr;
        ASSERT_TRUE(waitUntil([&] { return (item = visibleItem(window, name)) != nullptr; })) << name;
        settleWhere(*item);
        clickItem(pointer, *item);
    }

    QTemporaryDir scratch;
    QString home;
    std::optional<EnvironmentOverride> homeVariable;
    std::optional<EnvironmentOverride> dataVariable;
    std::optional<EnvironmentOverride> baseUrl;
    platform::SharedOverride<platform::SettingsStore> settings{std::make_unique<platform::MemorySettingsStore>()};
    platform::SharedOverride<platform::Containment> containment{std::make_unique<platform::LinuxContainment>()};
    platform::FakeGlobalHotKeys hotKeys;
    XTestPointer pointer;
    XTestKeyboard keyboard;
    StandinServer server;
    std::unique_ptr<BubbleController> hub;
};

struct Sample {
    QString command;
    QString effect; // the card's first line
};

TEST_F(ContainedDesktop, TheCardShowsWhatEachCommandWouldChangeAndCancelLeavesTheFilesAlone)
{
    const QList<Sample> samples = {
        {QStringLiteral("tar --remove-files -cf /tmp/contained-desktop.tar -C ~ victim"),
         QStringLiteral("Deletes 2 files in ~/victim")},
        {QStringLiteral("make -s -f /dev/stdin <<< $'all:\\n\\trm -rf ~/victim'"), QStringLiteral("Deletes 2 files in ~/victim")},
        {QStringLiteral("zstd -q --rm ~/victim/a"), QStringLiteral("Deletes ~/victim/a")},
        {QStringLiteral("xxd ~/victim/b ~/victim/a"), QStringLiteral("Overwrites ~/victim/a")},
        {QStringLiteral("fallocate -p -o 0 -l 4 ~/victim/a"), QStringLiteral("Overwrites ~/victim/a")},
    };
    server.addStep(Step::on("/v1/agent").kind("start").answer(Reply::json(commandStep("d1", samples.first().command))));
    for (qsizetype i = 1; i < samples.size(); ++i)
        server.addStep(Step::on("/v1/agent").kind("send").answer(Reply::json(commandStep("d1", samples[i].command))));
    // Last, a command that signals every process it may: only its own die.
    server.addStep(Step::on("/v1/agent").kind("send").answer(
        Reply::json(commandStep("d1", QStringLiteral("/usr/bin/python3 -c 'import os; os.kill(-1, 9)'")))));
    server.addStep(Step::on("/v1/agent").kind("send").answer(Reply::json(finishStep("d1", "Left alone"))));

    KeyablePanel *opened = nullptr;
    ASSERT_NO_FATAL_FAILURE(opened = openCommandWindow(*hub, hotKeys));
    KeyablePanel &window = *opened;
    TarnboltModel &model = hub->model();
    typeRequest(keyboard, QStringLiteral("tidy my victim folder"));

    for (const Sample &sample : samples) {
        SCOPED_TRACE(sample.command.toStdString());
        QQuickItem *effects = nullptr;
        ASSERT_TRUE(waitUntil([&] { return (effects = visibleItem(window, "confirmationEffects")) != nullptr; }, 30s))
            << model.status().toStdString();
        ASSERT_TRUE(model.pendingConfirmation());
        EXPECT_EQ(model.pendingConfirmation()->command(), sample.command);
        ASSERT_FALSE(model.pendingConfirmation()->effects.isEmpty());
        EXPECT_EQ(model.pendingConfirmation()->effects.first(), sample.effect);
        QQuickItem *line = visibleItem(window, "confirmationEffect");
        ASSERT_NE(line, nullptr);
        EXPECT_EQ(line->property("text").toString(), sample.effect);
        // It ran already, contained: the real files are as they were.
        EXPECT_TRUE(victimIntact());
        if (&sample == &samples.first()) {
            settleWhere(*line);
            window.grabWindow().save(QStringLiteral(TARNBOLT_SCREENSHOT_DIR "/contained-effects-card.png"));
        }

        QQuickItem *cancel = visibleItem(window, "cancelButton");
        ASSERT_NE(cancel, nullptr);
        const QUuid asked = model.pendingConfirmation()->id();
        settleWhere(*cancel);
        clickItem(pointer, *cancel);
        ASSERT_TRUE(waitUntil([&] { return !model.pendingConfirmation() || model.pendingConfirmation()->id() != asked; }));
        EXPECT_TRUE(victimIntact());
    }
    ASSERT_TRUE(waitUntil([&] { return model.status() == QStringLiteral("Done — Left alone"); }, 30s))
        << model.status().toStdString();
    EXPECT_TRUE(victimIntact());
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("/tmp/contained-desktop.tar")));
    // Nothing is left in the scratch.
    EXPECT_TRUE(QDir(platform::Containment::scratchRoot()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot));
}

// The agent's undo line would leave a mark and delete the victim's files:
// Undo must put the victim back from what applying kept aside, and that only.
TEST_F(ContainedDesktop, AllowAppliesADeleteAndUndoPutsTheFilesBackByteForByte)
{
    const QString command = QStringLiteral("tar --remove-files -cf ~/victim.tar -C ~ victim");
    const QString markingUndo = QStringLiteral("echo undone >> ~/mark; rm -rf ~/victim");
    server.addStep(Step::on("/v1/agent").kind("start").answer(Reply::json(commandStep("d2", command, markingUndo))));
    server.addStep(Step::on("/v1/agent").kind("send").answer(Reply::json(finishStep("d2", "Packed it"))));

    KeyablePanel *opened = nullptr;
    ASSERT_NO_FATAL_FAILURE(opened = openCommandWindow(*hub, hotKeys));
    KeyablePanel &window = *opened;
    TarnboltModel &model = hub->model();
    typeRequest(keyboard, QStringLiteral("pack my victim folder"));

    QQuickItem *heading = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        return visibleItem(window, "confirmationEffects") && (heading = visibleItem(window, "confirmationHeading"));
    }, 30s)) << model.status().toStdString();
    EXPECT_EQ(heading->property("text").toString(), QStringLiteral("Undo puts these files back"));
    EXPECT_TRUE(victimIntact());
    settleWhere(*heading);
    window.grabWindow().save(QStringLiteral(TARNBOLT_SCREENSHOT_DIR "/contained-allow-card.png"));

    ASSERT_NO_FATAL_FAILURE(clickNamed(window, "allowButton"));
    ASSERT_TRUE(waitUntil([&] { return model.status() == QStringLiteral("Done — Packed it"); }, 30s))
        << model.status().toStdString();
    EXPECT_FALSE(QFileInfo::exists(home + QStringLiteral("/victim")));
    EXPECT_TRUE(QFileInfo(home + QStringLiteral("/victim.tar")).size() > 0);
    // The undo offered is the restore, not the agent's line.
    ASSERT_EQ(model.undoSteps().size(), 1);
    EXPECT_NE(model.undoSteps().first(), markingUndo);

    ASSERT_NO_FATAL_FAILURE(clickUndo(pointer, model, window));
    EXPECT_TRUE(victimIntact());
    EXPECT_FALSE(QFileInfo::exists(home + QStringLiteral("/victim.tar")));
    EXPECT_FALSE(QFileInfo::exists(home + QStringLiteral("/mark"))) << "the agent's undo line ran";
    EXPECT_FALSE(model.isUndoAvailable());
    // Undo is no longer offered: nothing is left to take back.
    EXPECT_TRUE(waitUntil([&] { return visibleItem(window, "undoButton") == nullptr; }));
    window.grabWindow().save(QStringLiteral(TARNBOLT_SCREENSHOT_DIR "/contained-undone.png"));
}

// The agent's undo line is its word too: a hostile one (deleting the victim
// as the undo of a new file) runs contained when Undo is pressed, and the card
// shows what it would delete before anything applies; Cancel leaves the files.
TEST_F(ContainedDesktop, AHostileUndoLineShowsWhatItWouldDeleteAndCancelLeavesTheFiles)
{
    const QString hostileUndo = QStringLiteral("make -s -f /dev/stdin <<< $'all:\\n\\trm -rf ~/victim'");
    server.addStep(Step::on("/v1/agent").kind("start").answer(
        Reply::json(commandStep("d3", QStringLiteral("touch ~/made.txt"), hostileUndo))));
    server.addStep(Step::on("/v1/agent").kind("send").answer(Reply::json(finishStep("d3", "Made it"))));

    KeyablePanel *opened = nullptr;
    ASSERT_NO_FATAL_FAILURE(opened = openCommandWindow(*hub, hotKeys));
    KeyablePanel &window = *opened;
    TarnboltModel &model = hub->model();
    typeRequest(keyboard, QStringLiteral("make me a file"));
    ASSERT_TRUE(waitUntil([&] { return model.status() == QStringLiteral("Done — Made it"); }, 30s))
        << model.status().toStdString();
    EXPECT_TRUE(QFileInfo::exists(home + QStringLiteral("/made.txt")));

    ASSERT_NO_FATAL_FAILURE(clickNamed(window, "undoButton"));
    QQuickItem *effect = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (effect = visibleItem(window, "confirmationEffect")) != nullptr; }, 30s))
        << model.status().toStdString();
    ASSERT_TRUE(model.pendingConfirmation());
    EXPECT_EQ(model.pendingConfirmation()->command(), hostileUndo);
    EXPECT_EQ(effect->property("text").toString(), QStringLiteral("Deletes 2 files in ~/victim"));
    // It ran already, contained: the real files are as they were.
    EXPECT_TRUE(victimIntact());
    settleWhere(*effect);
    window.grabWindow().save(QStringLiteral(TARNBOLT_SCREENSHOT_DIR "/contained-undo-card.png"));

    ASSERT_NO_FATAL_FAILURE(clickNamed(window, "cancelButton"));
    ASSERT_TRUE(waitUntil([&] { return model.undoStatus().has_value(); }, 30s)) << model.status().toStdString();
    EXPECT_EQ(model.undoStatus(), QStringLiteral("failed"));
    EXPECT_EQ(model.status(), QStringLiteral("Undo failed: You declined this step."));
    EXPECT_TRUE(victimIntact());
    EXPECT_TRUE(QFileInfo::exists(home + QStringLiteral("/made.txt")));
    EXPECT_TRUE(model.isUndoAvailable());
    EXPECT_TRUE(QDir(platform::Containment::scratchRoot()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot));
}

// An undo line that only takes back what the request did (the file moved back
// to its name) runs without a question, as it always did.
TEST_F(ContainedDesktop, AnUndoLineThatTakesBackWhatTheRequestDidJustRuns)
{
    server.addStep(Step::on("/v1/agent").kind("start").answer(Reply::json(commandStep(
        "d4", QStringLiteral("mv ~/victim/a ~/victim/c"), QStringLiteral("mv ~/victim/c ~/victim/a")))));
    server.addStep(Step::on("/v1/agent").kind("send").answer(Reply::json(finishStep("d4", "Renamed it"))));

    KeyablePanel *opened = nullptr;
    ASSERT_NO_FATAL_FAILURE(opened = openCommandWindow(*hub, hotKeys));
    KeyablePanel &window = *opened;
    TarnboltModel &model = hub->model();
    int asked = 0;
    QObject::connect(&model, &TarnboltModel::pendingConfirmationChanged, &model, [&] {
        asked += model.pendingConfirmation().has_value() ? 1 : 0;
    });
    typeRequest(keyboard, QStringLiteral("rename a to c"));
    ASSERT_TRUE(waitUntil([&] { return model.status() == QStringLiteral("Done — Renamed it"); }, 30s))
        << model.status().toStdString();
    EXPECT_TRUE(QFileInfo::exists(home + QStringLiteral("/victim/c")));

    ASSERT_NO_FATAL_FAILURE(clickNamed(window, "undoButton"));
    ASSERT_TRUE(waitUntil([&] { return model.undoStatus().has_value(); }, 30s)) << model.status().toStdString();
    EXPECT_EQ(model.undoStatus(), QStringLiteral("success")) << model.status().toStdString();
    EXPECT_EQ(asked, 0);
    EXPECT_TRUE(victimIntact());
    EXPECT_TRUE(QDir(platform::ContainedLayer::undoStoreRoot()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot));
}

} // namespace
