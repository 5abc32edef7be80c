#pragma once

#include "tarnbolt/forms/SensitiveFields.h"

#include "platform/accessibility/Accessibility.h"
#include "platform/workspace/Workspace.h"

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <optional>

namespace tarnbolt {

namespace platform {
class Clipboard;
class ClipboardRequests;
struct ClipboardProgram;
class SyntheticInput;
class Workspace;
} // namespace platform

// The desktop layers the Accessibility form filler works through; those left
// empty are the shared ones.
struct AXFormFillerDesktop {
    platform::Accessibility *accessibility = nullptr;
    platform::Workspace *workspace = nullptr;
    platform::SyntheticInput *input = nullptr;
    platform::Clipboard *clipboard = nullptr;
    platform::ClipboardRequests *clipboardRequests = nullptr;
};

// Reads and fills the form in one window of another application through its
// accessibility tree: a browser's page (the second way to a form, beside the
// page scripts) or a program's own form. The window is the one the user was
// in; no other window or process is ever read or written.
// Every text written is read back and compared (`FormProfile::valuesMatch`);
// what does not take is pasted through the clipboard, which holds the value
// until the window's program has taken it (never the user's own content). A list box, combo box
// or radio group is set only to one of its own options that matches the
// value; otherwise it is left as it was, its list closed.
class AXFormFiller {
public:
    struct Field {
        int index = 0;
        QString role;
        QString label;
        QString group;
        QString value;
        platform::AccessibleElement element;
        // The choices of a list box or combo box whose list is there while
        // it is closed, or of the radio group a radio button belongs to, as
        // they read; empty when none show.
        QStringList options;
        // What SensitiveFields judges of it, as the walk found it.
        SensitiveFields::Description about = {};

        QString kind() const;
        QString displayLabel() const;
        QString promptLine() const;
        // What SensitiveFields judges of it.
        SensitiveFields::Description description() const { return about; }
        bool operator==(const Field &) const = default;
    };

    struct FillResult {
        // The fields that hold their value once the fill is over.
        int filled = 0;
        QList<int> deferred;
    };

    using Desktop = AXFormFillerDesktop;

    // How many times in all a fill writes a field that does not take.
    static constexpr int kFillRounds = 3;

    explicit AXFormFiller(QStringList fillableRoles, Desktop desktop = {});

    const QStringList &fillableRoles() const { return m_fillableRoles; }

    // Whether other applications' trees can be read: the desktop's
    // accessibility switch is on.
    bool canRead();
    // Turns the switch on. Applications started before show nothing until
    // they start again.
    void turnOnReading();

    // The fillable controls of `window`, in tree order: in the accessibility
    // application of the window's process, the shown frame named after the
    // window's title whose place on screen is the window's; within it the
    // shown document that holds something (the page of a browser's front
    // tab), else, for a program that is no browser, the frame itself.
    // Nothing when there is no such frame, and nothing for a browser window
    // whose front tab shows no page: its own controls are never the form.
    QList<Field> extract(const platform::WorkspaceWindow &window);
    // `fields` with the options of the combo boxes that make them only when
    // their list opens: each is opened, read and closed.
    QCoro::Task<QList<Field>> withListOptions(QList<Field> fields);
    // The fields as the form fill reads them: `extract`, again while the
    // page has not told its place yet (Firefox tells it a moment after it is
    // first asked) and until two reads a moment apart find as many fields
    // (a browser makes its tree bit by bit on a busy machine), then
    // `withListOptions`.
    QCoro::Task<QList<Field>> read(platform::WorkspaceWindow window);
    // `extract`, again while the browser window shows no page yet, for at
    // most `bound`: Firefox makes a page's tree only once it is first asked,
    // and a busy machine lets a page show its tree long after it loaded.
    // A browser too busy to answer in time is given three times as long.
    // Nothing when the page never shows (`showedNoPage` tells it).
    QCoro::Task<QList<Field>> awaitPage(platform::WorkspaceWindow window, std::chrono::milliseconds bound);
    // Whether the window read last was a browser's whose front tab showed no page.
    bool showedNoPage() const { return m_showedNoPage; }
    // Whether the window read last held a document at all, shown or not.
    bool heldDocument() const { return m_heldDocument; }
    // Whether the window read last showed a browser's page (not a program's
    // own form).
    bool showedPage() const { return m_page.has_value() || m_pageWithoutPlace; }
    // The secrets of the window read last, left for the user: never among
    // its fields.
    const QList<SensitiveFields::LeftField> &withheld() const { return m_withheld; }
    // Writes each value into the field with that index (of the window read
    // last). Each field is then read back; one that does not hold its value
    // is written again, up to `kFillRounds` rounds in all, each more patient
    // than the last; a field counts as filled only when it holds its value.
    QCoro::Task<FillResult> fill(QHash<int, QString> values, QList<Field> fields);
    // Whether `field` now holds `value` as `fill` writes it: a choice by its
    // state, a list by the option the value matches.
    bool holds(const Field &field, const QString &value, const QList<Field> &fields);

