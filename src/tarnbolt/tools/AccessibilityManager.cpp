/*
 * Reads the text of the application the user was last in and types text into the field focused
 * there, both through the accessibility tree. A tracker remembers the latest activated application
 * other than this process. Capturing a session fixes that application, its window and its focused
 * element; reading and inserting then work from the session, not from what has the focus by that
 * time. Password fields are left out of both.
 */
#include "tarnbolt/tools/AccessibilityManager.h"

#include "platform/workspace/Workspace.h"

#include <QRegularExpression>
#include <QTextBoundaryFinder>

namespace tarnbolt {

namespace {

using platform::AccessibleElement;
namespace AX = platform::AXAttribute;

const QString kSecureRole = QStringLiteral("AXSecureTextField");

// How much of a long value is asked for: enough that a text still longer
// than the cap after its whitespace is folded comes out the same.
constexpr qsizetype kValueWindow = 20000;

RunningApplication runningApplication(const platform::WorkspaceApplication &application)
{
    return RunningApplication{application.pid, application.localizedName, application.desktopId};
}

// Elements of other roles add no line of their own, but the walk still goes into their children.
bool isTextRole(const QString &role)
{
    return role == QLatin1String("AXStaticText") || role == QLatin1String("AXTextField")
           || role == QLatin1String("AXTextArea") || role == QLatin1String("AXHeading")
           || role == QLatin1String("AXLink");
}

// Every run of whitespace becomes one blank; a text longer than the cap is
// cut to its first characters (as a reader counts them) and "…" added.
QString folded(const QString &text)
{
    // With Unicode properties on, \s also matches blanks outside ASCII, such as the no-break
    // space.
    static const QRegularExpression whitespace(QStringLiteral("\\s+"),
                                               QRegularExpression::UseUnicodePropertiesOption);
    QString out = text;
    out.replace(whitespace, QStringLiteral(" "));
    // size() counts UTF-16 units, and a character takes at least one, so a text within the cap
    // here needs no walk over its characters.
    if (out.size() <= AccessibilityManager::kMaxTextLength)
        return out;
    QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, out);
    int counted = 0;
    qsizetype end = 0;
    while (counted < AccessibilityManager::kMaxTextLength) {
        const qsizetype next = characters.toNextBoundary();
        if (next < 0)
            break;
        end = next;
        ++counted;
    }
    // Many units can still be few characters. With a cap of 5, five emoji of two units each make
    // 10 units: the walk ends at 10 and the text comes back whole, while "abcdef" becomes
    // "abcde…".
    if (end >= out.size())
        return out;
    return out.left(end) + QStringLiteral("…");
}

// The window of process `pid` the user was in: the active window when it is
// the process's, else the process's front-most ordinary window on screen.
std::optional<platform::WorkspaceWindow> windowOf(platform::Workspace &workspace, qint64 pid)
{
    // No list of windows, or a pid that names no process, gives no window.
    const std::optional<QList<platform::WorkspaceWindow>> windows = workspace.onScreenWindows();
    if (!windows || pid <= 0)
        return std::nullopt;
    const std::optional<quint64> active = workspace.focusedWindow();
    std::optional<platform::WorkspaceWindow> front;
    for (const platform::WorkspaceWindow &window : *windows) {
        if (window.pid != pid || !window.ordinary)
            continue;
        if (active && window.id == *active)
            return window;
        // Relies on the list running from front to back. With windows A and B of the process in
        // that order, B is returned when it is active, and A when the active window belongs to
        // another process.
        if (!front)
            front = window;
    }
    return front;
}

} // namespace

// ---------------------------------------------------------------------------

LastActiveApp &LastActiveApp::shared()
{
    // Made again when the shared workspace was replaced (tests put a fake
    // one in its place), so that it never follows one that is gone.
    static std::unique_ptr<LastActiveApp> tracker;
    platform::Workspace &workspace = platform::Workspace::shared();
    // Only addresses are compared, so a workspace that is already gone is not read here.
    if (!tracker || tracker->m_followed != &workspace)
        tracker = std::make_unique<LastActiveApp>(workspace);
    return *tracker;
}

