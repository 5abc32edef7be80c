// The front application's context and text insertion, over fake layers:
// which application counts, what the tree walk reads and leaves out, its
// caps, and the ways typing into a field succeeds or fails.

#include "util/Shared.h"
#include "platform/accessibility/FakeAccessibility.h"
#include "platform/workspace/Workspace.h"
#include "tarnbolt/tools/AccessibilityManager.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <vector>

namespace tarnbolt {
namespace {

using platform::AccessibleElement;
using platform::FakeAccessibility;
using platform::FakeWorkspace;
using platform::WorkspaceApplication;
using Node = FakeAccessibility::Node;

// Every tracker in these tests is given this pid as its own, and kOwn carries the same one, so
// activating kOwn plays this program coming to the front. kEditor's pid must differ from it, or
// the editor would be taken for the program itself.
constexpr qint64 kOwnPid = 1;
const WorkspaceApplication kEditor{100, QStringLiteral("Editor"), QStringLiteral("org.example.Editor.desktop")};
const WorkspaceApplication kOwn{kOwnPid, QStringLiteral("Tarnbolt"), QStringLiteral("tarnbolt.desktop")};

// Returns a bare node that no tree knows yet. It becomes an element others can hold as a child, or
// that can take the focus, once tree.add has stored it under an id.
Node text(const QString &role, const QString &value, const QString &title = {}, const QString &description = {})
{
    Node node;
    node.role = role;
    node.value = value;
    node.title = title;
    node.description = description;
    return node;
}

// The children are elements, not nodes, so they must have been added to the tree first; trees are
// therefore built from the leaves upwards. With the default role the group gives no context line
// of its own, which lets the tests count lines by their texts alone.
Node group(QList<AccessibleElement> children, const QString &role = QStringLiteral("AXGroup"))
{
    Node node;
    node.role = role;
    node.children = std::move(children);
    return node;
}

// ---------------------------------------------------------------------------
// Which application is the user's.

TEST(LastActiveAppTest, FrontmostApplicationOtherThanThisOneIsCurrent)
{
    FakeWorkspace workspace;
    LastActiveApp tracker(workspace, kOwnPid);
    workspace.activateApplication(kEditor);
    const auto current = tracker.current();
    ASSERT_TRUE(current);
    EXPECT_EQ(current->pid, kEditor.pid);
    EXPECT_EQ(current->localizedName, QStringLiteral("Editor"));
    EXPECT_EQ(current->bundleIdentifier, QStringLiteral("org.example.Editor.desktop"));
}

TEST(LastActiveAppTest, WhileThisProgramIsInFrontTheRememberedApplicationCountsUntilItQuits)
{
    FakeWorkspace workspace;
    LastActiveApp tracker(workspace, kOwnPid);
    // With no activation and nothing in front, the tracker has neither a current nor a remembered
    // application and answers with an empty optional.
    EXPECT_FALSE(tracker.current());

    workspace.activateApplication(kEditor);
    workspace.activateApplication(kOwn); // our own activation is not remembered
    ASSERT_TRUE(tracker.current());
    EXPECT_EQ(tracker.current()->pid, kEditor.pid);

    // This program is still in front, so the answer rests on the remembered editor alone. Once its
    // pid counts as terminated there is nothing left to fall back on, and a session is not aimed
    // at a dead process.
    workspace.terminated.append(kEditor.pid);
    EXPECT_FALSE(tracker.current());
}

TEST(LastActiveAppTest, ApplicationInFrontAtStartIsRemembered)
{
    FakeWorkspace workspace;
    // The field is set before the tracker exists and no activation is announced, so the
    // constructor has to read it. A tracker that only listened for activations would have nothing
    // to remember once kOwn takes the front.
    workspace.frontmost = kEditor;
    LastActiveApp tracker(workspace, kOwnPid);
    workspace.frontmost = kOwn; // the program came to the front without a notification
    ASSERT_TRUE(tracker.current());
    EXPECT_EQ(tracker.current()->pid, kEditor.pid);
}

TEST(LastActiveAppTest, SharedTrackerFollowsWhicheverWorkspaceIsShared)
{
    // The second pass puts another workspace in place, with pid 200 in front. A shared tracker
    // still bound to the first pass's workspace would answer 100, or reach into an object that is
    // already gone.
    for (const WorkspaceApplication &front : {kEditor, WorkspaceApplication{200, QStringLiteral("Mail"), {}}}) {
        platform::SharedOverride<platform::Workspace> workspace(std::make_unique<FakeWorkspace>());
        // The cast holds because the override was handed a FakeWorkspace on the line above.
        static_cast<FakeWorkspace &>(*workspace).activateApplication(front);
        const auto current = LastActiveApp::shared().current();
        ASSERT_TRUE(current);
        EXPECT_EQ(current->pid, front.pid);
    }
}

// ---------------------------------------------------------------------------

class AccessibilityManagerTest : public ::testing::Test {
protected:
    // The body runs after all members are built, so the tracker hears this activation like any
    // later one. Each test thus starts with the editor in front and no tree for it.
    AccessibilityManagerTest()
    {
        workspace.known = {kEditor};
        workspace.activateApplication(kEditor);
    }

