#include "tarnbolt/forms/AXFormFiller.h"

#include "platform/accessibility/FakeAccessibility.h"
#include "platform/clipboard/Clipboard.h"
#include "platform/clipboard/ClipboardRequests.h"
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
                            QStringLiteral("AXPopUpButton"), QStringLiteral("AXCheckBox"), QStringLiteral("AXRadioButton"),
                            QStringLiteral("AXDateField")};

// The process of the window the forms are in, and the hidden window through
// which that program asks for the clipboard.
constexpr qint64 kProgram = 77;
constexpr quint64 kClipboardWindow = 900;

// Synthetic input that also plays the receiving application: Control-V
// pastes the clipboard's text into `pasteTarget`; typed text goes into
// `typeTarget`. With `intoFocus`, as a browser does, keys go into whatever
// holds the focus when they arrive, and a click of the pointer focuses the
// control under it. A paste asks the clipboard for its content, as the
// program does when it handles the key: `pasteLag` looks at the requests
// later (-1: only at `handleLatePastes`); a refused request pastes nothing.
class TypingInput final : public platform::SyntheticInput {
public:
    TypingInput(FakeAccessibility &tree, platform::FakeClipboard &board, platform::FakeClipboardRequests &requests)
        : m_tree(tree)
        , m_board(board)
        , m_requests(requests)
    {
        m_requests.onLook = [this] { look(); };
    }
    bool available() const override { return true; }
    std::optional<QPointF> pointerPosition() const override { return QPointF(); }
    void moveTo(QPointF point) override { log.append(QStringLiteral("move %1,%2").arg(point.x()).arg(point.y())); }
    void buttonDown(platform::MouseButton, QPointF point, platform::ModifierFlags, int) override
    {
        log.append(QStringLiteral("down"));
        for (auto it = m_tree.nodes.cbegin(); intoFocus && it != m_tree.nodes.cend(); ++it) {
            if (it->frame && it->frame->contains(point.toPoint()) && it->focusable)
                m_tree.keyFocus = it.key();
        }
    }
    void buttonUp(platform::MouseButton, QPointF point, platform::ModifierFlags, int) override
    {
        log.append(QStringLiteral("up"));
        if (clicked)
            clicked(point);
    }
    void leftDragged(QPointF, platform::ModifierFlags) override {}
    void scrollLines(int, int, platform::ModifierFlags) override {}
    void typeText(const QString &text) override
    {
        log.append(QStringLiteral("type ") + text);
        if (intoFocus) {
            log.last() += QStringLiteral(" into ") + (m_tree.keyFocus ? m_tree.keyFocus->path : QStringLiteral("nothing"));
            if (m_tree.keyFocus)
                m_tree.nodes[*m_tree.keyFocus].value += text;
        } else if (!typeTarget.isEmpty() && typeTakes)
            m_tree.node(typeTarget).value = text;
    }
    void keyDown(quint32 keysym, platform::ModifierFlags flags) override
    {
        log.append(QStringLiteral("key %1%2").arg(flags ? QStringLiteral("ctrl+") : QString()).arg(keysym, 0, 16));
        if (intoFocus) {
            log.last() += QStringLiteral(" into ") + (m_tree.keyFocus ? m_tree.keyFocus->path : QStringLiteral("nothing"));
            if (keysym == 0x76 && m_tree.keyFocus)
                paste(*m_tree.keyFocus);
        } else if (keysym == 0x76 && flags.testFlag(platform::ModifierFlag::control) && !pasteTarget.isEmpty()) {
            paste(FakeAccessibility::element(pasteTarget));
        }
    }
    void handleLatePastes()
    {
        const QList<LatePaste> late = std::exchange(m_late, {});
        for (const LatePaste &paste : late)
            handlePaste(paste.into);
    }
    void keyUp(quint32, platform::ModifierFlags) override {}
    void pause(std::chrono::milliseconds) override {}

