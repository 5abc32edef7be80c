// The clean-up side view on a real model: its three appearances, the row
// checkboxes and All/None with their rules, and the Clean button's state;
// a screenshot of each appearance.

#include "ResultsViewFixture.h"

#include "tarnbolt/results/views/CleanupPresenter.h"
#include "tarnbolt/tools/Cleanup.h"

#include "util/format/ByteCount.h"

#include <QTest>

using namespace tarnbolt;

namespace {

// Loads the clean-up side view over a real presenter and model and checks what the user would see.
// The tests change category objects in place, announce the change on the model and let the view
// settle before reading texts, opacity and button states. Clicks go in as mouse events at the
// window, so the view's own handling of a checkbox is tested too. The announcement matters: the
// model hands out shared categories, and the tests alter these without going through it.
class CleanupView : public test::ResultsViewFixture {
protected:
    // The model belongs to the base class, so it exists before this presenter is built and
    // outlives it.
    CleanupPresenter cleanup{model};

    CleanupView()
    {
        // A made-up home path keeps the list independent of the account that runs the tests.
        model.setCleanupCategories(Cleanup::makeDefaultCategories(CleanupPlaces::ofHome("/home/ann")));
        model.setIsCleanupMode(true);
    }

    std::shared_ptr<CleanupCategory> category(int i) const { return model.cleanupCategories()[i]; }

    // Sizes go to categories by position, so there must not be more sizes than categories.
    // Dangerous categories are unselected, the others keep their selection, and one announcement
    // covers all the changes.
    void measured(const QList<qint64> &sizes)
    {
        for (int i = 0; i < sizes.size(); ++i) {
            category(i)->setSizeBytes(sizes[i]);
            category(i)->setIsScanning(false);
            if (category(i)->isDangerous)
                category(i)->setIsSelected(false);
        }
        model.announceCleanupChange();
    }

    QQuickItem *row(const QString &name) { return find(view, "categoryRow_" + name); }

    void tapCheckbox(const QString &name)
    {
        // Searched inside the named row, because the rows share the object name "checkbox".
        QQuickItem *box = find(row(name), "checkbox");
        ASSERT_TRUE(box);
        QTest::mouseClick(&window, Qt::LeftButton, {}, box->mapToScene({box->width() / 2, box->height() / 2}).toPoint());
        settle();
    }

    void tap(const QString &name)
    {
        QQuickItem *item = find(view, name);
        ASSERT_TRUE(item);
        QTest::mouseClick(&window, Qt::LeftButton, {}, item->mapToScene({item->width() / 2, item->height() / 2}).toPoint());
        settle();
    }