    // Makes `children` the editor's top-level objects.
    void setTree(QList<AccessibleElement> children)
    {
        // The root is stored under the id "app", which the focus map and the cycle test rely on.
        // Calling this again puts a new root in place of the old one, so a loop can give each case
        // its own tree.
        tree.applications.insert(kEditor.pid, tree.add(QStringLiteral("app"), group(std::move(children),
                                                                                     QStringLiteral("AXApplication"))));
    }

    // The check is an EXPECT because ASSERT macros cannot be used in a function that returns a
    // value. Without a session the caller gets an empty one, so the test fails by its comparisons
    // instead of reading an empty optional.
    AccessibilitySession capture()
    {
        const auto session = manager.captureFrontmostSession();
        EXPECT_TRUE(session);
        return session.value_or(AccessibilitySession{});
    }

    QStringList contextLines() { return manager.readContext(capture()).split(QLatin1Char('\n')); }

    // The order of these four matters: the tracker is built on the workspace, and the manager on
    // the tree and the tracker. Members are built from top to bottom and destroyed in reverse, so
    // nothing outlives what it refers to.
    FakeWorkspace workspace;
    FakeAccessibility tree;
    LastActiveApp tracker{workspace, kOwnPid};
    AccessibilityManager manager{tree, tracker};
};

TEST_F(AccessibilityManagerTest, NoApplicationGivesNoSession)
{
    // This workspace has had no activation, while the tree is the fixture's own, so the missing
    // session can only come from the tracker having no application.
    FakeWorkspace empty;
    LastActiveApp none(empty, kOwnPid);
    AccessibilityManager alone(tree, none);
    EXPECT_FALSE(alone.captureFrontmostSession());
}

TEST_F(AccessibilityManagerTest, ApplicationWithoutATreeGivesTheHeadingAndNothingToTypeInto)
{
    // setTree has not been called, so the editor's pid has no root element. The session still
    // names the application, which is enough for the heading; a missing tree is not treated as a
    // failed capture.
    const AccessibilitySession session = capture();
    EXPECT_EQ(session.app.pid, kEditor.pid);
    EXPECT_FALSE(session.focusedElement);
    EXPECT_EQ(manager.readContext(session), QStringLiteral("Active application: Editor"));
    const auto failure = manager.insert(QStringLiteral("hello"), session);
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->message, QStringLiteral("No text field was focused when Tarnbolt opened."));
    EXPECT_EQ(AccessibilityManager::describeFocus(session), QStringLiteral("no focused element"));
}

TEST_F(AccessibilityManagerTest, ApplicationWithoutANameIsUnknown)
{
    AccessibilitySession session;
    // The session is made by hand with an empty name. Pid 7 has no tree in the fake either, so the
    // heading is the whole context.
    session.app.pid = 7;
    EXPECT_EQ(manager.readContext(session), QStringLiteral("Active application: Unknown"));
}

TEST_F(AccessibilityManagerTest, ContextListsTheTextRolesInTreeOrderAndSkipsSecureFields)
{
    // The child is an ordinary static text that would be listed anywhere else. It hangs below the
    // secure field to show that the walk skips the whole branch, not just the field's own line.
    const AccessibleElement secureChild = tree.add(QStringLiteral("inSecure"), text(QStringLiteral("AXStaticText"), QStringLiteral("inside")));
    Node secure = text(QStringLiteral("AXSecureTextField"), QStringLiteral("hunter2"), QStringLiteral("Password"));
    secure.children = {secureChild};
    setTree({tree.add(QStringLiteral("window"),
                      group({tree.add(QStringLiteral("label"), text(QStringLiteral("AXStaticText"), QStringLiteral("Hello"))),
                             tree.add(QStringLiteral("field"), text(QStringLiteral("AXTextField"), QStringLiteral("Draft"),
                                                                    QStringLiteral("Subject"))),
                             tree.add(QStringLiteral("button"), text(QStringLiteral("AXButton"), {}, QStringLiteral("OK"))),
                             tree.add(QStringLiteral("secure"), secure),
                             tree.add(QStringLiteral("heading"), text(QStringLiteral("AXHeading"), {}, QStringLiteral("Intro"))),
                             tree.add(QStringLiteral("link"), text(QStringLiteral("AXLink"), {}, QStringLiteral("More"),
                                                                   QStringLiteral("opens the site"))),
                             tree.add(QStringLiteral("empty"), text(QStringLiteral("AXStaticText"), {})),
                             tree.add(QStringLiteral("area"), text(QStringLiteral("AXTextArea"), QStringLiteral("a\n  b")))},
                            QStringLiteral("AXWindow")))});

    // The button gives no line, as its role is not among the listed ones, and neither does the
    // static text with nothing in it. A title comes before the value or the description, joined by
    // a bar, and the line feed with its two spaces in the text area shrinks to one space.
    EXPECT_EQ(contextLines(), (QStringList{
                                  QStringLiteral("Active application: Editor"),
                                  QStringLiteral("AXStaticText: Hello"),
                                  QStringLiteral("AXTextField: Subject | Draft"),
                                  QStringLiteral("AXHeading: Intro"),
                                  QStringLiteral("AXLink: More | opens the site"),
                                  QStringLiteral("AXTextArea: a b"),
                              }));
    // The password field's value and everything below it were never asked for.
    EXPECT_FALSE(tree.reads.contains(QStringLiteral("secure AXValue")));
    // An entry in reads is the element's id followed by the attribute asked for. The walk needs an
    // element's role before it can list it, so a missing role entry means the child was not
    // visited at all.
    EXPECT_FALSE(tree.reads.contains(QStringLiteral("inSecure AXRole")));
}

TEST_F(AccessibilityManagerTest, TextsAreFoldedAndCutAtTheCharacterCap)
{
    const QString thumbs = QString::fromUtf8("\xF0\x9F\x91\x8D"); // one character, two UTF-16 units
    const QString family = QString::fromUtf8("\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9"); // one character of three code points
    struct Case {
        QString value;
        QString shown;
    };
    // The cap is 280 characters as a reader sees them, not UTF-16 units: 280 thumbs are 560 units
    // and stay whole, while the 281st is replaced by the ellipsis. Runs of white space become one
    // space, also at the edges, where they are not trimmed. Folding comes before cutting: 402
    // spaces end as one space with no ellipsis, where cutting first would have left one.
    const QList<Case> cases = {
        {QString(300, QLatin1Char('x')), QString(280, QLatin1Char('x')) + QStringLiteral("…")},
        {QString(280, QLatin1Char('x')), QString(280, QLatin1Char('x'))},
        {QStringLiteral("two\n   words"), QStringLiteral("two words")},
        {QStringLiteral("  edges\t"), QStringLiteral(" edges ")},
        {QStringLiteral("no\u00a0break"), QStringLiteral("no break")},
        {QStringLiteral(" %1 ").arg(QString(400, QLatin1Char(' '))), QStringLiteral(" ")},
        {thumbs.repeated(280), thumbs.repeated(280)},
        {thumbs.repeated(281), thumbs.repeated(280) + QStringLiteral("…")},
        {family.repeated(300), family.repeated(280) + QStringLiteral("…")},
    };
    for (const Case &c : cases) {
        // The label is added under the same id each time, so a case replaces the one before it and
        // the tree holds a single text.
        setTree({tree.add(QStringLiteral("label"), text(QStringLiteral("AXStaticText"), c.value))});
        const QStringList lines = contextLines();
        // Stops here when the text has no line, since at(1) on a shorter list is out of range.
        ASSERT_EQ(lines.size(), 2) << c.value.toStdString();
        EXPECT_EQ(lines.at(1), QStringLiteral("AXStaticText: ") + c.shown) << c.value.toStdString();
    }
}

TEST_F(AccessibilityManagerTest, ContextStopsAtTheLineCap)
{
    // Five groups of 80 give 400 texts. A group stays within the 80 children the walk reads of one
    // element, so the line cap is the only limit that can end this walk.
    QList<AccessibleElement> groups;
    for (int g = 0; g < 5; ++g) {
        QList<AccessibleElement> rows;
        for (int r = 0; r < 80; ++r) {
            const QString id = QStringLiteral("row%1").arg(g * 80 + r);
            rows.append(tree.add(id, text(QStringLiteral("AXStaticText"), id)));
        }
        groups.append(tree.add(QStringLiteral("group%1").arg(g), group(rows)));
    }
    setTree(groups);
    const QStringList lines = contextLines();
    // The heading counts towards the cap: row0 to row218 are 219 rows, and the heading makes 220.
    // Row 218 is entry 58 of the third group (2 * 80 + 58), so the stop comes in the middle of a
    // group and must end the outer levels too.
    ASSERT_EQ(lines.size(), AccessibilityManager::kLineLimit);
    EXPECT_EQ(lines.last(), QStringLiteral("AXStaticText: row218"));
    // The walk stopped there: nothing further was asked for.
    EXPECT_FALSE(tree.reads.contains(QStringLiteral("row219 AXRole")));
}

TEST_F(AccessibilityManagerTest, ContextReadsEightyChildrenAndNineLevels)
{
    QList<AccessibleElement> rows;
    for (int r = 0; r < 100; ++r)
        rows.append(tree.add(QStringLiteral("row%1").arg(r), text(QStringLiteral("AXStaticText"), QStringLiteral("row%1").arg(r))));
    // A chain app (depth 0) > level1 > ... > level8, with a text at depths 8 and 9.
    AccessibleElement below = tree.add(QStringLiteral("deep9"), text(QStringLiteral("AXStaticText"), QStringLiteral("deep9")));
    // Level 8 is a static text and a parent at once. Its own line shows that depth 8 is still
    // read, and the missing line of its child shows that depth 9 is not, so depths 0 to 8 make the
    // nine levels.
    Node level8 = group({below});
    level8.role = QStringLiteral("AXStaticText");
    level8.value = QStringLiteral("deep8");
    below = tree.add(QStringLiteral("level8"), level8);
    // Builds the chain from the bottom up, because a group needs its child as an element already.
    // After the loop `below` is level1, which setTree hangs directly under the application.
    for (int depth = 7; depth >= 1; --depth)
        below = tree.add(QStringLiteral("level%1").arg(depth), group({below}));
    setTree({below, tree.add(QStringLiteral("rows"), group(rows))});

    const QStringList lines = contextLines();
    EXPECT_TRUE(lines.contains(QStringLiteral("AXStaticText: deep8")));
    EXPECT_FALSE(lines.contains(QStringLiteral("AXStaticText: deep9")));
    EXPECT_TRUE(lines.contains(QStringLiteral("AXStaticText: row79")));
    EXPECT_FALSE(lines.contains(QStringLiteral("AXStaticText: row80")));
    // The heading, deep8 and rows 0 to 79 make 82 lines, well below the line cap, so the missing
    // rows are the work of the child cap.
    EXPECT_EQ(lines.size(), 1 + 1 + 80);
}

TEST_F(AccessibilityManagerTest, ElementReachedTwiceIsListedOnceAndCyclesEnd)
{
    // Both groups hold the same element, which the walk has to recognise by its identity.
    // Comparing texts instead would also drop two different labels that happen to read alike.
    const AccessibleElement shared = tree.add(QStringLiteral("shared"), text(QStringLiteral("AXStaticText"), QStringLiteral("once")));
    const AccessibleElement first = tree.add(QStringLiteral("first"), group({shared}));
    const AccessibleElement second = tree.add(QStringLiteral("second"), group({shared}));
    setTree({first, second});
    // The link is added afterwards through the stored node, since the root must contain `second`
    // before `second` can point back to it. Without a record of visited elements the walk would go
    // round here until a cap ended it.
    tree.node(QStringLiteral("second")).children.append(FakeAccessibility::element(QStringLiteral("app"))); // back to the top
    // The children of this text cannot be read, yet its own line is expected. As the last child of
    // the root it also shows that the walk goes on after meeting the cycle.
    Node broken = text(QStringLiteral("AXStaticText"), QStringLiteral("alone"));
    broken.childrenFail = true;
    tree.node(QStringLiteral("app")).children.append(tree.add(QStringLiteral("broken"), broken));

    EXPECT_EQ(contextLines(), (QStringList{QStringLiteral("Active application: Editor"), QStringLiteral("AXStaticText: once"),
                                           QStringLiteral("AXStaticText: alone")}));
}

// ---------------------------------------------------------------------------
// Capture and typing.

TEST_F(AccessibilityManagerTest, CaptureKeepsTheFocusedElementAndDescribesIt)
{
    struct Case {
        QString role;
        QString subrole;
        QString described;
    };
    // The subrole follows the role after a slash only when there is one. An element with neither
    // is described by an empty text, which differs from the "no focused element" of a session
    // without focus.
    const QList<Case> cases = {
        {QStringLiteral("AXTextField"), {}, QStringLiteral("AXTextField")},
        {QStringLiteral("AXWindow"), QStringLiteral("AXDialog"), QStringLiteral("AXWindow/AXDialog")},
        {{}, {}, {}},
    };
    for (const Case &c : cases) {
        Node node = text(c.role, {});
        node.subrole = c.subrole;
        const AccessibleElement field = tree.add(QStringLiteral("field"), node);
        setTree({field});
        // The focus is looked up by the application's root element, so the key must be the id
        // setTree gives the root.
        tree.focus.insert(FakeAccessibility::element(QStringLiteral("app")), field);
        const AccessibilitySession session = capture();
        ASSERT_TRUE(session.focusedElement);
        EXPECT_EQ(*session.focusedElement, field);
        EXPECT_EQ(AccessibilityManager::describeFocus(session), c.described);
    }
}

TEST_F(AccessibilityManagerTest, InsertTypesIntoTheFieldTheWayItAllows)
{
    // An empty error means the insertion should succeed. The writes are the fake's log, each entry
    // the attribute's name and the text written to it; a write that fails leaves no entry.
    struct Case {
        const char *name;
        Node field;
        std::optional<QString> error;
        QString value; // the field's text afterwards
        QStringList writes;
    };
    auto field = [](const QString &role, const QString &value, bool selected, bool whole) {
        Node node = text(role, value);
        node.selectedTextSettable = selected;
        node.valueSettable = whole;
        return node;
    };
    // The caret stands between the two letters, so " hi " turns "ab" into "a hi b". Appending to
    // the whole value would give "ab hi ", so the result tells the two ways apart.
    Node atCaret = field(QStringLiteral("AXTextArea"), QStringLiteral("ab"), true, true);
    atCaret.caret = 1;
    Node selectionFails = field(QStringLiteral("AXTextField"), QStringLiteral("Draft"), true, true);
    selectionFails.selectedTextWriteFails = true;
    Node valueFails = field(QStringLiteral("AXTextField"), QStringLiteral("Draft"), false, true);
    valueFails.valueWriteFails = true;
    const QString refused =
        QStringLiteral("This field does not allow direct Accessibility text insertion. Try another app or field.");

    // Selected text is tried first, as it respects the caret. If it cannot be set or the write
    // fails, the whole value is written as old text plus new text, and only when that fails too is
    // the field refused. The secure field is settable both ways, so its refusal comes from its
    // role alone.
    const QList<Case> cases = {
        {"selected text at the caret", atCaret, std::nullopt, QStringLiteral("a hi b"),
         {QStringLiteral("AXSelectedText:  hi ")}},
        {"value appended", field(QStringLiteral("AXTextField"), QStringLiteral("Draft"), false, true), std::nullopt,
         QStringLiteral("Draft hi "), {QStringLiteral("AXValue: Draft hi ")}},
        {"value of an empty field", field(QStringLiteral("AXTextField"), {}, false, true), std::nullopt,
         QStringLiteral(" hi "), {QStringLiteral("AXValue:  hi ")}},
        {"selected text fails, value works", selectionFails, std::nullopt, QStringLiteral("Draft hi "),
         {QStringLiteral("AXValue: Draft hi ")}},
        {"value fails", valueFails, refused, QStringLiteral("Draft"), {}},
        {"nothing settable", field(QStringLiteral("AXButton"), {}, false, false), refused, {}, {}},
        {"secure field", field(QStringLiteral("AXSecureTextField"), QStringLiteral("hunter2"), true, true),
         QStringLiteral("Tarnbolt will not type into secure fields."), QStringLiteral("hunter2"), {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        tree.writes.clear();
        // Clearing this in each pass leaves the last case's reads for the check after the loop.
        // The secure field must stay the last case: appending to a value reads it, so another case
        // at the end would break that check.
        tree.reads.clear();
        workspace.activations.clear();
        const AccessibleElement element = tree.add(QStringLiteral("field"), c.field);
        setTree({element});
        tree.focus.insert(FakeAccessibility::element(QStringLiteral("app")), element);

        // The spaces around the word show that the text is typed exactly as given, without
        // trimming.
        const auto failure = manager.insert(QStringLiteral(" hi "), capture());
        EXPECT_EQ(failure.has_value(), c.error.has_value());
        // Compares the messages only when there are two of them; a success where an error was due,
        // or the reverse, has already been reported by the line above.
        if (failure && c.error) {
            EXPECT_EQ(failure->message, *c.error);
        }
        EXPECT_EQ(tree.nodes.value(element).value, c.value);
        EXPECT_EQ(tree.writes, c.writes);
        // Success brings the application back to the front, failure leaves it.
        // Compared as vectors: Qt 6.4 compares two empty lists with a null memcmp.
        const std::vector<qint64> activations(workspace.activations.begin(), workspace.activations.end());
        EXPECT_EQ(activations, c.error ? std::vector<qint64>{} : std::vector<qint64>{kEditor.pid});
    }
    EXPECT_FALSE(tree.reads.contains(QStringLiteral("field AXValue"))); // the secure field's value was never read
}

// ---------------------------------------------------------------------------
// The layers' tables.

TEST(AccessibilityRolesTest, TextRolesAndPasswordFieldsMapOntoTheirNames)
{
    struct Case {
        uint role;
        bool multiLine;
        bool editable;
        const char *name;
    };
    // The role number alone does not settle the name. Role 61 is a text field on one line and a
    // text area on several, role 11 becomes a combo box when editable, and roles 39 and 85 are
    // plain groups until they are editable with several lines.
    const Case cases[] = {
        {29, false, false, "AXStaticText"},     {116, false, false, "AXStaticText"}, {73, false, false, "AXStaticText"},
        {61, false, true, "AXTextField"},       {79, false, true, "AXTextField"},    {61, true, true, "AXTextArea"},
        {40, false, true, "AXSecureTextField"}, {83, false, false, "AXHeading"},     {88, false, false, "AXLink"},
        {11, false, false, "AXPopUpButton"},    {11, false, true, "AXComboBox"},     {39, false, false, "AXGroup"},
        // A page's box the user writes in, whatever its element.
        {85, true, true, "AXTextArea"},         {39, true, true, "AXTextArea"},      {85, false, false, "AXGroup"},
    };
    // The message gives the role number only. Roles 11, 39, 61 and 85 stand in two rows each, so
    // the flags of the failing row have to be found from the names in the comparison.
    for (const Case &c : cases)
        EXPECT_EQ(platform::axRoleName(c.role, c.multiLine, c.editable), QLatin1String(c.name)) << c.role;
}

} // namespace
} // namespace tarnbolt