    QStringList log;
    std::function<void(QPointF)> clicked; // what the page does with a click of the pointer there
    QString pasteTarget;
    QString typeTarget;
    bool typeTakes = false;
    bool intoFocus = false;
    bool pastedTransient = false;
    int pasteLag = 0;
    QStringList pastedTexts; // what each paste handled got; "refused" for nothing

private:
    struct LatePaste {
        AccessibleElement into;
        int looks = 0;
    };
    void paste(const AccessibleElement &into)
    {
        if (pasteLag == 0)
            handlePaste(into);
        else
            m_late.append({into, pasteLag});
    }
    void handlePaste(const AccessibleElement &into)
    {
        if (!m_requests.request({kClipboardWindow, kProgram})) {
            pastedTexts.append(QStringLiteral("refused"));
            return;
        }
        pastedTransient = m_board.isTransient();
        pastedTexts.append(m_board.text());
        m_tree.nodes[into].value = m_board.text();
    }
    void look()
    {
        for (qsizetype i = 0; i < m_late.size(); ++i) {
            if (m_late[i].looks > 0 && --m_late[i].looks == 0)
                handlePaste(m_late.takeAt(i--).into);
        }
    }

    FakeAccessibility &m_tree;
    platform::FakeClipboard &m_board;
    platform::FakeClipboardRequests &m_requests;
    QList<LatePaste> m_late;
};

class AXFormFillerTest : public ::testing::Test {
protected:
    AXFormFillerTest()
        : input(tree, board, requests)
        , filler(kRoles, AXFormFiller::Desktop{&tree, &workspace, &input, &board, &requests})
    {
        filler.waitScale = 0.0;
        workspace.known = {{77, QStringLiteral("Chromium"), QStringLiteral("chromium.desktop")}};
        workspace.frontmost = workspace.known.first();
        tree.applications.insert(77, tree.add(QStringLiteral("app"), Node{}));
    }

    // The window the user was in, as the window manager lists it.
    static platform::WorkspaceWindow window() { return {5, kProgram, true, QRect(10, 10, 900, 700), QStringLiteral("Form - Chromium")}; }
    static Node frame(const char *title, QRect place)
    {
        Node node;
        node.role = QStringLiteral("AXWindow");
        node.title = QString::fromUtf8(title);
        node.frame = place;
        return node;
    }

