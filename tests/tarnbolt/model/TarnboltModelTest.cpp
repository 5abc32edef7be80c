/*
 * Checks how the central model loads, saves and reports its state, each test running against an
 * in-memory settings store and a fake clock that stand in for the shared ones. The model reads its
 * settings while it is being constructed, so a test puts values in the store first and makes the
 * model afterwards. A second, temporary model on the same store serves as a reload and shows what
 * was really saved. The later tests leave storage aside and drive the model through its setters
 * and the clock, to check the follow-up window, the kept prompt and the title of a finished
 * request.
 */
#include "tarnbolt/model/TarnboltModel.h"
#include "tarnbolt/results/ResultsSideRules.h"

#include "util/Shared.h"
#include "platform/broadcasts/Broadcasts.h"
#include "util/paths/AppPaths.h"
#include "platform/settings/JsonSettingsStore.h"
#include "util/time/Clock.h"
#include "support/TestSupport.h"

#include <QSignalSpy>
#include <QTemporaryDir>

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace tarnbolt;
using namespace std::chrono_literals;
using tarnbolt::platform::Broadcasts;
using tarnbolt::platform::FakeClock;
using tarnbolt::platform::MemorySettingsStore;
using tarnbolt::platform::SettingsStore;
using tarnbolt::platform::SharedOverride;
using tarnbolt::platform::Clock;

namespace {

// The overrides are members, so they are in place before a test body makes its model and are
// removed only after that model is gone.
class ModelTest : public ::testing::Test {
protected:
    SharedOverride<SettingsStore> settings{std::make_unique<MemorySettingsStore>()};
    SharedOverride<Clock> clock{std::make_unique<FakeClock>()};
};

FakeClock &fakeClock()
{
    // The cast is unchecked and holds only while the fixture's override is installed, so call this
    // from ModelTest tests alone.
    return static_cast<FakeClock &>(Clock::shared());
}

} // namespace

TEST_F(ModelTest, EmptySettingsGiveTheDefaults)
{
    TarnboltModel model;
    EXPECT_EQ(model.status(), QStringLiteral("Ready"));
    EXPECT_EQ(model.prompt(), QString());
    EXPECT_FALSE(model.isWorking());
    EXPECT_TRUE(model.customShortcuts().isEmpty());
    EXPECT_TRUE(model.hiddenShortcutLabels().isEmpty());
    EXPECT_EQ(model.modelChoice(), QStringLiteral("best"));
    EXPECT_EQ(model.bubbleStyle(), QStringLiteral("glow"));
    EXPECT_EQ(model.appearance(), AppAppearance::light);
    EXPECT_EQ(model.commandShortcutID(), QStringLiteral("commandShiftSpace"));
    EXPECT_EQ(model.profileDocumentName(), std::nullopt);
    EXPECT_EQ(model.profileDocumentText, std::nullopt);
    EXPECT_FALSE(model.walletToken());
    // The default lies before 1970, so with a clock at any later time a new model starts with its
    // follow-up window already over.
    EXPECT_LT(model.followUpUntil, QDateTime(QDate(1970, 1, 1), QTime(0, 0), QTimeZone::utc()));
    // The lists are compared element by element, so the order of the roles counts as well as their
    // presence.
    EXPECT_EQ(model.formFlow().axFiller->fillableRoles(),
              (QStringList{"AXTextField", "AXTextArea", "AXComboBox", "AXPopUpButton", "AXCheckBox", "AXRadioButton",
                           "AXIncrementor", "AXDateField", "AXListBox", "AXTimeField", "AXSlider"}));
    EXPECT_EQ(static_cast<MemorySettingsStore &>(*settings).writeCount(), 0); // reading writes nothing
}