LastActiveApp::LastActiveApp(platform::Workspace &workspace, qint64 ownPid)
    : m_workspace(workspace)
    , m_followed(&workspace)
    , m_ownPid(ownPid)
{
    // The signal below reports only later activations, so the application in front now has to be
    // read once. When that is this process, nothing is remembered until another one is activated.
    if (const auto front = m_workspace.frontmostApplication(); front && front->pid != m_ownPid)
        m_app = runningApplication(*front);
    // The connection ends with this object, so the handler never outlives it.
    connect(&m_workspace, &platform::Workspace::applicationActivated, this,
            [this](const platform::WorkspaceApplication &application) {
                if (application.pid > 0 && application.pid != m_ownPid)
                    m_app = runningApplication(application);
            });
}

std::optional<RunningApplication> LastActiveApp::current() const
{
    // The live answer comes first. The remembered application steps in when this process or
    // nothing is in front, and is passed over once it has ended, so a caller doesn't get a dead
    // pid from it.
    if (const auto front = m_workspace.frontmostApplication(); front && front->pid != m_ownPid)
        return runningApplication(*front);
    if (m_app && !m_workspace.isTerminated(m_app->pid))
        return m_app;
    return std::nullopt;
}

// ---------------------------------------------------------------------------

AccessibilityManager::AccessibilityManager()
    : AccessibilityManager(platform::Accessibility::shared(), LastActiveApp::shared())
{
}

AccessibilityManager::AccessibilityManager(platform::Accessibility &accessibility, LastActiveApp &tracker)
    : m_accessibility(accessibility)
    , m_tracker(tracker)
{
    m_accessibility.startTracking();
}

QString AccessibilityManager::stringAttribute(const AccessibleElement &element, const QString &attribute,
                                              qsizetype limit) const
{
    return m_accessibility.stringAttribute(element, attribute, limit);
}

std::optional<AccessibilitySession> AccessibilityManager::captureFrontmostSession() const
{
    const std::optional<RunningApplication> app = m_tracker.current();
    if (!app)
        return std::nullopt;
    m_accessibility.beginReading();
    AccessibilitySession session;
    session.app = *app;
    session.window = windowOf(m_tracker.workspace(), app->pid);
    // An application without a tree gets an element that answers nothing:
    // its context is the heading alone and nothing can be typed into it.
    session.appElement = m_accessibility.applicationElement(app->pid).value_or(AccessibleElement{});
    if (!session.appElement.service.isEmpty())
        session.focusedElement = m_accessibility.focusedElement(session.appElement);
    if (session.focusedElement) {
        session.focusedRole = stringAttribute(*session.focusedElement, QLatin1String(AX::role));
        session.focusedSubrole = stringAttribute(*session.focusedElement, QLatin1String(AX::subrole));
    }
    return session;
}

QString AccessibilityManager::readContext(const AccessibilitySession &session) const
{
    // The heading counts towards kLineLimit: with a limit of 10, the tree can add nine lines.
    QStringList lines{QStringLiteral("Active application: ")
                      + (session.app.localizedName.isEmpty() ? QStringLiteral("Unknown") : session.app.localizedName)};
    if (!session.appElement.service.isEmpty()) {
        m_accessibility.beginReading();
        QSet<size_t> visited;
        collect(session.appElement, 0, kLineLimit, lines, visited);
    }
    return lines.join(QLatin1Char('\n'));
}