    // The part of a text beside a field (before or after it) that can be
    // the field's label: an embedded object (U+FFFC) stands for another
    // element, so before the field only what follows the last one counts,
    // after it only what precedes the first. Spaces made single.
    static QString besideText(const QString &text, bool beforeField);

    // The text of an attribute, for the page verification.
    QString string(const platform::AccessibleElement &element, const QString &attribute);

    // The waits between steps (the tests shorten them).
    double waitScale = 1.0;

private:
    platform::Accessibility &accessibility();
    platform::Workspace &workspace();
    platform::SyntheticInput &input();
    platform::Clipboard &clipboard();
    platform::ClipboardRequests &clipboardRequests();

    // The frame of `application` that is `window`.
    std::optional<platform::AccessibleElement> windowElement(const platform::AccessibleElement &application,
                                                             const platform::WorkspaceWindow &window);
    // The shown document that holds something (the front tab's page);
    // `holdsDocument` tells whether any document, shown or not, was met.
    std::optional<platform::AccessibleElement> webArea(const platform::AccessibleElement &root, bool *holdsDocument);
    // Whether an accessibility application's name is a browser's.
    static bool isBrowser(const QString &applicationName);
    // The options of the radio groups, from the radio buttons that follow
    // one another (or share a group).
    static void gatherRadioOptions(QList<Field> &fields);
    // A control met on the walk: a field, or a password field, which is
    // none but tells its neighbours what they are.
    struct Met {
        std::optional<Field> field;
        SensitiveFields::Description description;
        QString label;
        bool trap = false; // labelled as a trap for robots
    };
    void walk(const platform::AccessibleElement &element, int depth, QList<Met> &met,
              QSet<platform::AccessibleElement> &visited);
    // What SensitiveFields judges of a control: its kind, the name and id
    // its page gives it, its label, the titled group it lies in, its length.
    SensitiveFields::Description describe(const platform::AccessibleElement &element, const QString &role,
                                          const QString &label, const QString &radioGroup);
    // The elements around `element`, nearest first, at most `levels` of
    // them, up to the page or window that holds it (not included).
    QList<platform::AccessibleElement> ancestors(const platform::AccessibleElement &element, int levels);
    // The title of the group (a page's fieldset, by its legend) the control lies in.
    QString section(const platform::AccessibleElement &element);
    // Whether a page's control lies inside a box that shows nothing of it
    // (clipped to a pixel, as pages hide a field from people and not from
    // robots); Chromium may tell such a field as showing once scrolled to.
    bool clippedToNothing(const platform::AccessibleElement &element);
    // `fields` without those a person cannot see: a page's field that does
    // not show is scrolled into view and looked at again; one that still
    // does not show (inside a box of no height, clipped away) is left out.
    // Numbered again; the page is put back where it was.
    QCoro::Task<QList<Field>> inSight(QList<Field> fields);
    QString label(const platform::AccessibleElement &element);
    QString group(const platform::AccessibleElement &element);
    QString nearbyText(const platform::AccessibleElement &element);
    // Whether a person cannot see the control: hidden, of no size, or
    // placed off the page (not merely scrolled out of view).
    bool outOfSight(const platform::AccessibleElement &element);
    // The year, month and day parts of a date field, by those names.
    QList<std::pair<QString, platform::AccessibleElement>> dateParts(const platform::AccessibleElement &element);
    // A date field's day in the ISO form; empty while a part is unset.
    QString dateValue(const platform::AccessibleElement &element);
    QCoro::Task<bool> setDate(platform::AccessibleElement element, QString value);