TEST_F(ModelTest, StoredValuesAreReadOnceWhenTheModelIsMade)
{
    struct Case {
        QString key;
        QVariant stored;
        std::function<QString(const TarnboltModel &)> read;
        QString expected;
    };
    const auto choice = [](const TarnboltModel &m) { return m.modelChoice(); };
    const auto style = [](const TarnboltModel &m) { return m.bubbleStyle(); };
    const auto appearance = [](const TarnboltModel &m) { return m.appearanceRawValue(); };
    const auto shortcut = [](const TarnboltModel &m) { return m.commandShortcutID(); };
    const auto docName = [](const TarnboltModel &m) { return m.profileDocumentName().value_or("<none>"); };
    const auto docText = [](const TarnboltModel &m) { return m.profileDocumentText.value_or("<none>"); };
    // Three rules are mixed here. Model choice and appearance accept only known words in exact
    // case, so "Efficient" gives best and "Dark" gives light. Bubble style takes whatever text is
    // stored. A value of the wrong type, such as 3, true or a list, counts as missing and gives
    // the default.
    const Case cases[] = {
        {"tarnbolt.modelChoice", "auto", choice, "auto"},
        {"tarnbolt.modelChoice", "efficient", choice, "efficient"},
        {"tarnbolt.modelChoice", "Efficient", choice, "best"},
        {"tarnbolt.modelChoice", "turbo", choice, "best"},
        {"tarnbolt.modelChoice", 3, choice, "best"},
        {"tarnbolt.bubbleStyle", "classic", style, "classic"},
        {"tarnbolt.bubbleStyle", "anything at all", style, "anything at all"},
        {"tarnbolt.bubbleStyle", true, style, "glow"},
        {"tarnbolt.appearance", "system", appearance, "system"},
        {"tarnbolt.appearance", "dark", appearance, "dark"},
        {"tarnbolt.appearance", "Dark", appearance, "light"},
        {"tarnbolt.appearance", "sepia", appearance, "light"},
        {"tarnbolt.commandShortcut", "controlSpace", shortcut, "controlSpace"},
        {"tarnbolt.commandShortcut", QStringList{"controlSpace"}, shortcut, "commandShiftSpace"},
        {"tarnbolt.profileDocName", "cv.pdf", docName, "cv.pdf"},
        {"tarnbolt.profileDocName", 7, docName, "<none>"},
        {"tarnbolt.profileDocText", "Jane Doe", docText, "Jane Doe"},
    };
    for (const Case &c : cases) {
        // A fresh store per row hides the fixture's one, so a key set by an earlier row cannot
        // affect this one. It is declared before the model and therefore outlives it.
        SharedOverride<SettingsStore> store{std::make_unique<MemorySettingsStore>()};
        store->setValue(c.key, c.stored);
        TarnboltModel model;
        EXPECT_EQ(c.read(model), c.expected) << c.key.toStdString() << " = " << c.stored.toString().toStdString();

        // Later changes of the setting do not flow back into the model.
        store->setValue(c.key, QStringLiteral("changed"));
        EXPECT_EQ(c.read(model), c.expected);
    }
}

TEST_F(ModelTest, EveryAssignmentWritesItsSettingAndPostsItsBroadcast)
{
    // The model is made before the spies, so the counts below start at zero whatever construction
    // does.
    TarnboltModel model;
    QSignalSpy styleBroadcast(&Broadcasts::shared(), &Broadcasts::tarnboltBubbleStyleChanged);
    QSignalSpy shortcutBroadcast(&Broadcasts::shared(), &Broadcasts::tarnboltCommandShortcutChanged);
    QSignalSpy styleChanged(&model, &TarnboltModel::bubbleStyleChanged);
    // The override hands out the general store interface; the cast reaches the write counter that
    // only the memory store has.
    auto &store = static_cast<MemorySettingsStore &>(*settings);

    // An equal value still writes and posts, but views see no change.
    model.setBubbleStyle(QStringLiteral("glow"));
    EXPECT_EQ(settings->stringValue("tarnbolt.bubbleStyle"), QStringLiteral("glow"));
    EXPECT_EQ(styleBroadcast.count(), 1);
    // The default is already glow, so the view signal stays at 0 while the broadcast count rises
    // to 1; the change to classic then raises both.
    EXPECT_EQ(styleChanged.count(), 0);
    model.setBubbleStyle(QStringLiteral("classic"));
    EXPECT_EQ(styleBroadcast.count(), 2);
    EXPECT_EQ(styleChanged.count(), 1);

    model.setCommandShortcutID(QStringLiteral("controlSpace"));
    EXPECT_EQ(settings->stringValue("tarnbolt.commandShortcut"), QStringLiteral("controlSpace"));
    EXPECT_EQ(shortcutBroadcast.count(), 1);

    model.setModelChoice(QStringLiteral("efficient"));
    EXPECT_EQ(settings->stringValue("tarnbolt.modelChoice"), QStringLiteral("efficient"));
    model.setAppearance(AppAppearance::dark);
    EXPECT_EQ(settings->stringValue("tarnbolt.appearance"), QStringLiteral("dark"));
    // Taken after dark is already set, so the one extra write below can come only from assigning
    // the equal value again.
    const int writes = store.writeCount();
    model.setAppearance(AppAppearance::dark);
    EXPECT_EQ(store.writeCount(), writes + 1);
}