void AccessibilityManager::collect(const AccessibleElement &element, int depth, int limit, QStringList &lines,
                                   QSet<size_t> &visited) const
{
    // The walk is depth first and writes a parent before its children, so when the limit is hit it
    // is the later branches that are missing. The root has depth 0, and elements at kMaxDepth are
    // still read.
    if (lines.size() >= limit || depth > kMaxDepth)
        return;
    const size_t hash = qHash(element);
    // The set is shared by the whole walk, so an element reached by two paths is written once and
    // a loop in the tree ends.
    if (visited.contains(hash))
        return;
    visited.insert(hash);

    const QString role = stringAttribute(element, QLatin1String(AX::role));
    // Neither a password field nor anything inside it is read.
    if (role == kSecureRole)
        return;

    if (isTextRole(role)) {
        QStringList texts;
        // The order here is the order in the line: a field titled "Name" holding "Ada" gives
        // "AXTextField: Name | Ada". Empty attributes are left out, and with none filled no line
        // is added.
        for (const char *attribute : {AX::title, AX::description, AX::value}) {
            const QString text = stringAttribute(element, QLatin1String(attribute), kValueWindow);
            if (!text.isEmpty())
                texts.append(folded(text));
        }
        if (!texts.isEmpty())
            lines.append(role + QStringLiteral(": ") + texts.join(QStringLiteral(" | ")));
    }

    const std::optional<QList<AccessibleElement>> children = m_accessibility.children(element, kMaxChildren);
    if (!children)
        return;
    // The cap is checked again here, so the walk stays within it whatever length the list has.
    for (qsizetype i = 0; i < children->size() && i < kMaxChildren; ++i) {
        collect(children->at(i), depth + 1, limit, lines, visited);
        if (lines.size() >= limit)
            return;
    }
}

// Returns nothing on success, else an error worded for the user. The selection is tried first
// because that keeps the rest of the field as it is; writing the whole value is the fallback, also
// when setting the selection was refused.
std::optional<AccessibilityManager::InsertionError> AccessibilityManager::insert(const QString &text,
                                                                                 const AccessibilitySession &session) const
{
    if (!session.focusedElement)
        return InsertionError{QStringLiteral("No text field was focused when Tarnbolt opened.")};
    const AccessibleElement &field = *session.focusedElement;
    m_accessibility.beginReading();
    // The role is read afresh instead of taken from the session, since the field may have changed
    // after the capture.
    if (stringAttribute(field, QLatin1String(AX::role)) == kSecureRole)
        return InsertionError{QStringLiteral("Tarnbolt will not type into secure fields.")};

    const QString selectedText = QLatin1String(AX::selectedText);
    if (m_accessibility.isAttributeSettable(field, selectedText)
        && m_accessibility.setStringAttribute(field, selectedText, text)) {
        // The application is brought to the front only after text went in; on an error the focus
        // stays where it is.
        m_tracker.workspace().activate(session.app.pid);
        return std::nullopt;
    }

    const QString value = QLatin1String(AX::value);
    if (m_accessibility.isAttributeSettable(field, value)) {
        // The value is replaced as a whole, so it is read without the window used for the context:
        // what a cut reading left out would be lost from the field. The text goes to the end
        // wherever the caret is: "Dear " and "Ada" give "Dear Ada".
        const QString current = stringAttribute(field, value);
        if (m_accessibility.setStringAttribute(field, value, current.isEmpty() ? text : current + text)) {
            m_tracker.workspace().activate(session.app.pid);
            return std::nullopt;
        }
    }
    return InsertionError{
        QStringLiteral("This field does not allow direct Accessibility text insertion. Try another app or field.")};
}

// Uses the strings stored at capture and asks the application nothing, for example
// "AXTextField/AXSearchField", or the role alone without a subrole.
QString AccessibilityManager::describeFocus(const AccessibilitySession &session)
{
    if (!session.focusedElement)
        return QStringLiteral("no focused element");
    if (session.focusedSubrole.isEmpty())
        return session.focusedRole;
    return session.focusedRole + QLatin1Char('/') + session.focusedSubrole;
}

} // namespace tarnbolt
