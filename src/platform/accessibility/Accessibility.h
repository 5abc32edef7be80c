#pragma once

#include <QHash>
#include <QList>
#include <QRect>
#include <QString>
#include <QtGlobal>

#include <memory>
#include <optional>

namespace tarnbolt::platform {

// One object of another application's accessibility tree: the application's
// name on the accessibility bus and the object's path there.
struct AccessibleElement {
    QString service;
    QString path;

    bool operator==(const AccessibleElement &) const = default;
};

inline size_t qHash(const AccessibleElement &element, size_t seed = 0) noexcept
{
    return qHashMulti(seed, element.service, element.path);
}

// The attribute names the program asks for, as the rest of the program
// knows them. The layer answers them for its own toolkit.
namespace AXAttribute {
inline constexpr char role[] = "AXRole";
inline constexpr char subrole[] = "AXSubrole";
inline constexpr char title[] = "AXTitle";
inline constexpr char description[] = "AXDescription";
inline constexpr char value[] = "AXValue";
inline constexpr char selectedText[] = "AXSelectedText";
inline constexpr char placeholderValue[] = "AXPlaceholderValue";
inline constexpr char help[] = "AXHelp";
// Whether a control's pop-up (a combo box's list) is open: "1" open, "0"
// closed, empty for a control that has none.
inline constexpr char expanded[] = "AXExpanded";
// What a web page tells of a control beside its name: its maxlength, its
// name attribute and its element id; empty where the toolkit does not say.
inline constexpr char maxLength[] = "AXMaxLength";
inline constexpr char inputName[] = "AXInputName";
inline constexpr char domIdentifier[] = "AXDOMIdentifier";
// Attributes whose value is another object (`elementAttribute`).
inline constexpr char parent[] = "AXParent";
inline constexpr char titleUIElement[] = "AXTitleUIElement";
inline constexpr char focusedWindow[] = "AXFocusedWindow";
// The object this one controls: the list a custom combo box opens.
inline constexpr char linkedUIElement[] = "AXLinkedUIElements";
} // namespace AXAttribute

namespace AXAction {
inline constexpr char press[] = "AXPress";
} // namespace AXAction

// Reading and writing other applications' accessibility trees.
//
// Reads never fail towards the caller: an object that is gone, an
// application that does not answer in time, or an attribute the object does
// not have gives an empty text or no element. Every call is bounded in time;
// calls run on the calling thread (in practice the main thread).
//
// Secure text (password fields) is never handed out and never written,
// whatever the caller asks.
class Accessibility {
public:
    virtual ~Accessibility() = default;

    // Begins listening for focus changes in other applications, so that
    // `focusedElement` knows an application's focused object even after the
    // application lost the activation. Returns at once.
    virtual void startTracking() {}

    // Starts one round of reads (a capture, a context read, an insertion):
    // what the layer learnt in the previous round about applications that
    // did not answer in time is forgotten.
    virtual void beginReading() {}

    // Whether other applications can be read at all: the desktop's
    // assistive-technology switch is on.
    virtual bool isTrusted() = 0;
    // Turns that switch on. Answers whether it is on afterwards.
    virtual bool requestTrust() = 0;

    // The application object of the process `pid`; none when the process
    // has no accessibility tree.
    virtual std::optional<AccessibleElement> applicationElement(qint64 pid) = 0;

    // The object of `application` that has (or, while the application is in
    // the background, last had) the keyboard focus.
    virtual std::optional<AccessibleElement> focusedElement(const AccessibleElement &application) = 0;

    // The value of one attribute as text (see `AXAttribute`); empty when it
    // has none. "AXRole" and "AXSubrole" use the role names of `axRoleName`.
    // `limit`, when not negative, allows the layer to hand out only the first
    // `limit` characters of a long value.
    virtual QString stringAttribute(const AccessibleElement &element, const QString &attribute, qsizetype limit = -1) = 0;

    // The object's children in order, at most `limit` of them; none on an
    // error.
    virtual std::optional<QList<AccessibleElement>> children(const AccessibleElement &element, int limit) = 0;

    // Whether the attribute ("AXSelectedText", "AXValue") can be written.
    virtual bool isAttributeSettable(const AccessibleElement &element, const QString &attribute) = 0;
    // Writes it: "AXSelectedText" replaces the selection (or goes in at the
    // caret), "AXValue" replaces the whole text. Answers whether it worked.
    virtual bool setStringAttribute(const AccessibleElement &element, const QString &attribute, const QString &value) = 0;

    // An attribute whose value is another object: "AXParent"; the object
    // that labels this one ("AXTitleUIElement"); an application's active
    // window ("AXFocusedWindow"). None when there is no such object.
    virtual std::optional<AccessibleElement> elementAttribute(const AccessibleElement &element, const QString &attribute) = 0;
    // Performs an action ("AXPress": the object's press, click or activate
    // action). Answers whether the object did it.
    virtual bool performAction(const AccessibleElement &element, const QString &action) = 0;
    // Where the object shows, in desktop pixels; none when it does not say.
    virtual std::optional<QRect> frame(const AccessibleElement &element) = 0;
    // Whether the object is shown: visible and on screen (a window that is
    // mapped, a document of the tab in front). An object that is gone, or
    // whose state cannot be read, is not.
    virtual bool isShown(const AccessibleElement &element) = 0;
    // Whether the object is visible, though perhaps out of view: a page's
    // control scrolled away or placed off the page is, a hidden one is not.
    virtual bool isVisible(const AccessibleElement &element) { return isShown(element); }
    // Where the object lies in desktop pixels, off the screen or of no size
    // as it may be; none when it does not say.
    virtual std::optional<QRect> extents(const AccessibleElement &element) { return frame(element); }
    // Scrolls what holds the object (a list box, the page) until the object
    // shows in its view. Answers whether the application took the request:
    // the object may move a while later.
    virtual bool scrollIntoView(const AccessibleElement &) { return false; }
    // Gives the object the keyboard focus. Answers whether the application
    // accepted the request: the focus may come a good while later.
    virtual bool giveFocus(const AccessibleElement &element) = 0;
    // Whether the object holds the keyboard focus now, as its application
    // tells it at this moment (not as an earlier read or event found it).
    virtual bool holdsFocus(const AccessibleElement &element) = 0;
    // Whether the application of `element` let a call go unanswered in time
    // this round (its reads since came back empty).
    virtual bool wentSilent(const AccessibleElement &) const { return false; }

    static Accessibility &shared();
    static std::unique_ptr<Accessibility> makeDefault();
};

// The one table from the accessibility bus's roles to the role names the
// program uses ("AXTextField"). `multiLine` and `editable` are the object's
// states, which decide between a text field and a text area and between a
// combo box and a pop-up button.
QString axRoleName(uint atspiRole, bool multiLine = false, bool editable = false);
// The subrole, empty for most roles.
QString axSubroleName(uint atspiRole);

// The environment switch that keeps the toolkit on the accessibility bus.
inline constexpr char kAccessibilityAlwaysOn[] = "QT_LINUX_ACCESSIBILITY_ALWAYS_ON";
// Called before the application object is made: the program's windows join
// the accessibility bus from the start, whether or not a screen reader is
// running yet. (Qt 6.4 reads the bus's org.a11y.Status only when the bus
// appears and never follows its IsEnabled later, so a screen reader started
// after the program would otherwise never see it.) "0" in the environment
// leaves the toolkit's own choice.
void joinAccessibilityBus();

} // namespace tarnbolt::platform