TEST_F(ModelTest, ShortcutsRoundTripThroughTheSettingsFileInOrder)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("settings.json"));
    {
        SharedOverride<SettingsStore> file{std::make_unique<platform::JsonSettingsStore>(path)};
        TarnboltModel model;
        model.addShortcut(QStringLiteral("🧹"), QStringLiteral("Tidy"), QStringLiteral("Tidy my desktop"));
        // An empty emoji, quotation marks and a line break must survive the JSON escaping; the
        // reloaded prompt is compared with this exact text.
        model.addShortcut(QString(), QStringLiteral("Mail"), QStringLiteral("Summarise my \"inbox\"\n"));
        model.hideBuiltinShortcut(QStringLiteral("Screenshot"));
        // Hiding the same label twice must leave one entry. The labels are also stored sorted,
        // which is why Battery, hidden last, comes first in the list read back.
        model.hideBuiltinShortcut(QStringLiteral("Screenshot"));
        model.hideBuiltinShortcut(QStringLiteral("Battery"));
    }
    SharedOverride<SettingsStore> file{std::make_unique<platform::JsonSettingsStore>(path)};
    const QByteArray stored = file->dataValue("tarnbolt.customShortcuts").value_or(QByteArray());
    // Compact, with the keys in declaration order and the id in upper case.
    EXPECT_TRUE(stored.startsWith("[{\"id\":\"")) << stored.constData();
    EXPECT_NE(stored.indexOf("\",\"emoji\":\"🧹\",\"label\":\"Tidy\",\"prompt\":\"Tidy my desktop\"}"), -1);
    // The opening [{"id":" is 8 characters long and a UUID without braces is 36, so this slice is
    // exactly the first id; it must equal its own upper-case form.
    EXPECT_EQ(stored.mid(8, 36), stored.mid(8, 36).toUpper());
    EXPECT_EQ(file->stringListValue("tarnbolt.hiddenShortcuts"), (QStringList{"Battery", "Screenshot"}));

    TarnboltModel reloaded;
    // Stops the test here if the list is short, since the next lines index into it.
    ASSERT_EQ(reloaded.customShortcuts().size(), 2);
    EXPECT_EQ(reloaded.customShortcuts()[0].label, QStringLiteral("Tidy"));
    EXPECT_EQ(reloaded.customShortcuts()[1].prompt, QStringLiteral("Summarise my \"inbox\"\n"));
    EXPECT_EQ(reloaded.hiddenShortcutLabels(), (QSet<QString>{"Battery", "Screenshot"}));

    reloaded.restoreHiddenShortcuts();
    EXPECT_EQ(file->stringListValue("tarnbolt.hiddenShortcuts"), QStringList());
}

TEST_F(ModelTest, StoredShortcutsOfTheWrongShapeLoadAsEmptyAndStayUntouched)
{
    const QByteArray good = R"({"id":"2F1C2E64-3C55-4C41-8C64-6C0B9A7F0E11","emoji":"x","label":"l","prompt":"p"})";
    // The list is accepted or refused as a whole: in the first case one entry without an emoji
    // also loses the good entry beside it. The other cases break the id, a field's type, the outer
    // list, the closing bracket, and finally leave no data at all.
    const QByteArray cases[] = {
        "[" + good + R"(,{"id":"2F1C2E64-3C55-4C41-8C64-6C0B9A7F0E12","label":"l","prompt":"p"}])", // no emoji
        R"([{"id":"not-a-uuid","emoji":"x","label":"l","prompt":"p"}])",
        R"([{"id":"2F1C2E64-3C55-4C41-8C64-6C0B9A7F0E11","emoji":1,"label":"l","prompt":"p"}])",
        good, // an object, not a list
        "[" + good + ",",
        "",
    };
    for (const QByteArray &data : cases) {
        settings->setValue("tarnbolt.customShortcuts", data);
        EXPECT_TRUE(TarnboltModel().customShortcuts().isEmpty()) << data.constData();
        // Loading must not repair or clear what it cannot read, since the stored bytes are the
        // user's only copy until a save.
        EXPECT_EQ(settings->dataValue("tarnbolt.customShortcuts"), data);
    }
    settings->setValue("tarnbolt.customShortcuts", QString::fromUtf8("[" + good + "]")); // text, not data
    EXPECT_TRUE(TarnboltModel().customShortcuts().isEmpty());
    // The control case: the same content stored as bytes loads, so the refusals above come from
    // each case's own defect and not from the sample entry.
    settings->setValue("tarnbolt.customShortcuts", "[" + good + "]");
    EXPECT_EQ(TarnboltModel().customShortcuts().size(), 1);

    // One number among the labels makes the whole list unreadable; the valid "a" is not kept on
    // its own.
    settings->setValue("tarnbolt.hiddenShortcuts", QVariantList{"a", 2});
    EXPECT_TRUE(TarnboltModel().hiddenShortcutLabels().isEmpty());
}

