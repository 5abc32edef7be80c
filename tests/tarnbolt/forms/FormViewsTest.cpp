// The form fill result view, its draft cards and copy chips, and the saved
// answers section, loaded offscreen on a real model: what they show for a
// report, what their buttons do, and screenshots of them to look at.

#include "tarnbolt/designkit/DesignSystem.h"
#include "tarnbolt/forms/FormMemory.h"
#include "tarnbolt/forms/views/FormFillPresenter.h"
#include "tarnbolt/forms/views/SavedFormAnswersPresenter.h"
#include "tarnbolt/model/TarnboltModel.h"
#include "tarnbolt/results/views/ResultRows.h"
#include "tarnbolt/results/views/ResultsPresenter.h"

#include "platform/settings/SettingsStore.h"
#include "support/QmlViewTesting.h"
#include "support/TestSupport.h"
#include "util/Shared.h"
#include "util/time/Clock.h"

#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace tarnbolt;
using Kind = FormFillReport::Kind;

namespace {

// One window, engine and model serve a whole test, while load swaps the view shown in them. The
// fixture owns that view, and the helpers search and click only within the one loaded last, so a
// test has to load before it uses them.
class FormViews : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Qt needs the graphics API chosen before the first window is created, so this belongs to
        // the suite and not to the constructor, where the window member already exists. The
        // software renderer draws without a GPU.
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
        DesignKit::registerTypes();
    }
    FormViews()
    {
        // This registration takes the engine, and each test has a new one, so it is repeated per
        // test, unlike the one for the whole suite above.
        FileActions::registerTypes(engine);
        // The window has to be at least as large as the biggest view, 360 by 960 here, because
        // screenshots are cut out of its image.
        window.resize(800, 1000);
        window.setColor(Qt::black);
        window.show();
    }
    // The destructor body runs before the members are destroyed, so the view goes while its
    // engine, window and presenter still exist.
    ~FormViews() override { delete view; }

    QQuickItem *load(const QString &url, const QVariantMap &properties, QSizeF size)
    {
        // The old view is deleted first and the pointer is overwritten at once, so a failed load
        // leaves it null and not dangling. Callers check the result with ASSERT_TRUE.
        delete view;
        view = test::createItem(engine, QUrl(url), properties);
        if (!view)
            return nullptr;
        // A parent item makes the view part of the window's scene but does not own it, which is
        // why the fixture deletes it itself.
        view->setParentItem(window.contentItem());
        view->setSize(size);
        settle();
        return view;
    }
    QImage settle(int ms = 40)
    {
        // The condition never holds, so this waits out the full time. That gives bindings and
        // layout a chance to finish before the window is grabbed.
        test::waitUntil([] { return false; }, std::chrono::milliseconds(ms));
        return window.grabWindow();
    }
    QQuickItem *find(const QString &name, test::Visibility visibility = test::Visibility::visibleOnly)
    {
        return test::findItem(view, name, visibility);
    }
    // A missing or hidden item gives an empty string, the same as an item with no text, so compare
    // against a text that is not empty.
    QString textOf(const QString &name) { return find(name) ? find(name)->property("text").toString() : QString(); }
    void screenshot(const QString &name, QSizeF size)
    {
        // The cut starts at 0, 0, which fits because load leaves the view at the window's origin.
        const QImage image = settle().copy(0, 0, int(size.width()), int(size.height()));
        EXPECT_FALSE(test::saveScreenshot(image, QStringLiteral(TARNBOLT_SCREENSHOT_DIR), name).isEmpty());
    }
    // The texts of the visible items of that name, in item-tree order.
    QStringList texts(const QString &name)
    {
        QStringList found;
        // The walk needs a named std::function to call itself. It stops at an invisible item and
        // so skips everything below it, and it adds a parent before its children.
        const std::function<void(QQuickItem *)> walk = [&](QQuickItem *item) {
            if (!item->isVisible())
                return;
            if (item->objectName() == name)
                found.append(item->property("text").toString());
            for (QQuickItem *child : item->childItems())
                walk(child);
        };
        walk(view);
        return found;
    }
    void click(QQuickItem *item)
    {
        // ASSERT returns only from this helper. The calling test goes on after a missing item,
        // with the failure recorded.
        ASSERT_NE(item, nullptr);
        // The press goes to the window at the item's centre and not to the item itself, so the
        // item reacts only if it really receives input at that point.
        QTest::mouseClick(&window, Qt::LeftButton, {}, item->mapToScene({item->width() / 2, item->height() / 2}).toPoint());
        settle();
    }
    // The entries give three filled, one draft and two that need the user, which are the numbers
    // the pills show. Phone has a value that could not be typed and Salary expectation has none,
    // so the two get different notes. The leading digit of each id is its page.
    static FormFillReport report()
    {
        FormFillReport r;
        r.entries = {
            {100000, "First name", QStringLiteral("Jane"), Kind::filled},
            {100001, "Email", QStringLiteral("jane.doe@example.com"), Kind::filled},
            {200000, "Why do you want this role?",
             QStringLiteral("I enjoy building careful, well-tested software, and this role fits what I have done for the "
                            "last five years. My recent work is at [portfolio link], and I led [team size] engineers through two "
                            "releases a year while keeping the test suite fast and the support queue short."),
             Kind::drafted},
            {200001, "Phone", QStringLiteral("+351 912 345 678"), Kind::needsYou},
            {300000, "Salary expectation", std::nullopt, Kind::needsYou},
            {300001, "Relocate › Yes", QStringLiteral("Selected"), Kind::filled},
        };
        r.pages = 3;
        r.nextStep = QStringLiteral("Continue");
        return r;
    }

    // Members are built in this order and destroyed in reverse. The directory comes before the
    // memory that has its file there, the model and memory before the presenter that refers to
    // them, and the settings and clock overrides before all of these.
    QTemporaryDir dir;
    platform::SharedOverride<platform::SettingsStore> settings{std::make_unique<platform::MemorySettingsStore>()};
    platform::SharedOverride<platform::Clock> clock{std::make_unique<platform::FakeClock>()};
    FormMemory memory{dir.filePath(QStringLiteral("form-answers.json"))};
    TarnboltModel model;
    FormFillPresenter presenter{model, &memory};
    // Declared before the engine, so it outlives it and is still there while the engine is torn
    // down.
    test::MessageCollector warnings;
    QQmlEngine engine;
    QQuickWindow window;
    QQuickItem *view = nullptr;
};

} // namespace

