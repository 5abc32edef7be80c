#include "tarnbolt/forms/AXFormFiller.h"

#include "platform/accessibility/FakeAccessibility.h"
#include "platform/clipboard/Clipboard.h"
#include "platform/input/SyntheticInput.h"
#include "platform/workspace/Workspace.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace tarnbolt {
namespace {

using platform::AccessibleElement;
using platform::FakeAccessibility;
using Node = FakeAccessibility::Node;

const QStringList kRoles = {QStringLiteral("AXTextField"),   QStringLiteral("AXTextArea"),  QStringLiteral("AXComboBox"),
                            QStringLiteral("AXPopUpButton"), QStringLiteral("AXCheckBox"), QStringLiteral("AXRadioButton")};

// Synthetic input that also plays the receiving application: Control-V
// pastes the clipboard's text into `pasteTarget`; typed text goes into
// `typeTarget`.
class TypingInput final : public platform::SyntheticInput {
public:
    TypingInput(FakeAccessibility &tree, platform::FakeClipboard &board)
        : m_tree(tree)
        , m_board(board)
    {
    }
    bool available() const override { return true; }
    std::optional<QPointF> pointerPosition() const override { return QPointF(); }
    void moveTo(QPointF point) override { log.append(QStringLiteral("move %1,%2").arg(point.x()).arg(point.y())); }
    void buttonDown(platform::MouseButton, QPointF, platform::ModifierFlags, int) override { log.append(QStringLiteral("down")); }
    void buttonUp(platform::MouseButton, QPointF, platform::ModifierFlags, int) override { log.append(QStringLiteral("up")); }
    void leftDragged(QPointF, platform::ModifierFlags) override {}
    void scrollLines(int, int, platform::ModifierFlags) override {}
    void typeText(const QString &text) override
    {
        log.append(QStringLiteral("type ") + text);
        if (!typeTarget.isEmpty() && typeTakes)
            m_tree.node(typeTarget).value = text;
    }
    void keyDown(quint32 keysym, platform::ModifierFlags flags) override
    {
        log.append(QStringLiteral("key %1%2").arg(flags ? QStringLiteral("ctrl+") : QString()).arg(keysym, 0, 16));
        if (keysym == 0x76 && flags.testFlag(platform::ModifierFlag::control) && !pasteTarget.isEmpty()) {
            pastedTransient = m_board.isTransient();
            m_tree.node(pasteTarget).value = m_board.text();
        }
    }
    void keyUp(quint32, platform::ModifierFlags) override {}
    void pause(std::chrono::milliseconds) override {}

    QStringList log;
    QString pasteTarget;
    QString typeTarget;
    bool typeTakes = false;
    bool pastedTransient = false;

private:
    FakeAccessibility &m_tree;
    platform::FakeClipboard &m_board;
};

class AXFormFillerTest : public ::testing::Test {
protected:
    AXFormFillerTest()
        : input(tree, board)
        , filler(kRoles, AXFormFiller::Desktop{&tree, &workspace, &input, &board})
    {
        filler.waitScale = 0.0;
        workspace.known = {{77, QStringLiteral("Chromium"), QStringLiteral("chromium.desktop")}};
        workspace.frontmost = workspace.known.first();
        tree.applications.insert(77, tree.add(QStringLiteral("app"), Node{}));
    }

    // app > window > group > web area > the given controls
    void page(const QList<AccessibleElement> &controls)
    {
        tree.node(QStringLiteral("app")).role = QStringLiteral("AXApplication");
        tree.node(QStringLiteral("app")).children = {tree.add(QStringLiteral("window"), Node{})};
        tree.node(QStringLiteral("app")).focusedWindow = FakeAccessibility::element(QStringLiteral("window"));
        tree.node(QStringLiteral("window")).children = {tree.add(QStringLiteral("toolbar"), Node{}), tree.add(QStringLiteral("group"), Node{})};
        tree.node(QStringLiteral("group")).children = {tree.add(QStringLiteral("web"), Node{})};
        tree.node(QStringLiteral("web")).role = QStringLiteral("AXWebArea");
        tree.node(QStringLiteral("web")).children = controls;
        tree.linkParents();
    }
    static Node make(const char *role, const char *title = "", const char *value = "")
    {
        Node node;
        node.role = QString::fromLatin1(role);
        node.title = QString::fromUtf8(title);
        node.value = QString::fromUtf8(value);
        return node;
    }
    QStringList lines(const QList<AXFormFiller::Field> &fields)
    {
        QStringList out;
        for (const auto &field : fields)
            out.append(field.promptLine());
        return out;
    }
    QList<AXFormFiller::Field> extract() { return filler.extract(*WebBrowser::from(QStringLiteral("org.chromium.Chromium"))); }