TEST_F(ModelTest, ASaveAfterUnreadableShortcutsKeepsACopyOfThem)
{
    // Each unreadable state is kept before the save that replaces it; a
    // later one goes beside the earlier copy, never over it.
    const QByteArray missingKey = R"([{"id":"2F1C2E64-3C55-4C41-8C64-6C0B9A7F0E11","label":"lost?"}])";
    // What the copy holds depends on the stored type. Bytes are kept as they are, text becomes a
    // quoted JSON string, and a list becomes compact JSON, so {1, "two"} is kept as [1,"two"].
    const struct {
        QVariant stored;
        QByteArray kept;
    } states[] = {
        {missingKey, missingKey},
        {QStringLiteral("[not data]"), R"("[not data]")"}, // text where data belongs
        {QVariantList{1, QStringLiteral("two")}, R"([1,"two"])"},
    };
    // The first copy has no number and later ones start at 2, giving names that end in unreadable,
    // unreadable-2 and unreadable-3.
    const auto copyPath = [](int n) {
        return platform::AppPaths::dataFile(n == 1 ? QStringLiteral("customShortcuts.unreadable.json")
                                                   : QStringLiteral("customShortcuts.unreadable-%1.json").arg(n));
    };
    // The copies lie in the application's data folder, not in the replaced settings store, so
    // leftovers of an earlier run would shift the numbering. The fourth name is cleared too, for
    // the absence check below.
    for (int n = 1; n <= 4; ++n)
        QFile::remove(copyPath(n));

    for (const auto &state : states) {
        // Puts the setting back into an unreadable state, over the valid list that the previous
        // round saved.
        settings->setValue("tarnbolt.customShortcuts", state.stored);
        TarnboltModel model;
        EXPECT_TRUE(model.customShortcuts().isEmpty());
        // Adding a shortcut is what triggers the save, and with it the copy; the list starts
        // empty, so only the new entry is stored.
        model.addShortcut(QStringLiteral("x"), QStringLiteral("New"), QStringLiteral("do it"));
        EXPECT_EQ(TarnboltModel().customShortcuts().size(), 1);
    }
    for (int n = 1; n <= 3; ++n) {
        QFile kept(copyPath(n));
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly)) << n;
        EXPECT_EQ(kept.readAll(), states[n - 1].kept);
    }
    // Three unreadable states give three copies. The temporary models made for the reload checks
    // read valid lists and save nothing, so they add none.
    EXPECT_FALSE(QFile::exists(copyPath(4)));
    for (int n = 1; n <= 3; ++n)
        QFile::remove(copyPath(n));
}

TEST_F(ModelTest, EditingAndDeletingShortcutsSavesTheWholeList)
{
    TarnboltModel model;
    model.addShortcut(QStringLiteral("a"), QStringLiteral("One"), QStringLiteral("1"));
    model.addShortcut(QStringLiteral("b"), QStringLiteral("Two"), QStringLiteral("2"));
    // A copy that keeps the original id; editing finds the entry to replace by that id, so the
    // label is free to change.
    CustomShortcut changed = model.customShortcuts().first();
    changed.label = QStringLiteral("First");
    model.editShortcut(changed);
    EXPECT_EQ(TarnboltModel().customShortcuts().first().label, QStringLiteral("First"));
    // Deletion goes by id as well, which is unaffected by the renaming above.
    model.deleteShortcut(changed.id);
    const QList<CustomShortcut> stored = TarnboltModel().customShortcuts();
    ASSERT_EQ(stored.size(), 1);
    EXPECT_EQ(stored.first().label, QStringLiteral("Two"));
}