TEST(FormFillPresenterRules, LongAnswersAndPlaceholders)
{
    // 217 letters and three line feeds make exactly 220 characters, which is still short; 221 is
    // long.
    EXPECT_FALSE(FormFillPresenter::isLong(QString(217, u'a') + "\n\n\n"));
    EXPECT_TRUE(FormFillPresenter::isLong(QString(221, u'a')));
    // Four line feeds make even a nine-character text long. The same lines joined by "\r\n" do not
    // count, so only a line feed on its own is taken as a line break.
    EXPECT_TRUE(FormFillPresenter::isLong(QStringLiteral("a\nb\nc\nd\ne")));
    EXPECT_FALSE(FormFillPresenter::isLong(QStringLiteral("a\r\nb\r\nc\r\nd\r\ne")));

    const QString orange = QStringLiteral("<span style=\"color:%1; font-weight:600; font-size:13px\">")
                               .arg(Brand::color(QStringLiteral("orange")).name());
    const auto marked = [&](const QString &text) { return orange + text + QStringLiteral("</span>"); };
    // The result is rich text, so "&" is escaped outside the marks as well. A placeholder may hold
    // up to 60 characters: 60 are marked here and 61 are not in the next check, where empty
    // brackets and brackets around a line break stay plain too.
    EXPECT_EQ(FormFillPresenter::highlightingPlaceholders(QStringLiteral("see [x] & [") + QString(60, u'y') + "]"),
              "see " + marked("[x]") + " &amp; " + marked("[" + QString(60, u'y') + "]"));
    EXPECT_EQ(FormFillPresenter::highlightingPlaceholders("[" + QString(61, u'y') + "] [] [a\nb]"),
              "[" + QString(61, u'y') + "] [] [a<br>b]");
    // With nested brackets only the inner pair is marked, and the outer ones stay as ordinary
    // text.
    EXPECT_EQ(FormFillPresenter::highlightingPlaceholders(QStringLiteral("[[inner]]")), "[" + marked("[inner]") + "]");
}