    FakeAccessibility tree;
    platform::FakeWorkspace workspace;
    platform::FakeClipboard board;
    TypingInput input;
    AXFormFiller filler;
};

TEST_F(AXFormFillerTest, CollectsLabelledControlsInTreeOrder)
{
    Node unlabelledBox = make("AXCheckBox");
    unlabelledBox.children = {tree.add(QStringLiteral("inner"), make("AXTextField", "Inside"))};
    Node spaceTitled = make("AXCheckBox", " ");
    spaceTitled.description = QStringLiteral("never reached");
    Node radioGroup = make("AXRadioGroup", "Gender");
    radioGroup.children = {tree.add(QStringLiteral("female"), make("AXRadioButton", "Female", "0")),
                           tree.add(QStringLiteral("male"), make("AXRadioButton", "Male", "1"))};
    Node untitledGroup = make("AXRadioGroup");
    untitledGroup.children = {tree.add(QStringLiteral("yes"), make("AXRadioButton", "Yes", "0"))};
    Node placeholder = make("AXTextField");
    placeholder.placeholder = QStringLiteral("  Your\n  city ");
    Node labelled = make("AXTextArea");
    labelled.titleElement = tree.add(QStringLiteral("caption"), make("AXStaticText", "", "Cover   letter"));
    page({
        tree.add(QStringLiteral("name"), make("AXTextField", "Full name", "Ada")),
        tree.add(QStringLiteral("blank"), make("AXTextField")),
        tree.add(QStringLiteral("box"), unlabelledBox),
        tree.add(QStringLiteral("space"), spaceTitled),
        tree.add(QStringLiteral("pw"), make("AXSecureTextField", "Password", "hunter2")),
        tree.add(QStringLiteral("gender"), radioGroup),
        tree.add(QStringLiteral("question"), make("AXStaticText", "", "Remote work?")),
        tree.add(QStringLiteral("remote"), untitledGroup),
        tree.add(QStringLiteral("city"), placeholder),
        tree.add(QStringLiteral("letter"), labelled),
        tree.add(QStringLiteral("count"), make("AXTextField", "Count", "0")),
        tree.add(QStringLiteral("agree"), make("AXCheckBox", "I agree", "1")),
        tree.add(QStringLiteral("news"), make("AXCheckBox", "Newsletter", "0")),
    });
    const auto fields = extract();
    EXPECT_EQ(lines(fields), (QStringList{
                                 QStringLiteral("#0 [text] Full name (current: Ada)"),
                                 QStringLiteral("#1 [text] field"),
                                 QStringLiteral("#2 [text] Inside"),
                                 QStringLiteral("#3 [radio] Gender › Female"),
                                 QStringLiteral("#4 [radio] Gender › Male (current: 1)"),
                                 QStringLiteral("#5 [radio] Remote work? › Yes"),
                                 QStringLiteral("#6 [text] Your city"),
                                 QStringLiteral("#7 [textarea] Cover letter"),
                                 QStringLiteral("#8 [text] Count (current: 0)"),
                                 QStringLiteral("#9 [checkbox] I agree (current: 1)"),
                                 QStringLiteral("#10 [checkbox] Newsletter"),
                             }));
    EXPECT_EQ(fields[1].label, QString());
    EXPECT_EQ(fields[1].displayLabel(), QStringLiteral("Field #1"));
}

TEST_F(AXFormFillerTest, NearbyTextStopsAtAnotherControl)
{
    page({
        tree.add(QStringLiteral("caption"), make("AXStaticText", "", "Email")),
        tree.add(QStringLiteral("email"), make("AXTextField")),
        tree.add(QStringLiteral("phone"), make("AXTextField")),
    });
    const auto fields = extract();
    ASSERT_EQ(fields.size(), 2);
    EXPECT_EQ(fields[0].label, QStringLiteral("Email"));
    EXPECT_EQ(fields[1].label, QString());
}

TEST_F(AXFormFillerTest, NeverMoreThanFourHundredFields)
{
    QList<AccessibleElement> controls;
    for (int i = 0; i < 60; ++i) {
        Node row = make("AXGroup");
        for (int j = 0; j < 10; ++j)
            row.children.append(tree.add(QStringLiteral("f%1_%2").arg(i).arg(j), make("AXTextField", "x")));
        controls.append(tree.add(QStringLiteral("row%1").arg(i), row));
    }
    page(controls);
    const auto fields = extract();
    EXPECT_EQ(fields.size(), 400);
    EXPECT_EQ(fields.last().element, FakeAccessibility::element(QStringLiteral("f39_9")));
}

TEST_F(AXFormFillerTest, NoBrowserNoFields)
{
    workspace.known.clear();
    EXPECT_TRUE(extract().isEmpty());
}

TEST_F(AXFormFillerTest, FillWritesInIndexOrderAndDefersWhatDoesNotTake)
{
    Node agree = make("AXCheckBox", "Agree", "1");
    agree.pressable = true;
    Node news = make("AXCheckBox", "News", "0");
    news.pressable = true;
    Node name = make("AXTextField", "Name");
    name.valueSettable = true;
    page({tree.add(QStringLiteral("name"), name), tree.add(QStringLiteral("agree"), agree),
          tree.add(QStringLiteral("news"), news)});
    const auto fields = extract();
    ASSERT_EQ(fields.size(), 3);

    const auto result = test::run(filler.fill({{2, QStringLiteral("yes")}, {7, QStringLiteral("x")}, {1, QStringLiteral("Yes")},
                                               {0, QStringLiteral("Ada  Lovelace")}},
                                              fields));
    EXPECT_EQ(result.filled, 3);
    EXPECT_EQ(result.deferred, QList<int>{7});
    EXPECT_EQ(tree.node(QStringLiteral("name")).value, QStringLiteral("Ada  Lovelace"));
    // The ticked box was left alone; the other was pressed once.
    EXPECT_EQ(tree.actions.filter(QStringLiteral("AXPress")), QStringList{QStringLiteral("news AXPress")});
    EXPECT_EQ(tree.node(QStringLiteral("news")).value, QStringLiteral("1"));
    // Written in ascending index order.
    const QStringList focus = tree.actions.filter(QStringLiteral(" focus"));
    EXPECT_EQ(focus, (QStringList{QStringLiteral("name focus"), QStringLiteral("agree focus"), QStringLiteral("news focus")}));
}

TEST_F(AXFormFillerTest, AFieldThatIgnoresItsValueIsPastedIntoAndTheClipboardComesBack)
{
    Node stubborn = make("AXTextField", "City");
    stubborn.frame = QRect(100, 200, 50, 20);
    page({tree.add(QStringLiteral("city"), stubborn)});
    input.pasteTarget = QStringLiteral("city");
    board.content.formats = {{QStringLiteral("text/plain"), QByteArray("the user's copy")}, {QStringLiteral("image/png"), QByteArray("\x89PNG")}};
    const platform::ClipboardSnapshot before = board.content;

    const auto fields = extract();
    const auto result = test::run(filler.fill({{0, QStringLiteral("Zürich")}}, fields));
    EXPECT_EQ(result.filled, 1);
    EXPECT_EQ(tree.node(QStringLiteral("city")).value, QStringLiteral("Zürich"));
    EXPECT_TRUE(input.pastedTransient);
    EXPECT_EQ(board.content, before);
    // No press action: clicked at the centre, then select all and paste.
    EXPECT_EQ(input.log, (QStringList{QStringLiteral("move 125,210"), QStringLiteral("down"), QStringLiteral("up"),
                                      QStringLiteral("key ctrl+61"), QStringLiteral("key ctrl+76")}));

    // An empty clipboard stays empty; a paste that does not take is deferred.
    board.content = {};
    input.pasteTarget.clear();
    const auto failed = test::run(filler.fill({{0, QStringLiteral("Bern")}}, fields));
    EXPECT_EQ(failed.deferred, QList<int>{0});
    EXPECT_TRUE(board.content.isEmpty());
}

TEST_F(AXFormFillerTest, PopUpButtonsChooseByTypingThenByMenuItem)
{
    Node menu = make("AXMenu");
    Node popup = make("AXPopUpButton", "Country", "Germany");
    popup.pressable = true;
    page({tree.add(QStringLiteral("country"), popup)});
    const auto fields = extract();

    // Typing to select does not take; the menu appears on the press.
    Node usa = make("AXMenuItem", "United States of America");
    usa.press = [this] {
        tree.node(QStringLiteral("country")).value = QStringLiteral("United States of America");
        return true;
    };
    menu.children = {tree.add(QStringLiteral("de"), make("AXMenuItem", "Germany")), tree.add(QStringLiteral("us"), usa)};
    tree.node(QStringLiteral("country")).press = [this, menu] {
        tree.node(QStringLiteral("country")).children = {tree.add(QStringLiteral("menu"), menu)};
        return true;
    };
    const auto chosen = test::run(filler.fill({{0, QStringLiteral("united states")}}, fields));
    EXPECT_EQ(chosen.filled, 1);
    EXPECT_EQ(tree.node(QStringLiteral("country")).value, QStringLiteral("United States of America"));
    EXPECT_TRUE(input.log.contains(QStringLiteral("type united states")));

    // No item matches: Escape closes the menu and the field is deferred.
    input.log.clear();
    const auto missing = test::run(filler.fill({{0, QStringLiteral("Atlantis")}}, fields));
    EXPECT_EQ(missing.deferred, QList<int>{0});
    EXPECT_EQ(input.log.last(), QStringLiteral("key ff1b"));

    // Typing that takes needs no menu.
    tree.actions.clear();
    tree.node(QStringLiteral("country")).children.clear();
    input.typeTarget = QStringLiteral("country");
    input.typeTakes = true;
    EXPECT_EQ(test::run(filler.fill({{0, QStringLiteral("Germany")}}, fields)).filled, 1);
    EXPECT_TRUE(tree.actions.filter(QStringLiteral("AXPress")).isEmpty());
}

TEST_F(AXFormFillerTest, AListShownWithoutOpeningIsChosenFromDirectly)
{
    // Chromium's select and GTK's combo box keep their items below them
    // while closed; the items are named after their own text (no title).
    Node select = make("AXPopUpButton", "Country", "Select…");
    Node list = make("AXMenu");
    Node germany = make("AXMenuItem", "", "Germany");
    germany.press = [this] {
        tree.node(QStringLiteral("country")).value = QStringLiteral("Germany");
        return true;
    };
    list.children = {tree.add(QStringLiteral("none"), make("AXMenuItem", "", "Select…")),
                     tree.add(QStringLiteral("de"), germany)};
    select.children = {tree.add(QStringLiteral("list"), list)};
    page({tree.add(QStringLiteral("country"), select)});
    const auto fields = extract();
    ASSERT_EQ(lines(fields), QStringList{"#0 [dropdown] Country (current: Select…)"});
    EXPECT_EQ(test::run(filler.fill({{0, QStringLiteral("Germany")}}, fields)).filled, 1);
    EXPECT_EQ(tree.actions.filter(QStringLiteral("AXPress")), QStringList{"de AXPress"});
    EXPECT_TRUE(input.log.isEmpty()); // nothing typed, nothing opened
}

TEST_F(AXFormFillerTest, AChoiceBoxNamedAfterItsChoiceTakesTheLabelBesideIt)
{
    // GTK names a combo box after its current choice.
    page({tree.add(QStringLiteral("label"), make("AXStaticText", "", "Country")),
          tree.add(QStringLiteral("combo"), make("AXPopUpButton", "Select…", "Select…")),
          tree.add(QStringLiteral("label2"), make("AXStaticText", "", "Colour")),
          tree.add(QStringLiteral("combo2"), make("AXPopUpButton", "Favourite colour", "Red"))});
    EXPECT_EQ(lines(extract()), (QStringList{"#0 [dropdown] Country (current: Select…)",
                                             "#1 [dropdown] Favourite colour (current: Red)"}));
}

} // namespace
} // namespace tarnbolt