TEST_F(ModelTest, FollowUpIsOfferedOnlyInsideItsWindowWhileIdle)
{
    TarnboltModel model;
    model.setFollowUpSession(QStringLiteral("session-1"));
    model.setShowResults(true);
    // The window is an absolute end time compared with the shared clock, so the test moves the
    // clock instead of waiting.
    model.followUpUntil = fakeClock().now().addSecs(60);
    EXPECT_TRUE(model.canFollowUp());

    model.setIsWorking(true);
    EXPECT_FALSE(model.canFollowUp());
    model.setIsWorking(false);

    fakeClock().advance(60s);
    EXPECT_FALSE(model.canFollowUp()); // the window has ended at this very moment
    // The end itself is excluded, so one millisecond ahead of now is already enough to reopen the
    // window.
    model.followUpUntil = fakeClock().now().addMSecs(1);
    EXPECT_TRUE(model.canFollowUp());
    // The window is still open here; hiding the results alone withdraws the offer.
    model.setShowResults(false);
    EXPECT_FALSE(model.canFollowUp());
}

// The text of a request that ended stays in the field marked as kept (the
// fields select it, so the next request replaces it rather than being added
// to it); a blank field, any edit and the next request clear the mark.
TEST_F(ModelTest, TheTextOfAnEndedRequestIsKeptUntilItChanges)
{
    TarnboltModel model;
    QSignalSpy kept(&model, &TarnboltModel::promptKeptChanged);
    model.setPrompt(QStringLiteral("fill this form"));
    model.setIsWorking(true);
    EXPECT_FALSE(model.promptKept());
    model.setIsWorking(false); // stopped, failed or cancelled: the text stays
    EXPECT_TRUE(model.promptKept());
    EXPECT_EQ(kept.count(), 1);
    // No request was running, so this second false ends nothing and must leave the mark as it was.
    model.setIsWorking(false);
    EXPECT_TRUE(model.promptKept());
    model.setPrompt(QStringLiteral("fill this form")); // the same text: no edit
    EXPECT_TRUE(model.promptKept());
    model.setPrompt(QStringLiteral("f"));
    EXPECT_FALSE(model.promptKept());

    model.setIsWorking(true);
    // The order matters: the mark is decided when working turns false, from the text in the field
    // at that moment, so a success has to clear the prompt before it ends the work.
    model.setPrompt(QString()); // a success clears the field
    model.setIsWorking(false);
    EXPECT_FALSE(model.promptKept());

    model.setPrompt(QStringLiteral("sort my pictures"));
    model.setIsWorking(true);
    model.setIsWorking(false);
    ASSERT_TRUE(model.promptKept());
    // Starting work clears the mark without any edit, although the prompt still holds the old
    // text.
    model.setIsWorking(true); // the next request
    EXPECT_FALSE(model.promptKept());
}

TEST_F(ModelTest, OpeningAViewAfterAnEndedRequestKeepsTheTitleOfItsOutcome)
{
    // A view opening (the popover, the prompt panel, the command window)
    // captures the user's application and readies the model; the title the
    // results give the last request stays that of its row in the outcome
    // table, never a bare "Done" over its summary.
    struct Case {
        QString status;
        QString summary;
        QString title;
        bool kept; // the status itself stays
    };
    // The undone row takes its title from the outcome, while the failed and stopped rows are
    // titled with the request's own words.
    const QList<Case> cases{
        {QStringLiteral("Undone — Sorting pictures"), QStringLiteral("Undone: Sorting pictures"),
         QStringLiteral("Undone: Sorting pictures"), true},
        {QStringLiteral("Failed: no such folder"), QStringLiteral("No such folder"), QStringLiteral("sort my pictures"),
         true},
        {QStringLiteral("Stopped"), QStringLiteral("Stopped after 91 of 120"), QStringLiteral("sort my pictures"), true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.status.toStdString());
        TarnboltModel model;
        model.setLastRequest(QStringLiteral("sort my pictures"));
        model.setStatus(c.status);
        model.setResultSummary(c.summary);
        model.captureCurrentApp();
        // Compared as a boolean against the row's flag, so a row could also expect the status to
        // change; all three rows here expect it to stay.
        EXPECT_EQ(model.status() == c.status, c.kept) << model.status().toStdString();
        ResultsSideState state;
        // The state is filled by hand from the model after the capture, so a status or summary
        // altered by it would carry through to the title checked below.
        state.status = model.status();
        state.resultSummary = model.resultSummary();
        state.lastRequest = model.lastRequest();
        EXPECT_EQ(ResultsSideRules::resultTitle(state), c.title);
    }
}