    // app > window > group > web area > the given controls
    void page(const QList<AccessibleElement> &controls)
    {
        tree.node(QStringLiteral("app")).role = QStringLiteral("AXApplication");
        tree.node(QStringLiteral("app")).children = {tree.add(QStringLiteral("window"), frame("Form - Chromium", window().frame))};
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
    QList<AXFormFiller::Field> extract() { return filler.extract(window()); }

    FakeAccessibility tree;
    platform::FakeWorkspace workspace;
    platform::FakeClipboard board;
    platform::FakeClipboardRequests requests;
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
                                 QStringLiteral("#3 [radio] Gender › Female options: Female | Male"),
                                 QStringLiteral("#4 [radio] Gender › Male (current: 1) options: Female | Male"),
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

// What a person cannot see is never offered: hidden, of no size, or placed
// off the page beside it or above its top; what is only scrolled out of
// view, below or above, is. The page lies at y 100 and is scrolled down by
// 60: its first element is at 40.
TEST_F(AXFormFillerTest, OffersOnlyWhatAPersonCanSee)
{
    struct Case {
        const char *label;
        std::optional<QRect> place;
        bool shown;
        bool visible;
        bool offered;
    };
    const Case cases[] = {
        {"In view", QRect(20, 150, 180, 22), true, true, true},
        {"Scrolled below", QRect(20, 2150, 180, 22), false, true, true},
        {"Scrolled above", QRect(20, 60, 180, 22), false, true, true},
        {"Off to the left", QRect(-9985, 150, 180, 22), false, true, false},
        {"Off to the right", QRect(9000, 150, 180, 22), false, true, false},
        {"Above the page", QRect(20, -9000, 180, 22), false, true, false},
        {"No width", QRect(26, 150, 0, 15), true, true, false},
        {"Three pixels high", QRect(26, 150, 180, 3), true, true, false},
        {"Hidden", QRect(20, 150, 180, 22), true, false, false},
        {"No place but shown", std::nullopt, true, true, true},
        {"No place and not shown", std::nullopt, false, true, false},
    };
    Node heading = make("AXHeading", "Apply");
    heading.frame = QRect(20, 40, 300, 20);
    QList<AccessibleElement> controls = {tree.add(QStringLiteral("heading"), heading)};
    QStringList offered;
    for (const Case &one : cases) {
        Node field = make("AXTextField", one.label);
        field.frame = one.place;
        field.hidden = !one.shown;
        field.invisible = !one.visible;
        controls.append(tree.add(QString::fromLatin1(one.label), field));
        if (one.offered)
            offered.append(QString::fromLatin1(one.label));
    }
    page(controls);
    tree.node(QStringLiteral("web")).frame = QRect(14, 100, 900, 600);
    QStringList labels;
    for (const AXFormFiller::Field &field : extract())
        labels.append(field.label);
    EXPECT_EQ(labels, offered);
}

// A page's field that does not show is scrolled into view and looked at
// again: below the fold it shows and is offered; in a box of no height it
// still does not, nor does one in a box clipped to a pixel (which Chromium
// tells as showing once scrolled to). A field labelled as a trap is never
// offered. The secrets, judged with their neighbours (the field after the
// password that asks for it again, the parts of a card under its group),
// are left for the user, never offered; the page is scrolled back.
TEST_F(AXFormFillerTest, ReadingLeavesWhatDoesNotShowTrapsAndSecrets)
{
    const auto field = [&](const char *id, const char *title, QRect place, bool shown) {
        Node node = make("AXTextField", title);
        node.frame = place;
        node.hidden = !shown;
        return tree.add(QString::fromLatin1(id), node);
    };
    Node clip = make("AXGroup");
    clip.frame = QRect(20, 2300, 1, 1);
    clip.children = {field("honeypot", "Website", QRect(20, 2300, 180, 22), false)};
    tree.add(QStringLiteral("clip"), clip);
    tree.node(QStringLiteral("honeypot")).showsInView = true; // as Chromium tells it
    Node card = make("AXGroup", "Payment card");
    card.children = {field("c1", "First four digits", QRect(20, 400, 60, 22), true),
                     field("c2", "Last four digits", QRect(90, 400, 60, 22), true)};
    tree.add(QStringLiteral("card"), card);
    Node password = make("AXSecureTextField", "Password");
    password.frame = QRect(20, 300, 180, 22);
    page({
        field("first", "First name", QRect(20, 150, 180, 22), true),
        field("trap", "Leave this field empty", QRect(20, 180, 180, 22), true),
        field("zero", "Company", QRect(20, 210, 180, 22), false),
        tree.add(QStringLiteral("pw"), password),
        field("again", "Type it again", QRect(20, 330, 180, 22), true),
        FakeAccessibility::element(QStringLiteral("card")),
        field("postcode", "Postcode", QRect(20, 2150, 180, 22), false),
        FakeAccessibility::element(QStringLiteral("clip")),
    });
    tree.node(QStringLiteral("postcode")).showsInView = true;
    tree.node(QStringLiteral("postcode")).frameInView = QRect(20, 650, 180, 22);
    tree.node(QStringLiteral("web")).frame = QRect(14, 100, 900, 600);

    const QList<AXFormFiller::Field> fields = test::run(filler.read(window()));
    EXPECT_EQ(lines(fields), (QStringList{QStringLiteral("#0 [text] First name"), QStringLiteral("#1 [text] Postcode")}));
    using Secret = SensitiveFields::Secret;
    EXPECT_EQ(filler.withheld(), (QList<SensitiveFields::LeftField>{{"Password", "", Secret::password},
                                                                    {"Type it again", "", Secret::password},
                                                                    {"First four digits", "Payment card", Secret::cardNumber},
                                                                    {"Last four digits", "Payment card", Secret::cardNumber}}));
    EXPECT_TRUE(filler.showedPage());
    // Those that did not show were scrolled to; the page went back to the first field that showed.
    EXPECT_TRUE(tree.actions.contains(QStringLiteral("zero scroll")));
    EXPECT_TRUE(tree.actions.contains(QStringLiteral("postcode scroll")));
    EXPECT_EQ(tree.actions.filter(QStringLiteral(" scroll")).last(), QStringLiteral("first scroll"));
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

TEST_F(AXFormFillerTest, OnlyTheWindowTheUserWasInIsRead)
{
    // A browser lists every window of its process, pop-up frames made ahead
    // (unnamed, an empty document each), and tabs behind the front one.
    page({tree.add(QStringLiteral("name"), make("AXTextField", "Full name"))});
    Node behind = make("AXWebArea");
    behind.hidden = true;
    behind.children = {tree.add(QStringLiteral("other-tab-field"), make("AXTextField", "Hidden tab"))};
    tree.node(QStringLiteral("group")).children.prepend(tree.add(QStringLiteral("behind"), behind));
    tree.node(QStringLiteral("toolbar")).children = {tree.add(QStringLiteral("empty-document"), make("AXWebArea"))};
    Node other = frame("Other - Chromium", QRect(40, 40, 900, 700));
    Node otherArea = make("AXWebArea");
    otherArea.children = {tree.add(QStringLiteral("other-field"), make("AXTextField", "Other window"))};
    other.children = {tree.add(QStringLiteral("other-area"), otherArea)};
    Node popup = frame("", QRect(113, 35, 730, 88));
    popup.children = {tree.add(QStringLiteral("popup-area"), make("AXWebArea"))};
    Node sameTitleElsewhere = frame("Form - Chromium", QRect(400, 300, 900, 700));
    sameTitleElsewhere.children = {tree.add(QStringLiteral("twin-area"), otherArea)};
    Node hiddenTwin = frame("Form - Chromium", window().frame);
    hiddenTwin.hidden = true;
    hiddenTwin.children = {tree.add(QStringLiteral("hidden-area"), otherArea)};
    tree.node(QStringLiteral("app")).children = {tree.add(QStringLiteral("popup"), popup),
                                                 tree.add(QStringLiteral("other"), other),
                                                 tree.add(QStringLiteral("twin"), sameTitleElsewhere),
                                                 tree.add(QStringLiteral("hidden"), hiddenTwin),
                                                 FakeAccessibility::element(QStringLiteral("window"))};
    tree.linkParents();
    EXPECT_EQ(lines(extract()), QStringList{"#0 [text] Full name"});

    // A frame at the window's place a few pixels off (a border counted in) is still it.
    tree.node(QStringLiteral("window")).frame = window().frame.adjusted(-4, -4, 4, 4);
    EXPECT_EQ(lines(extract()), QStringList{"#0 [text] Full name"});

    // No frame of that title at that place, or another process: nothing,
    // never another window.
    platform::WorkspaceWindow moved = window();
    moved.frame.translate(200, 0);
    EXPECT_TRUE(filler.extract(moved).isEmpty());
    platform::WorkspaceWindow renamed = window();
    renamed.title = QStringLiteral("Elsewhere - Chromium");
    EXPECT_TRUE(filler.extract(renamed).isEmpty());
    platform::WorkspaceWindow otherProcess = window();
    otherProcess.pid = 78;
    EXPECT_TRUE(filler.extract(otherProcess).isEmpty());
}

// A browser's own controls (address bar, tabs, toolbar) are never the form:
// a front tab with no page (blank, not drawn yet) gives no fields, and says
// so. Another program's window is its form.
TEST_F(AXFormFillerTest, ABrowserWithNoPageInFrontGivesNoFieldsButAnotherProgramIsItsWindow)
{
    page({});
    tree.node(QStringLiteral("toolbar")).children = {
        tree.add(QStringLiteral("address"), make("AXTextField", "Address and search bar", "about:blank")),
        tree.add(QStringLiteral("tab"), make("AXTab", "New Tab"))};
    tree.linkParents();
    // A blank tab in front: its document holds nothing.
    EXPECT_TRUE(extract().isEmpty());
    EXPECT_TRUE(filler.showedNoPage());
    // Not drawn yet: no document at all, in a program that names itself a browser.
    tree.node(QStringLiteral("group")).children = {};
    tree.node(QStringLiteral("app")).title = QStringLiteral("Chromium");
    EXPECT_TRUE(extract().isEmpty());
    EXPECT_TRUE(filler.showedNoPage());
    // Any other program: the window holds the form.
    tree.node(QStringLiteral("app")).title = QStringLiteral("gtk_form.py");
    EXPECT_EQ(lines(extract()), QStringList{"#0 [text] Address and search bar (current: about:blank)"});
    EXPECT_FALSE(filler.showedNoPage());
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

// A busy program handles the paste key a while after it was typed, and only
// then asks for the clipboard's content: the user's content comes back only
// once the value was taken. A program that asks only after the fill gave up
// on it (and put the user's content back) gets nothing, so the user's own
// text never lands in the form; the field is named as not filled. The next
// paste is given its value again.
TEST_F(AXFormFillerTest, TheUsersClipboardComesBackOnlyOnceThePasteTookAndNeverGoesIntoTheForm)
{
    struct Case {
        const char *name;
        int lag; // looks at the requests before the program handles the paste; -1: after the fill
        bool filled;
    };
    const Case cases[] = {
        {"at once", 0, true},
        {"a while later", 5, true},
        {"after the fill gave up", -1, false},
    };
    const QString usersText = QStringLiteral("the user's copy");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        tree = FakeAccessibility();
        tree.applications.insert(kProgram, tree.add(QStringLiteral("app"), Node{}));
        Node guests = make("AXTextField", "Guests");
        guests.frame = QRect(100, 200, 50, 20);
        page({tree.add(QStringLiteral("guests"), guests)});
        input.pasteTarget = QStringLiteral("guests");
        input.pasteLag = c.lag;
        input.pastedTexts.clear();
        board.content.formats = {{QStringLiteral("text/plain"), usersText.toUtf8()}, {QStringLiteral("image/png"), QByteArray("\x89PNG")}};
        const platform::ClipboardSnapshot before = board.content;

        const auto fields = extract();
        const auto result = test::run(filler.fill({{0, QStringLiteral("12")}}, fields));
        input.handleLatePastes();
        EXPECT_EQ(result.filled, c.filled ? 1 : 0);
        EXPECT_EQ(result.deferred, c.filled ? QList<int>{} : QList<int>{0});
        EXPECT_EQ(board.content, before);
        EXPECT_FALSE(input.pastedTexts.contains(usersText)) << input.pastedTexts.join(u',').toStdString();
        EXPECT_NE(tree.node(QStringLiteral("guests")).value, usersText);
        if (c.filled) {
            EXPECT_EQ(input.pastedTexts, QStringList{QStringLiteral("12")});
            EXPECT_EQ(tree.node(QStringLiteral("guests")).value, QStringLiteral("12"));
        } else {
            // Each round pasted once, and each paste came too late.
            EXPECT_EQ(input.pastedTexts, QStringList(AXFormFiller::kFillRounds, QStringLiteral("refused")));
            EXPECT_EQ(tree.node(QStringLiteral("guests")).value, QString());
            // A paste handled in time takes its value, the refusal over.
            input.pasteLag = 0;
            input.pastedTexts.clear();
            const auto again = test::run(filler.fill({{0, QStringLiteral("12")}}, fields));
            EXPECT_EQ(again.filled, 1);
            EXPECT_EQ(input.pastedTexts, QStringList{QStringLiteral("12")});
            EXPECT_EQ(board.content, before);
        }
    }
}

// Keys go into whatever holds the focus when they arrive: a date's digits
// and a paste are typed only once the very part or field holds it, however
// late the browser tells it, and never when it does not come. The field the
// user was typing in never gets a key.
TEST_F(AXFormFillerTest, KeysAreTypedOnlyIntoTheFieldThatHoldsTheFocus)
{
    struct Case {
        const char *name;
        int focusLag;          // questions asked before a focus given shows
        bool partsRefuseFocus; // the date's parts take the request and never the focus
        bool dateFilled;
    };
    const Case cases[] = {
        {"at once", 0, false, true},
        {"told late", 4, false, true},
        {"never", 0, true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        tree = FakeAccessibility();
        tree.applications.insert(77, tree.add(QStringLiteral("app"), Node{}));
        workspace.active = window().id;
        input.log.clear();
        input.intoFocus = true;
        Node notes = make("AXTextField", "Notes", "Left at the door");
        notes.frame = QRect(100, 100, 200, 20);
        Node date = make("AXDateField", "Start date");
        date.children = {tree.add(QStringLiteral("month"), make("AXIncrementor", "Month Start date")),
                         tree.add(QStringLiteral("day"), make("AXIncrementor", "Day Start date")),
                         tree.add(QStringLiteral("year"), make("AXIncrementor", "Year Start date"))};
        Node city = make("AXTextField", "City"); // takes no write: pasted into
        city.frame = QRect(100, 200, 200, 20);
        page({tree.add(QStringLiteral("notes"), notes), tree.add(QStringLiteral("start"), date),
              tree.add(QStringLiteral("city"), city)});
        const auto fields = extract();
        ASSERT_EQ(fields.size(), 3);
        // The user was typing in Notes.
        tree.keyFocus = AccessibleElement{QStringLiteral("fake"), QStringLiteral("notes")};
        tree.focusLag = c.focusLag;
        if (c.partsRefuseFocus)
            tree.focusRefused = {FakeAccessibility::element(QStringLiteral("month")), FakeAccessibility::element(QStringLiteral("day")),
                                 FakeAccessibility::element(QStringLiteral("year"))};

        const auto result = test::run(filler.fill({{1, QStringLiteral("2026-03-14")}, {2, QStringLiteral("Bern")}}, fields));
        EXPECT_EQ(tree.node(QStringLiteral("notes")).value, QStringLiteral("Left at the door"));
        EXPECT_EQ(tree.node(QStringLiteral("city")).value, QStringLiteral("Bern"));
        EXPECT_EQ(result.filled, c.dateFilled ? 2 : 1);
        EXPECT_EQ(result.deferred, c.dateFilled ? QList<int>{} : QList<int>{1});
        const QStringList typed = input.log.filter(QStringLiteral("type "));
        const QStringList keys = input.log.filter(QStringLiteral("key "));
        if (c.dateFilled) {
            EXPECT_EQ(typed, (QStringList{QStringLiteral("type 03 into month"), QStringLiteral("type 14 into day"),
                                          QStringLiteral("type 2026 into year")}));
        } else {
            EXPECT_TRUE(typed.isEmpty()) << typed.join(u',').toStdString();
        }
        EXPECT_EQ(keys, (QStringList{QStringLiteral("key ctrl+61 into city"), QStringLiteral("key ctrl+76 into city")}));
    }
}

TEST_F(AXFormFillerTest, AComboBoxTakesOnlyAnOptionOfItsOwnAndClosesWhatItOpened)
{
    // A custom combo box makes its list when it opens; a press opens it, another closes it.
    Node popup = make("AXPopUpButton", "Country", "Germany");
    popup.expanded = QStringLiteral("0");
    page({tree.add(QStringLiteral("country"), popup)});
    const auto fields = extract();
    ASSERT_EQ(lines(fields), QStringList{"#0 [dropdown] Country (current: Germany)"});

    Node usa = make("AXMenuItem", "United States of America");
    usa.press = [this] {
        tree.node(QStringLiteral("country")).value = QStringLiteral("United States of America");
        tree.node(QStringLiteral("country")).children.clear();
        tree.node(QStringLiteral("country")).expanded = QStringLiteral("0");
        return true;
    };
    Node menu = make("AXMenu");
    menu.children = {tree.add(QStringLiteral("de"), make("AXMenuItem", "Germany")), tree.add(QStringLiteral("us"), usa)};
    tree.node(QStringLiteral("country")).press = [this, menu] {
        Node &box = tree.node(QStringLiteral("country"));
        const bool open = box.expanded == QLatin1String("1");
        box.children = open ? QList<AccessibleElement>{} : QList<AccessibleElement>{tree.add(QStringLiteral("menu"), menu)};
        box.expanded = open ? QStringLiteral("0") : QStringLiteral("1");
        return true;
    };
    // The value names an option (one holds the other): that option is chosen.
    const auto chosen = test::run(filler.fill({{0, QStringLiteral("united states")}}, fields));
    EXPECT_EQ(chosen.filled, 1);
    EXPECT_EQ(tree.node(QStringLiteral("country")).value, QStringLiteral("United States of America"));
    EXPECT_TRUE(filler.holds(fields[0], QStringLiteral("united states"), fields));

    // A value that is no option: nothing is chosen, the list is closed
    // again and the field is left as it was. Nothing is ever typed.
    tree.actions.clear();
    const auto missing = test::run(filler.fill({{0, QStringLiteral("Atlantis")}}, fields));
    EXPECT_EQ(missing.deferred, QList<int>{0});
    EXPECT_EQ(tree.node(QStringLiteral("country")).value, QStringLiteral("United States of America"));
    EXPECT_EQ(tree.node(QStringLiteral("country")).expanded, QStringLiteral("0"));
    EXPECT_EQ(tree.actions.filter(QStringLiteral("AXPress")), (QStringList{"country AXPress", "country AXPress"}));
    EXPECT_TRUE(input.log.isEmpty()) << input.log.join(u',').toStdString();
}

TEST_F(AXFormFillerTest, ARadioGroupIsAnsweredByOptionOrByOnAndOff)
{
    Node contact = make("AXRadioGroup", "Contact");
    Node post = make("AXRadioButton", "By post", "0");
    post.pressable = true;
    Node phone = make("AXRadioButton", "By phone", "0");
    phone.pressable = true;
    contact.children = {tree.add(QStringLiteral("post"), post), tree.add(QStringLiteral("phone"), phone)};
    page({tree.add(QStringLiteral("contact"), contact)});
    const auto fields = extract();
    ASSERT_EQ(lines(fields), (QStringList{"#0 [radio] Contact › By post options: By post | By phone",
                                          "#1 [radio] Contact › By phone options: By post | By phone"}));

    struct Case {
        const char *name;
        int index;
        QString value;
        const char *on; // the option on afterwards; empty: none
        bool filled;
    };
    const QList<Case> cases = {
        {"another option of the group, named on the first", 0, QStringLiteral("by phone"), "phone", true},
        {"its own label", 0, QStringLiteral("By post"), "post", true},
        {"an on word", 1, QStringLiteral("true"), "phone", true},
        {"no option of the group", 0, QStringLiteral("By pigeon"), "", false},
    };
    for (const Case &c : cases) {
        tree.node(QStringLiteral("post")).value = QStringLiteral("0");
        tree.node(QStringLiteral("phone")).value = QStringLiteral("0");
        const auto result = test::run(filler.fill({{c.index, c.value}}, fields));
        EXPECT_EQ(result.filled == 1, c.filled) << c.name;
        EXPECT_EQ(tree.node(QStringLiteral("post")).value == QLatin1String("1"), QLatin1String(c.on) == QLatin1String("post")) << c.name;
        EXPECT_EQ(tree.node(QStringLiteral("phone")).value == QLatin1String("1"), QLatin1String(c.on) == QLatin1String("phone")) << c.name;
        EXPECT_EQ(filler.holds(fields[c.index], c.value, fields), c.filled) << c.name;
    }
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
    ASSERT_EQ(lines(fields), QStringList{"#0 [dropdown] Country (current: Select…) options: Select… | Germany"});
    EXPECT_EQ(test::run(filler.fill({{0, QStringLiteral("Germany")}}, fields)).filled, 1);
    EXPECT_EQ(tree.actions.filter(QStringLiteral("AXPress")), QStringList{"de AXPress"});
    EXPECT_TRUE(input.log.isEmpty()); // nothing typed, nothing opened
}

// A page's own list box whose options Chromium read before the page's
// script took clicks: their press is accepted and does nothing. The option
// then takes a click of the pointer, but only where the page and its list
// box show it: one out of view is scrolled into it first, and one that never
// comes into sight is not clicked (its place lies over whatever shows there).
TEST_F(AXFormFillerTest, AnOptionWhosePressDoesNothingIsClickedOnlyWhereThePageShowsIt)
{
    struct Case {
        const char *name;
        QRect medium;   // where the option lies
        std::optional<QRect> inView; // where it lies once scrolled into view
        bool clicked;
    };
    const QList<Case> cases = {
        {"shown in the page", QRect(40, 220, 200, 20), std::nullopt, true},
        {"scrolled below what the page shows", QRect(40, 900, 200, 20), std::nullopt, false},
        {"below what the page shows, scrolled to", QRect(40, 900, 200, 20), QRect(40, 220, 200, 20), true},
        {"below its list box's view, over what lies under it", QRect(40, 280, 200, 20), std::nullopt, false},
        {"below its list box's view, scrolled into it", QRect(40, 280, 200, 20), QRect(40, 220, 200, 20), true},
    };
    for (const Case &c : cases) {
        Node box = make("AXListBox", "Size");
        box.frame = QRect(40, 200, 200, 60);
        Node small = make("AXRow", "", "Small");
        small.frame = QRect(40, 200, 200, 20);
        Node medium = make("AXRow", "", "Medium");
        medium.frame = c.medium;
        medium.frameInView = c.inView;
        medium.press = [] { return true; };
        box.children = {tree.add(QStringLiteral("small"), small), tree.add(QStringLiteral("medium"), medium)};
        page({tree.add(QStringLiteral("size"), box)});
        tree.node(QStringLiteral("web")).frame = QRect(10, 100, 900, 600);
        input.log.clear();
        input.clicked = [this](QPointF point) {
            if (tree.node(QStringLiteral("medium")).frame->contains(point.toPoint()))
                tree.node(QStringLiteral("size")).value = QStringLiteral("Medium");
        };
        AXFormFiller filler(kRoles + QStringList{QStringLiteral("AXListBox")},
                            AXFormFiller::Desktop{&tree, &workspace, &input, &board, &requests});
        filler.waitScale = 0.0;
        const auto fields = filler.extract(window());
        ASSERT_EQ(lines(fields), QStringList{"#0 [listbox] Size options: Small | Medium"}) << c.name;
        const auto result = test::run(filler.fill({{0, QStringLiteral("Medium")}}, fields));
        EXPECT_EQ(result.filled, c.clicked ? 1 : 0) << c.name;
        EXPECT_EQ(result.deferred, c.clicked ? QList<int>{} : QList<int>{0}) << c.name;
        EXPECT_EQ(input.log.contains(QStringLiteral("move 140,230")), c.clicked) << c.name << ": " << input.log.join(u',').toStdString();
        EXPECT_EQ(input.log.filter(QStringLiteral("down")).size(), c.clicked ? 1 : 0) << c.name;
        EXPECT_EQ(tree.actions.contains(QStringLiteral("medium scroll")), c.medium != QRect(40, 220, 200, 20)) << c.name;
        tree.actions.clear();
    }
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
// A text beside a field may hold other elements (U+FFFC each): only its own
// side of them labels the field; a check box without a name is labelled by
// the text after it, never by a text that ends in another element.
TEST_F(AXFormFillerTest, EmbeddedObjectsAndTheTextBeyondThemLabelNothing)
{
    struct Beside {
        const char *text;
        bool before;
        const char *label;
    };
    const Beside cases[] = {
        {"Region \uFFFC", true, ""},
        {"Region \uFFFC Include  Europe", true, "Include Europe"},
        {"\uFFFC One \uFFFC Two", true, "Two"},
        {"Include Europe \uFFFC Region", false, "Include Europe"},
        {"\uFFFC Region", false, ""},
        {"  Plain\ntext ", true, "Plain text"},
        {"Plain text", false, "Plain text"},
    };
    for (const Beside &one : cases)
        EXPECT_EQ(AXFormFiller::besideText(QString::fromUtf8(one.text), one.before), QString::fromUtf8(one.label)) << one.text;

    page({
        tree.add(QStringLiteral("region"), make("AXStaticText", "", "Region \uFFFC")),
        tree.add(QStringLiteral("europe"), make("AXCheckBox", "", "0")),
        tree.add(QStringLiteral("europeText"), make("AXStaticText", "", "Include Europe")),
        tree.add(QStringLiteral("asiaRegion"), make("AXStaticText", "", "Region \uFFFC")),
        tree.add(QStringLiteral("asia"), make("AXCheckBox", "", "0")),
        tree.add(QStringLiteral("named"), make("AXCheckBox", "Newsletter \uFFFC", "0")),
    });
    EXPECT_EQ(lines(extract()),
              (QStringList{QStringLiteral("#0 [checkbox] Include Europe"), QStringLiteral("#1 [checkbox] Newsletter")}));
}

} // namespace tarnbolt