    QCoro::Task<bool> set(Field field, QString value);
    // Chooses the option that matches `value` in a list box or combo box,
    // opening it when its options show only then; closes what it opened.
    QCoro::Task<bool> choose(QString value, platform::AccessibleElement element);
    QCoro::Task<> close(platform::AccessibleElement element);
    // Whether the control's value comes to read as `value` within a second or so.
    QCoro::Task<bool> readsBack(platform::AccessibleElement element, QString value);
    // The items of the box's list as it shows now (its own or the list it controls).
    QList<platform::AccessibleElement> listItems(const platform::AccessibleElement &element, QStringList *titles);
    QList<platform::AccessibleElement> menuItems(const platform::AccessibleElement &element, int depth, QStringList *titles);
    // The radio button a value names: `field` itself, another of its group,
    // or none when the value is neither an on/off word nor one of its options.
    std::optional<Field> radioFor(const Field &field, const QString &value, const QList<Field> &fields) const;
    // Brings the window read last to the front for keys; answers whether it is.
    QCoro::Task<bool> bringForward();
    // A click of the pointer at the middle of the element's place.
    QCoro::Task<bool> pointerClick(platform::AccessibleElement element);
    // Whether a person sees the option where a click would land: shown,
    // its middle inside the view of the list that holds it and the page's.
    bool optionInSight(const platform::AccessibleElement &option);
    // A click of the pointer on an option of a list, scrolled into its
    // list's view first when it lies outside it (its place is then over
    // whatever shows below or above the list). An option that never comes
    // into sight is not clicked.
    QCoro::Task<bool> clickOption(platform::AccessibleElement option);
    struct ListItems {
        QList<platform::AccessibleElement> items;
        QStringList titles;
    };
    // Opens a box's list (its press, else a click of the pointer when the
    // press showed nothing) and answers its items once they show.
    QCoro::Task<ListItems> openList(platform::AccessibleElement element);
    // How the focus is asked for, attempt by attempt, until it comes.
    enum class FocusBy { focusFirst, pressFirst };
    // Gives `element` the keyboard focus for keys typed into it, and answers
    // whether its window is in front and its application tells that the
    // element itself holds the focus. Keys are typed only then: a busy
    // browser moves the focus in its page a good while after it accepted
    // the request, and keys typed sooner go into the field that held it
    // before. Asked again, at last with a click of the pointer, while it
    // does not come, each wait bounded; false when it never comes.
    QCoro::Task<bool> focusForKeys(platform::AccessibleElement element, FocusBy how);
    // Whether the keys typed into a date's part took: the part reads
    // `number`. The next part is given the focus only then, so that no
    // digit still on its way goes into it.
    QCoro::Task<bool> partReads(platform::AccessibleElement part, int number);
    // Pastes `value` into the focused field through the clipboard, then puts
    // the user's content back: only once the window's program has asked for
    // the value (it does when it handles the paste key), waiting for that a
    // bounded time. A paste that program handles after the user's content is
    // back gets nothing for a while. True when the field then reads the value.
    QCoro::Task<bool> paste(QString value, platform::AccessibleElement element);
    // Whether the window's program asks for the clipboard's content (more
    // requests than `before`) within the bound.
    QCoro::Task<bool> pasteTaken(quint64 before);
    // The program of the window read last, as the clipboard tells programs.
    platform::ClipboardProgram pasteProgram() const;
    QCoro::Task<> wait(int milliseconds);
    // Whether `effect` (a fresh read of the tree) comes to hold within about
    // a second, looked for again and again: a busy browser shows the effect
    // of a press or a write late.
    QCoro::Task<bool> shows(std::function<bool()> effect);
    // Whether writing `value` into `field` again could take: not for a value
    // that names none of its choices, nor for a date that names no day.
    bool worthAnotherRound(const Field &field, const QString &value) const;
    // The control a value is written into, and what it is given: for a radio
    // button, the button of its group the value names, turned on.
    Field targetOf(const Field &field, const QString &value, const QList<Field> &fields) const;
    QString valueFor(const Field &field, const QString &value, const QList<Field> &fields) const;

    QStringList m_fillableRoles;
    Desktop m_desktop;
    std::optional<platform::WorkspaceWindow> m_window; // read last
    bool m_showedNoPage = false;
    bool m_heldDocument = false;
    bool m_applicationSilent = false; // the window's application let a read go unanswered
    QList<SensitiveFields::LeftField> m_withheld; // of the window read last
    QSet<platform::AccessibleElement> m_unseen;   // its page's fields that did not show when read
    std::optional<QRect> m_page; // the place of the page read last
    int m_pageTop = 0;           // the top of what it holds
    bool m_pageWithoutPlace = false; // a page was read that told no place
    QSet<QString> m_writesIgnored;   // applications whose text writes showed no effect this fill
    QSet<platform::AccessibleElement> m_withoutChoice; // lists whose options named none of their values this fill
    int m_patience = 1;              // the round of the fill: the waits for an effect grow with it

};

} // namespace tarnbolt