    QString shots() const { return QStringLiteral(TARNBOLT_SCREENSHOT_DIR); }
};

// Expected texts come from the byte formatter itself, so the tests do not fix its wording or
// separators.
QString size(qint64 bytes)
{
    return platform::formatByteCount(bytes, platform::ByteCountStyle::file);
}

TEST_F(CleanupView, ScanningChoosingAndDoneEachShowTheirTitleSubtitleAndClean)
{
    // One category has a size while another is still being measured, so the subtitle shows the
    // total so far under the scanning title.
    category(0)->setSizeBytes(1'200'000);
    category(1)->setIsScanning(true);
    model.announceCleanupChange();
    ASSERT_TRUE(load("CleanupSideView.qml", {{"presenter", QVariant::fromValue<QObject *>(&cleanup)}}, {340, 520}));
    EXPECT_EQ(textOf(view, "cleanupTitle"), "Scanning…");
    EXPECT_EQ(textOf(view, "cleanupSubtitle"), "Found " + size(1'200'000) + " of clutter");
    EXPECT_TRUE(shown(view, "cleanButton"));
    EXPECT_FALSE(cleanup.cleanEnabled()); // a category is still measured
    EXPECT_TRUE(shown(row("System Logs"), "spinner"));
    EXPECT_FALSE(shown(row("System Logs"), "sizeText"));
    EXPECT_DOUBLE_EQ(row("Large Files")->opacity(), 0.5); // not measured yet
    EXPECT_DOUBLE_EQ(row("System Logs")->opacity(), 1.0);
    test::saveScreenshot(settle(), shots(), "cleanup-scanning");

    // The sizes add up to 9,300,000. Selected are 1,200,000, 300,000 and 800,000, so 2,300,000;
    // the Trash and Downloads are dangerous and start unselected.
    measured({1'200'000, 300'000, 5'000'000, 2'000'000, 0, 800'000, 0});
    settle();
    EXPECT_EQ(textOf(view, "cleanupTitle"), "Free up Space");
    EXPECT_EQ(textOf(view, "cleanupSubtitle"), "Found " + size(9'300'000) + " of clutter");
    EXPECT_EQ(textOf(view, "selectedTotal"), size(2'300'000));
    EXPECT_TRUE(cleanup.cleanEnabled());
    // The bar is drawn relative to the largest category, here the Trash with 5,000,000, so it
    // fills its track.
    EXPECT_DOUBLE_EQ(find(row("Empty the Trash"), "bar")->width() / find(row("Empty the Trash"), "bar")->parentItem()->width(), 1.0);
    // Measured now, but still faded, because its size is 0.
    EXPECT_DOUBLE_EQ(row("Large Files")->opacity(), 0.5);
    test::saveScreenshot(settle(), shots(), "cleanup-choosing");

    model.setCleanupFreedBytes(2'300'000);
    model.setCleanupComplete(true);
    settle();
    EXPECT_EQ(textOf(view, "cleanupTitle"), "Cleanup Complete");
    EXPECT_EQ(textOf(view, "cleanupSubtitle"), "Moved " + size(2'300'000)
                                                   + " to the Trash. Put Back restores anything; empty the Trash to free the space.");
    // Clean stays for what is still to clean: the cleaned categories are
    // unselected, so it waits until the user picks another, the Trash say.
    EXPECT_TRUE(shown(view, "cleanButton"));
    EXPECT_TRUE(cleanup.cleanEnabled());
    for (const auto &c : model.cleanupCategories())
        c->setIsSelected(false);
    model.announceCleanupChange();
    settle();
    EXPECT_TRUE(shown(view, "cleanButton"));
    EXPECT_FALSE(cleanup.cleanEnabled());
    tapCheckbox("Empty the Trash");
    EXPECT_TRUE(cleanup.cleanEnabled());
    EXPECT_EQ(textOf(view, "selectedTotal"), size(5'000'000));
    // Once the Trash has been emptied the space is really free, so the subtitle changes from
    // "Moved" to "Freed".
    model.setCleanupEmptiedTrash(true);
    settle();
    EXPECT_EQ(textOf(view, "cleanupSubtitle"), "Freed " + size(2'300'000));
    test::saveScreenshot(settle(), shots(), "cleanup-done");
    expectNoWarnings();
}

TEST_F(CleanupView, CheckboxesAndAllNoneFollowTheRulesOfDangerousCategories)
{
    measured({100, 100, 100, 100, 100, 100, 100});
    ASSERT_TRUE(load("CleanupSideView.qml", {{"presenter", QVariant::fromValue<QObject *>(&cleanup)}}, {340, 520}));
    EXPECT_EQ(textOf(find(view, "allNoneButton"), "text"), "None");

    // Downloads (dangerous, never cleaned) ignores its checkbox; the Trash can be checked.
    tapCheckbox("Downloads");
    EXPECT_FALSE(category(3)->isSelected());
    tapCheckbox("Empty the Trash");
    EXPECT_TRUE(category(2)->isSelected());
    // Five safe categories and the Trash at 100 each; Downloads adds nothing.
    EXPECT_EQ(textOf(view, "selectedTotal"), size(600));

    // One safe category unchecked: the button selects; then it clears every safe one.
    tapCheckbox("System Logs");
    EXPECT_EQ(textOf(find(view, "allNoneButton"), "text"), "All");
    tap("allNoneButton");
    EXPECT_TRUE(category(1)->isSelected());
    EXPECT_EQ(textOf(find(view, "allNoneButton"), "text"), "None");
    tap("allNoneButton");
    // The button clears only the safe categories. The Trash was checked by hand and stays checked,
    // which leaves 100 selected.
    for (const auto &c : model.cleanupCategories())
        EXPECT_EQ(c->isSelected(), c->name == "Empty the Trash") << c->name.toStdString();
    EXPECT_EQ(textOf(view, "selectedTotal"), size(100));

    // An empty list: nothing to select, the button reads "None" and changes nothing.
    model.setCleanupCategories({});
    settle();
    EXPECT_EQ(textOf(view, "cleanupSubtitle"), "Found Zero KB of clutter");
    EXPECT_EQ(textOf(find(view, "allNoneButton"), "text"), "None");
    // Called on the presenter directly, to show that an empty list is handled there as well.
    cleanup.toggleAll();
    EXPECT_FALSE(cleanup.cleanEnabled());
    expectNoWarnings();
}

} // namespace