TEST_F(FormViews, TheResultViewShowsPillsNudgesAndTheThreeSections)
{
    model.setFormFillReport(report());
    model.setShowResults(true);
    // This is the one answer that the save step below stores, so the count of 1 and the value
    // "Porto" both come from here.
    model.formFlow().earlierPageAnswers = {{QStringLiteral("City"), QStringLiteral("Porto")}};
    ASSERT_TRUE(load(QStringLiteral("qrc:/tarnbolt/forms/views/FormFillResultView.qml"),
                     {{"presenter", QVariant::fromValue<QObject *>(&presenter)}}, {360, 960}));
    EXPECT_EQ(texts("pillText"), QStringList({"3 filled", "1 to review", "2 need you", "3 pages"}));
    EXPECT_EQ(texts("nudgeText"),
              QStringList({"This form has another page. Tarnbolt will press \u201cContinue\u201d and fill it.",
                           "Add your CV so answers use your real experience.",
                           "Fix anything in the form first, then save your answers for the next one."}));
    EXPECT_EQ(texts("needsNote"), QStringList({"Couldn't type this in. Copy it across.", "Nothing in your details for this yet"}));
    EXPECT_EQ(texts("needsLabel"), QStringList({"Phone", "Salary expectation"}));
    // Only entries of kind filled are listed here; the draft and the phone number have values too
    // but belong to the other sections.
    EXPECT_EQ(texts("filledValue"), QStringList({"Jane", "jane.doe@example.com", "Selected"}));
    EXPECT_NE(find("draftToggle"), nullptr); // the draft is longer than 220 characters
    EXPECT_EQ(test::findItem(view, "needsChip", test::Visibility::visibleOnly) != nullptr, true);
    screenshot(QStringLiteral("form-result-dark"), {360, 960});

    // While the next page runs, the next-page and save nudges are gone.
    model.setIsWorking(true);
    settle();
    EXPECT_EQ(find("nextPageNudge"), nullptr);
    EXPECT_EQ(find("saveAnswersNudge"), nullptr);
    model.setIsWorking(false);
    settle();

    // "Save answers" remembers the earlier pages' answers and says so.
    QQuickItem *save = test::findItem(view, "nudgeButton", test::Visibility::visibleOnly,
                                      [](QQuickItem *item) { return item->property("text").toString() == "Save answers"; });
    click(save);
    // The count stays unset until the save has finished, and a finished save may also report 0, so
    // the wait checks that a value is present and not that it is positive.
    ASSERT_TRUE(test::waitUntil([&] { return model.savedFormAnswerCount().has_value(); }));
    EXPECT_EQ(model.savedFormAnswerCount(), 1);
    settle();
    EXPECT_TRUE(texts("nudgeText").contains("Saved 1 answer. Tarnbolt will reuse them on the next form."));
    ASSERT_EQ(memory.answers().size(), 1);
    EXPECT_EQ(memory.answers()[0].value, "Porto");

    // The view's theme and the window's colour are separate, so both are switched for the light
    // picture.
    view->setProperty("dark", false);
    window.setColor(Qt::white);
    screenshot(QStringLiteral("form-result-light"), {360, 960});
    // Checked last so that messages from the working state, the save and the light theme are
    // covered as well.
    EXPECT_TRUE(warnings.messages().isEmpty()) << warnings.text();
}

// Secrets left for the user show among what needs them, named by what they
// are with their place on the page, without a value to copy; a caution
// about hidden fields shows as a nudge. Only the fields that did not take
// make the prompt ask the user for details.
TEST_F(FormViews, SecretsLeftForTheUserAndTheCautionShow)
{
    FormFillReport r;
    // The fifth item is the note, which holds the place on the page. With no value there is
    // nothing to copy, hence no chip below, and these entries alone do not make formNeedsYou true.
    r.entries = {
        {100000, "First name", QStringLiteral("Jane"), Kind::filled},
        {190000, "Left for you: a password", std::nullopt, Kind::leftForYou, QStringLiteral("Password")},
        {190001, "Left for you: a card number", std::nullopt, Kind::leftForYou, QStringLiteral("Payment card")},
    };
    r.caution = QStringLiteral("Some fields on this page may be hidden; check them before you send");
    model.setFormFillReport(r);
    model.setShowResults(true);
    ASSERT_TRUE(load(QStringLiteral("qrc:/tarnbolt/forms/views/FormFillResultView.qml"),
                     {{"presenter", QVariant::fromValue<QObject *>(&presenter)}}, {360, 600}));
    EXPECT_EQ(texts("pillText"), QStringList({"1 filled", "2 left for you"}));
    EXPECT_NE(find(QStringLiteral("cautionNudge")), nullptr);
    EXPECT_TRUE(texts("nudgeText").contains(*r.caution)) << texts("nudgeText").join(u'|').toStdString();
    EXPECT_EQ(texts("needsLabel"), QStringList({"Left for you: a password", "Left for you: a card number"}));
    EXPECT_EQ(texts("needsNote"), QStringList({"Password", "Payment card"}));
    EXPECT_EQ(find(QStringLiteral("needsChip")), nullptr);
    EXPECT_FALSE(model.formNeedsYou());
    screenshot(QStringLiteral("form-result-left-for-you"), {360, 600});
    EXPECT_TRUE(warnings.messages().isEmpty()) << warnings.text();
}

TEST_F(FormViews, TheSaveNudgeTextFollowsTheCount)
{
    model.setFormFillReport(report());
    // An unset count means nothing has been saved yet and keeps the button; 0 means a save ran and
    // found nothing new. The button is gone for any set count, including 0.
    const std::pair<std::optional<int>, const char *> cases[] = {
        {std::nullopt, "Fix anything in the form first, then save your answers for the next one."},
        {0, "Nothing new to save from this form."},
        {1, "Saved 1 answer. Tarnbolt will reuse them on the next form."},
        {2, "Saved 2 answers. Tarnbolt will reuse them on the next form."},
    };
    for (const auto &[count, text] : cases) {
        model.setSavedFormAnswerCount(count);
        EXPECT_EQ(presenter.saveText(), text);
        EXPECT_EQ(presenter.showsSaveButton(), !count.has_value());
    }
    // A report with no entries and a single page has no pills: counts of zero are left out, and so
    // is a page count of one.
    FormFillReport one;
    one.pages = 1;
    model.setFormFillReport(one);
    EXPECT_TRUE(presenter.pills().isEmpty());
}

TEST_F(FormViews, TheResultsSideViewShowsTheFormReport)
{
    ResultsPresenter results(model);
    model.setFormFillReport(report());
    // The plain output is filled in as well, to show that the form report takes precedence: the
    // body is the form section and the ordinary result section is absent.
    model.setCommandOutput(model.formFillReport()->plainText());
    model.setLastRequest(QStringLiteral("Fill in all pages of this application"));
    model.setStatus(QStringLiteral("Done - filled 3 fields on page 3 (1 draft to review)"));
    model.setShowResults(true);
    EXPECT_EQ(results.bodySection(), "form");
    // The side view gets the form view as a URL together with its presenter, so both have to be
    // passed for the form section to have content.
    ASSERT_TRUE(load(QStringLiteral("qrc:/tarnbolt/results/ResultsSideView.qml"),
                     {{"presenter", QVariant::fromValue<QObject *>(&results)},
                      {"formPresenter", QVariant::fromValue<QObject *>(&presenter)},
                      {"formView", QUrl(QStringLiteral("qrc:/tarnbolt/forms/views/FormFillResultView.qml"))}},
                     {340, 720}));
    QQuickItem *section = find(QStringLiteral("formSection"));
    ASSERT_NE(section, nullptr);
    EXPECT_EQ(find(QStringLiteral("resultSection")), nullptr);
    EXPECT_EQ(texts("pillText").size(), 4);
    screenshot(QStringLiteral("form-result-in-side-view"), {340, 720});
    EXPECT_TRUE(warnings.messages().isEmpty()) << warnings.text();
}

TEST_F(FormViews, TheSavedAnswersSectionListsAndForgets)
{
    // The presenter works on the fixture's memory, so answers remembered directly below show up in
    // the view that is already loaded.
    SavedFormAnswersPresenter state(&memory);
    ASSERT_TRUE(load(QStringLiteral("qrc:/tarnbolt/forms/views/SavedFormAnswersSection.qml"),
                     {{"state", QVariant::fromValue<QObject *>(&state)}}, {320, 200}));
    EXPECT_EQ(find("forgetAll"), nullptr);
    EXPECT_NE(find("savedAnswersEmpty"), nullptr);
    screenshot(QStringLiteral("saved-answers-empty"), {320, 80});

    memory.remember({{QStringLiteral("Notice period"), QStringLiteral("1 month")},
                     {QStringLiteral("Home city"), QStringLiteral("Lisbon")},
                     {QStringLiteral("A very long question about where you would like to work next year"),
                      QStringLiteral("Anywhere in Portugal or Spain, remote first, with travel now and then")}});
    settle();
    ASSERT_NE(find("savedAnswersList"), nullptr);
    EXPECT_EQ(find("savedAnswersList")->height(), 70);
    EXPECT_EQ(texts("savedValue").first(), "Anywhere in Portugal or Spain, remote first, with travel now and then");
    screenshot(QStringLiteral("saved-answers-three"), {320, 110});

    // The first click only asks: the text turns into a question and all three answers are still
    // there. Forgetting a single answer takes the question back, so the two clicks further down
    // are again one to ask and one to confirm.
    click(find("forgetAll"));
    EXPECT_EQ(textOf("forgetAll"), "Forget all?");
    EXPECT_EQ(memory.answers().size(), 3);
    click(find("forgetAnswer"));
    EXPECT_EQ(memory.answers().size(), 2);
    EXPECT_EQ(textOf("forgetAll"), "Forget all");
    click(find("forgetAll"));
    click(find("forgetAll"));
    EXPECT_TRUE(memory.answers().isEmpty());
    EXPECT_EQ(find("forgetAll"), nullptr);
    EXPECT_NE(find("savedAnswersEmpty"), nullptr);

    QList<FormAnswerPair> ten;
    for (int i = 0; i < 10; ++i)
        ten.append({QStringLiteral("Question %1").arg(i), QStringLiteral("Answer %1").arg(i)});
    memory.remember(ten);
    settle();
    // Three answers took a height of 70, so ten rows at that rate would need more than 200. The
    // list stops at 132 instead of growing with its content.
    EXPECT_EQ(find("savedAnswersList")->height(), 132);
    EXPECT_TRUE(warnings.messages().isEmpty()) << warnings.text();
}
