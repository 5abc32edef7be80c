#include "tarnbolt/forms/AXFormFiller.h"
#include "tarnbolt/forms/SensitiveFields.h"

#include "platform/appvisibility/AppVisibility.h"
#include "platform/clipboard/Clipboard.h"
#include "platform/clipboard/ClipboardRequests.h"
#include "platform/input/SyntheticInput.h"
#include "platform/workspace/Workspace.h"
#include "tarnbolt/forms/FormProfile.h"
#include "tarnbolt/forms/WebBrowser.h"
#include "util/log/Log.h"

#include <QCoroTimer>
#include <QDate>
#include <QRegularExpression>
#include <QScopeGuard>

#include <algorithm>

namespace tarnbolt {

namespace {

using platform::AccessibleElement;
namespace AXAttribute = platform::AXAttribute;

// How far the searches go.
constexpr int kWebAreaSearchLimit = 2000;
constexpr int kWebAreaChildren = 60;
constexpr int kWalkDepth = 59;
constexpr int kWalkChildren = 120;
constexpr int kMaxFields = 400;
constexpr int kMenuDepth = 4;
constexpr int kLabelLength = 140;
// How many lists that make their options only when open are opened to read them.
constexpr int kListsOpened = 12;
// How often, and how far apart, the fields are read again until two reads
// find as many.
constexpr int kSteadyReads = 4;
constexpr int kSteadyPause = 200;
// How many times its usual wait a browser too busy to answer is given to show its page.
constexpr int kSilentPatience = 3;
// How often a read the application left unanswered is tried again.
constexpr int kSilentReads = 40;
// A control less wide or high than this shows nothing a person could use.
constexpr int kLeastSide = 4;
// How long after a paste that did not take the window's program is given
// nothing from the clipboard: a paste it handles that late would get the
// user's own content, put back meanwhile.
constexpr std::chrono::milliseconds kLatePasteRefusal{6000};

// The ways of asking for an element's focus, tried in turn.
enum class FocusWay { request, press, pointer };

// X keysyms of the keys the filler presses.
constexpr quint32 kKeyEscape = 0xff1b;
constexpr quint32 kKeyA = 0x61;
constexpr quint32 kKeyV = 0x76;

QString trim(const QString &text)
{
    static const QRegularExpression spaces(QStringLiteral("\\s+"), QRegularExpression::UseUnicodePropertiesOption);
    QString out = text;
    out.replace(spaces, QStringLiteral(" "));
    return out.trimmed().left(kLabelLength);
}

bool wantsOn(const QString &value)
{
    static const QStringList on = {QStringLiteral("true"), QStringLiteral("yes"), QStringLiteral("on"), QStringLiteral("1"),
                                   QStringLiteral("checked")};
    return on.contains(value.toLower());
}

// How far an edge of a frame's place on screen may lie from its window's and
// still be that window's: GTK counts the window manager's title bar and
// border in, Chromium and Firefox draw their own and match to the pixel.
constexpr int kFrameSlack = 48;

bool isChoice(const QString &role)
{
    return role == QLatin1String("AXCheckBox") || role == QLatin1String("AXRadioButton");
}

// Whether the control is set by choosing one of its options.
bool isList(const QString &role)
{
    return role == QLatin1String("AXPopUpButton") || role == QLatin1String("AXListBox");
}

// The day a value names: the ISO form, or a day, month and year written out.
std::optional<QDate> parseDate(const QString &value)
{
    const QString text = value.trimmed();
    QDate date = QDate::fromString(text, Qt::ISODate);
    for (const char *format : {"d/M/yyyy", "d.M.yyyy", "d-M-yyyy", "d MMMM yyyy", "d MMM yyyy", "MMMM d, yyyy", "MMM d, yyyy"}) {
        if (date.isValid())
            break;
        date = QDate::fromString(text, QString::fromLatin1(format));
    }
    if (!date.isValid())
        return std::nullopt;
    return date;
}

// How far apart two places on screen are: the largest distance of one edge.
int distance(const QRect &a, const QRect &b)
{
    return std::max({std::abs(a.left() - b.left()), std::abs(a.top() - b.top()), std::abs(a.right() - b.right()),
                     std::abs(a.bottom() - b.bottom())});
}

} // namespace

// Fields.

QString AXFormFiller::Field::kind() const
{
    if (role == QLatin1String("AXTextArea"))
        return QStringLiteral("textarea");
    if (role == QLatin1String("AXComboBox"))
        return QStringLiteral("combobox");
    if (role == QLatin1String("AXPopUpButton"))
        return QStringLiteral("dropdown");
    if (role == QLatin1String("AXCheckBox"))
        return QStringLiteral("checkbox");
    if (role == QLatin1String("AXRadioButton"))
        return QStringLiteral("radio");
    if (role == QLatin1String("AXListBox"))
        return QStringLiteral("listbox");
    if (role == QLatin1String("AXIncrementor"))
        return QStringLiteral("number");
    if (role == QLatin1String("AXDateField"))
        return QStringLiteral("date");
    return QStringLiteral("text");
}

QString AXFormFiller::Field::displayLabel() const
{
    const QString base = label.isEmpty() ? QStringLiteral("Field #%1").arg(index) : label;
    if (!group.isEmpty() && group != base)
        return group + QStringLiteral(" › ") + base;
    return base;
}

QString AXFormFiller::Field::promptLine() const
{
    QString line = QStringLiteral("#%1 [%2] %3").arg(index).arg(kind(), label.isEmpty() ? QStringLiteral("field") : displayLabel());
    const bool choice = kind() == QLatin1String("checkbox") || kind() == QLatin1String("radio");
    if (!value.isEmpty() && !(choice && value == QLatin1String("0")))
        line += QStringLiteral(" (current: %1)").arg(value);
    if (!options.isEmpty())
        line += QStringLiteral(" options: ") + options.join(QStringLiteral(" | "));
    return line;
}

// Layers.

AXFormFiller::AXFormFiller(QStringList fillableRoles, Desktop desktop)
    : m_fillableRoles(std::move(fillableRoles))
    , m_desktop(desktop)
{
}

platform::Accessibility &AXFormFiller::accessibility()
{
    return m_desktop.accessibility ? *m_desktop.accessibility : platform::Accessibility::shared();
}

platform::Workspace &AXFormFiller::workspace()
{
    return m_desktop.workspace ? *m_desktop.workspace : platform::Workspace::shared();
}

platform::SyntheticInput &AXFormFiller::input()
{
    return m_desktop.input ? *m_desktop.input : platform::SyntheticInput::shared();
}

platform::Clipboard &AXFormFiller::clipboard()
{
    return m_desktop.clipboard ? *m_desktop.clipboard : platform::Clipboard::shared();
}

platform::ClipboardRequests &AXFormFiller::clipboardRequests()
{
    return m_desktop.clipboardRequests ? *m_desktop.clipboardRequests : platform::ClipboardRequests::shared();
}

QCoro::Task<> AXFormFiller::wait(int milliseconds)
{
    const auto scaled = std::chrono::milliseconds(qMax(0, qRound(milliseconds * waitScale)));
    co_await QCoro::sleepFor(scaled);
}

QCoro::Task<bool> AXFormFiller::shows(std::function<bool()> effect)
{
    // Looked for at once, then after pauses that grow, about a second in
    // all (longer in the later rounds of a fill).
    for (const int pause : {0, 30, 60, 100, 150, 250, 400}) {
        if (pause > 0)
            co_await wait(pause * m_patience);
        if (effect())
            co_return true;
    }
    co_return false;
}

QString AXFormFiller::string(const AccessibleElement &element, const QString &attribute)
{
    return accessibility().stringAttribute(element, attribute);
}

// Reading.

bool AXFormFiller::canRead()
{
    return accessibility().isTrusted();
}

void AXFormFiller::turnOnReading()
{
    accessibility().requestTrust();
}

QList<AXFormFiller::Field> AXFormFiller::extract(const platform::WorkspaceWindow &window)
{
    accessibility().beginReading();
    m_window = window;
    m_showedNoPage = false;
    m_heldDocument = false;
    m_applicationSilent = false;
    const std::optional<AccessibleElement> application = accessibility().applicationElement(window.pid);
    if (!application)
        return {};
    const std::optional<AccessibleElement> frame = windowElement(*application, window);
    if (!frame) {
        // A browser's window whose frame does not show yet (a page still
        // coming on a busy machine, its title not settled) shows no page:
        // it is never taken for some other program's window.
        m_applicationSilent = accessibility().wentSilent(*application);
        m_showedNoPage = isBrowser(string(*application, QString::fromLatin1(AXAttribute::title)));
        return {};
    }
    // A browser's own controls (its address bar, tabs and toolbar) are never
    // the form: only the page of its front tab is. A browser window whose
    // front tab shows no page (blank, not drawn yet, one of its own) has no
    // fields. Any other program's window is the form itself.
    bool holdsDocument = false;
    const std::optional<AccessibleElement> page = webArea(*frame, &holdsDocument);
    m_heldDocument = holdsDocument;
    m_applicationSilent = accessibility().wentSilent(*application);
    if (!page && (holdsDocument || isBrowser(string(*application, QString::fromLatin1(AXAttribute::title))))) {
        m_showedNoPage = true;
        return {};
    }
    const AccessibleElement start = page.value_or(*frame);
    m_page.reset();
    m_pageWithoutPlace = false;
    if (page) {
        // The page's place, and the top of what it holds (above the
        // document's own top once it is scrolled down).
        m_page = accessibility().extents(*page);
        m_pageTop = m_page ? m_page->top() : 0;
        m_pageWithoutPlace = !m_page;
        const auto first = accessibility().children(*page, 1);
        if (first && !first->isEmpty()) {
            if (const std::optional<QRect> top = accessibility().extents(first->constFirst()))
                m_pageTop = std::min(m_pageTop, top->top());
        }
    }
    QList<Met> met;
    QSet<AccessibleElement> visited;
    m_withheld.clear();
    m_unseen.clear();
    walk(start, 0, met, visited);
    // A read the application let go unanswered in time is no read: its
    // labels came back empty, and a password field could pass for any.
    if (accessibility().wentSilent(*application)) {
        m_applicationSilent = true;
        m_showedNoPage = page.has_value() || isBrowser(string(*application, QString::fromLatin1(AXAttribute::title)));
        m_unseen.clear();
        return {};
    }
    // A secret, judged with its neighbours, is never offered or written:
    // the report names it as the user's. A field labelled as a trap for
    // robots is no field.
    QList<SensitiveFields::Description> descriptions;
    for (const Met &one : std::as_const(met))
        descriptions.append(one.description);
    const QList<SensitiveFields::Secret> secrets = SensitiveFields::secretsOf(descriptions);
    QList<Field> fields;
    for (qsizetype k = 0; k < met.size(); ++k) {
        if (secrets[k] != SensitiveFields::Secret::none) {
            const QString label = met[k].field ? met[k].field->displayLabel() : met[k].label;
            m_withheld.append({label, met[k].description.group, secrets[k], false});
            if (met[k].field)
                m_unseen.remove(met[k].field->element);
        } else if (met[k].field && !met[k].trap) {
            Field field = *met[k].field;
            field.index = int(fields.size());
            fields.append(field);
        } else if (met[k].field) {
            m_unseen.remove(met[k].field->element);
        }
    }
    gatherRadioOptions(fields);
    return fields;
}

std::optional<AccessibleElement> AXFormFiller::windowElement(const AccessibleElement &application,
                                                             const platform::WorkspaceWindow &window)
{
    // A browser lists every window of its process, and hidden frames of its
    // own (pop-ups made ahead) beside them: the window is the shown frame of
    // its title at its place.
    const auto frames = accessibility().children(application, kWebAreaChildren);
    if (!frames)
        return std::nullopt;
    std::optional<AccessibleElement> best;
    int bestDistance = kFrameSlack + 1;
    for (const AccessibleElement &frame : *frames) {
        if (!accessibility().isShown(frame))
            continue;
        if (string(frame, QString::fromLatin1(AXAttribute::title)).trimmed() != window.title.trimmed())
            continue;
        const std::optional<QRect> place = accessibility().frame(frame);
        if (!place)
            continue;
        const int apart = distance(*place, window.frame);
        if (apart < bestDistance) {
            best = frame;
            bestDistance = apart;
        }
    }
    return best;
}

bool AXFormFiller::isBrowser(const QString &applicationName)
{
    const QString name = applicationName.trimmed();
    if (name.isEmpty())
        return false;
    for (const WebBrowser &browser : WebBrowser::all()) {
        if (browser.appName.compare(name, Qt::CaseInsensitive) == 0
            || (!browser.executable.isEmpty() && browser.executable.startsWith(name, Qt::CaseInsensitive)))
            return true;
    }
    return false;
}

std::optional<AccessibleElement> AXFormFiller::webArea(const AccessibleElement &root, bool *holdsDocument)
{
    QList<AccessibleElement> queue = {root};
    int taken = 0;
    while (!queue.isEmpty() && taken < kWebAreaSearchLimit) {
        const AccessibleElement element = queue.takeFirst();
        ++taken;
        if (string(element, QString::fromLatin1(AXAttribute::role)) == QLatin1String("AXWebArea")) {
            // A tab behind the front one, or a document made ahead and left
            // empty, is passed over with all it holds.
            *holdsDocument = true;
            const auto children = accessibility().children(element, 1);
            if (accessibility().isShown(element) && children && !children->isEmpty())
                return element;
            continue;
        }
        if (const auto children = accessibility().children(element, kWebAreaChildren))
            queue.append(*children);
    }
    return std::nullopt;
}

void AXFormFiller::gatherRadioOptions(QList<Field> &fields)
{
    for (qsizetype first = 0; first < fields.size();) {
        if (fields[first].role != QLatin1String("AXRadioButton")) {
            ++first;
            continue;
        }
        qsizetype end = first + 1;
        while (end < fields.size() && fields[end].role == QLatin1String("AXRadioButton")
               && (fields[end].group == fields[first].group))
            ++end;
        QStringList labels;
        for (qsizetype i = first; i < end; ++i)
            labels.append(fields[i].label);
        for (qsizetype i = first; i < end && labels.size() >= 2; ++i)
            fields[i].options = labels;
        first = end;
    }
}

void AXFormFiller::walk(const AccessibleElement &element, int depth, QList<Met> &met, QSet<AccessibleElement> &visited)
{
    if (depth > kWalkDepth || met.size() >= kMaxFields)
        return;
    if (visited.contains(element))
        return;
    visited.insert(element);
    const QString role = string(element, QString::fromLatin1(AXAttribute::role));
    // A password field is never a field (nor is its text ever read); where
    // it lies tells what the field after it asks for.
    if (role == QLatin1String("AXSecureTextField")) {
        if (!outOfSight(element)) {
            const QString text = label(element);
            met.append({std::nullopt, describe(element, role, text, {}), text.isEmpty() ? QStringLiteral("Password") : text});
        }
        return;
    }
    if (m_fillableRoles.contains(role)) {
        // What a person cannot see is never offered, nor what it holds.
        if (outOfSight(element) || clippedToNothing(element))
            return;
        const QString text = label(element);
        const QString radioGroup = group(element);
        if (!text.isEmpty() || role == QLatin1String("AXTextField") || role == QLatin1String("AXTextArea")) {
            const bool date = role == QLatin1String("AXDateField");
            Field field{0, role, text, radioGroup,
                        date ? dateValue(element) : string(element, QString::fromLatin1(AXAttribute::value)), element, {}};
            field.about = describe(element, role, text, radioGroup);
            if (isList(role) || role == QLatin1String("AXComboBox"))
                listItems(element, &field.options);
            const bool trap = SensitiveFields::namesTrap(text)
                || SensitiveFields::namesTrap(string(element, QString::fromLatin1(AXAttribute::inputName)));
            met.append({field, field.about, text, trap});
            // A page's field out of view shows only once scrolled into it:
            // `inSight` looks at it there.
            if (m_page && !accessibility().isShown(element))
                m_unseen.insert(element);
        }
        // A date's parts are the date's, not fields of their own.
        if (role == QLatin1String("AXDateField"))
            return;
    }
    const auto children = accessibility().children(element, kWalkChildren);
    if (!children)
        return;
    for (const AccessibleElement &child : *children) {
        if (met.size() >= kMaxFields)
            break;
        walk(child, depth + 1, met, visited);
    }
}

SensitiveFields::Description AXFormFiller::describe(const AccessibleElement &element, const QString &role,
                                                    const QString &label, const QString &radioGroup)
{
    QString type;
    if (role == QLatin1String("AXSecureTextField"))
        type = QStringLiteral("password");
    else if (isChoice(role))
        type = role == QLatin1String("AXRadioButton") ? QStringLiteral("radio") : QStringLiteral("checkbox");
    // A page tells its control's name attribute and id, and its length
    // (Chromium tells all three, Firefox the id alone).
    const QString name = (string(element, QString::fromLatin1(AXAttribute::inputName)) + u' '
                          + string(element, QString::fromLatin1(AXAttribute::domIdentifier)))
                             .trimmed();
    const int length = string(element, QString::fromLatin1(AXAttribute::maxLength)).toInt();
    return {type, QString(), name, (label + u' ' + radioGroup).trimmed(), section(element), length > 0 ? length : 0};
}

QString AXFormFiller::section(const AccessibleElement &element)
{
    for (const AccessibleElement &parent : ancestors(element, 3)) {
        const QString role = string(parent, QString::fromLatin1(AXAttribute::role));
        if (role != QLatin1String("AXGroup") && role != QLatin1String("AXRadioGroup"))
            continue;
        if (const QString title = trim(string(parent, QString::fromLatin1(AXAttribute::title))); !title.isEmpty())
            return title;
    }
    return {};
}

bool AXFormFiller::clippedToNothing(const AccessibleElement &element)
{
    if (!m_page)
        return false;
    for (const AccessibleElement &parent : ancestors(element, 4)) {
        const std::optional<QRect> place = accessibility().extents(parent);
        if (place && place->width() < kLeastSide && place->height() < kLeastSide)
            return true;
    }
    return false;
}

QString AXFormFiller::label(const AccessibleElement &element)
{
    // A GTK combo box is named after its current choice: that is its value,
    // not its label, which lies beside it as for other fields.
    const QString role = string(element, QString::fromLatin1(AXAttribute::role));
    const bool choiceBox = role == QLatin1String("AXPopUpButton") || role == QLatin1String("AXComboBox");
    for (const char *attribute : {AXAttribute::title, AXAttribute::description, AXAttribute::placeholderValue, AXAttribute::help}) {
        const QString raw = string(element, QString::fromLatin1(attribute));
        if (raw.isEmpty())
            continue;
        if (choiceBox && attribute == AXAttribute::title
            && trim(raw) == trim(string(element, QString::fromLatin1(AXAttribute::value))))
            continue;
        return trim(QString(raw).remove(QChar(0xFFFC)));
    }
    if (const auto title = accessibility().elementAttribute(element, QString::fromLatin1(AXAttribute::titleUIElement))) {
        QString text = string(*title, QString::fromLatin1(AXAttribute::value));
        if (text.isEmpty())
            text = string(*title, QString::fromLatin1(AXAttribute::title));
        text = trim(text);
        if (!text.isEmpty())
            return text;
    }
    return nearbyText(element);
}

QString AXFormFiller::group(const AccessibleElement &element)
{
    if (string(element, QString::fromLatin1(AXAttribute::role)) != QLatin1String("AXRadioButton"))
        return {};
    // The radio group it lies in, or the titled group around it (a page's
    // fieldset, named after its legend), a few levels up at most: the
    // button may sit in its own label.
    for (const AccessibleElement &parent : ancestors(element, 3)) {
        const QString role = string(parent, QString::fromLatin1(AXAttribute::role));
        if (role == QLatin1String("AXRadioGroup")) {
            for (const char *attribute : {AXAttribute::title, AXAttribute::description}) {
                const QString text = trim(string(parent, QString::fromLatin1(attribute)));
                if (!text.isEmpty())
                    return text;
            }
            return nearbyText(parent);
        }
        if (role == QLatin1String("AXGroup")) {
            const QString text = trim(string(parent, QString::fromLatin1(AXAttribute::title)));
            if (!text.isEmpty())
                return text;
        }
    }
    return {};
}

QList<AccessibleElement> AXFormFiller::ancestors(const AccessibleElement &element, int levels)
{
    QList<AccessibleElement> around;
    AccessibleElement current = element;
    while (around.size() < levels) {
        const auto parent = accessibility().elementAttribute(current, QString::fromLatin1(AXAttribute::parent));
        if (!parent)
            break;
        const QString role = string(*parent, QString::fromLatin1(AXAttribute::role));
        if (role == QLatin1String("AXWebArea") || role == QLatin1String("AXWindow"))
            break;
        around.append(*parent);
        current = *parent;
    }
    return around;
}

bool AXFormFiller::outOfSight(const AccessibleElement &element)
{
    platform::Accessibility &ax = accessibility();
    if (!ax.isVisible(element))
        return true;
    const std::optional<QRect> place = ax.extents(element);
    // Firefox tells no place for a field of no size, nor for some that
    // show, once it tells places at all: only the one it shows counts then.
    if (!place)
        return m_page && !ax.isShown(element);
    if (place->width() < kLeastSide || place->height() < kLeastSide)
        return true;
    // Placed off the page: beside it (pages do not scroll sideways), or
    // above the top of what it holds. Below is only scrolled away.
    if (!m_page)
        return false;
    return place->right() < m_page->left() || place->left() > m_page->right() || place->bottom() < m_pageTop;
}

QList<std::pair<QString, AccessibleElement>> AXFormFiller::dateParts(const AccessibleElement &element)
{
    // Chromium's and Firefox's date fields hold a spin button for each
    // part, named after it ("Month", "Month Start date").
    QList<std::pair<QString, AccessibleElement>> parts;
    QList<std::pair<AccessibleElement, int>> queue = {{element, 0}};
    while (!queue.isEmpty()) {
        const auto [current, depth] = queue.takeFirst();
        const auto children = accessibility().children(current, kWalkChildren);
        if (!children)
            continue;
        for (const AccessibleElement &child : *children) {
            if (string(child, QString::fromLatin1(AXAttribute::role)) == QLatin1String("AXIncrementor")) {
                const QString name = string(child, QString::fromLatin1(AXAttribute::title)).toLower();
                for (const char *part : {"year", "month", "day"}) {
                    if (name.startsWith(QLatin1String(part)))
                        parts.append({QString::fromLatin1(part), child});
                }
            } else if (depth < 3) {
                queue.append({child, depth + 1});
            }
        }
    }
    return parts;
}

QString AXFormFiller::dateValue(const AccessibleElement &element)
{
    const QList<std::pair<QString, AccessibleElement>> parts = dateParts(element);
    if (parts.size() < 3)
        return string(element, QString::fromLatin1(AXAttribute::value));
    const auto number = [&](const char *name) {
        for (const auto &[partName, part] : parts) {
            if (partName == QLatin1String(name))
                return qRound(string(part, QString::fromLatin1(AXAttribute::value)).toDouble());
        }
        return 0;
    };
    const QDate date(number("year"), number("month"), number("day"));
    return date.isValid() ? date.toString(Qt::ISODate) : QString();
}

QString AXFormFiller::besideText(const QString &text, bool beforeField)
{
    // An embedded object (U+FFFC) stands for another element inside the
    // text: what lies beyond it, seen from the field, is that element's side.
    const QChar object(0xFFFC);
    if (!text.contains(object))
        return trim(text);
    if (beforeField)
        return trim(text.mid(text.lastIndexOf(object) + 1));
    return trim(text.left(text.indexOf(object)));
}

QString AXFormFiller::nearbyText(const AccessibleElement &element)
{
    // A check box or radio button without a name of its own is labelled by
    // the text that follows it, as pages and programs place it.
    if (isChoice(string(element, QString::fromLatin1(AXAttribute::role)))) {
        const auto parent = accessibility().elementAttribute(element, QString::fromLatin1(AXAttribute::parent));
        const auto siblings = parent ? accessibility().children(*parent, kWalkChildren) : std::nullopt;
        const qsizetype at = siblings ? siblings->indexOf(element) : -1;
        if (at >= 0 && at + 1 < siblings->size()
            && string(siblings->at(at + 1), QString::fromLatin1(AXAttribute::role)) == QLatin1String("AXStaticText")) {
            const QString text = besideText(string(siblings->at(at + 1), QString::fromLatin1(AXAttribute::value)), false);
            if (!text.isEmpty())
                return text;
        }
    }
    AccessibleElement current = element;
    for (int level = 0; level < 3; ++level) {
        const auto parent = accessibility().elementAttribute(current, QString::fromLatin1(AXAttribute::parent));
        if (!parent)
            return {};
        const auto siblings = accessibility().children(*parent, kWalkChildren);
        if (!siblings)
            return {};
        const qsizetype at = siblings->indexOf(current);
        if (at < 0)
            return {};
        for (qsizetype i = at - 1; i >= 0 && i >= at - 3; --i) {
            const QString role = string(siblings->at(i), QString::fromLatin1(AXAttribute::role));
            if (m_fillableRoles.contains(role))
                return {};
            if (role == QLatin1String("AXStaticText")) {
                const QString raw = string(siblings->at(i), QString::fromLatin1(AXAttribute::value));
                const QString text = besideText(raw, true);
                if (!text.isEmpty())
                    return text;
                // A text that ends in another element holds no label of this one.
                if (raw.contains(QChar(0xFFFC)))
                    return {};
            }
        }
        current = *parent;
    }
    return {};
}

// Writing.

QCoro::Task<AXFormFiller::FillResult> AXFormFiller::fill(QHash<int, QString> values, QList<Field> fields)
{
    QList<int> indices = values.keys();
    std::sort(indices.begin(), indices.end());
    FillResult result;
    m_writesIgnored.clear();
    m_withoutChoice.clear();
    // The fields written, each with its value; a write is judged only by
    // what the field holds afterwards.
    QList<std::pair<Field, QString>> written;
    for (const int index : indices) {
        const auto found = std::find_if(fields.cbegin(), fields.cend(), [index](const Field &field) { return field.index == index; });
        if (found == fields.cend()) {
            result.deferred.append(index);
            continue;
        }
        // A card number, an IBAN or a one-time code is never written,
        // whatever the field is called.
        if (SensitiveFields::refusesValue(values.value(index), found->description()))
            continue;
        // A radio button's answer may name an option of its group: that
        // option is the one turned on. One that names none is left.
        if (found->role == QLatin1String("AXRadioButton") && !radioFor(*found, values.value(index), fields)) {
            result.deferred.append(index);
            continue;
        }
        written.append({*found, values.value(index)});
    }
    // A busy machine loses a write now and then, or shows it late: each
    // round writes what does not hold its value yet, and waits longer for
    // the effect than the round before.
    QList<std::pair<Field, QString>> pending = written;
    for (m_patience = 1; m_patience <= kFillRounds && !pending.isEmpty(); ++m_patience) {
        for (const auto &[field, value] : pending) {
            if (m_patience > 1 && !worthAnotherRound(field, value))
                continue;
            // Each control's write is a round of its own: the layer bounds
            // the time one round may take, and the waits of a write count.
            accessibility().beginReading();
            if (m_patience > 1 && holds(field, value, fields))
                continue; // it took after all, late
            co_await set(targetOf(field, value, fields), valueFor(field, value, fields));
        }
        co_await wait(100 * m_patience);
        accessibility().beginReading();
        // Every field written is read again, not only those of this round:
        // one that held its value can lose it (a busy program's paste
        // arriving late over it), and only what holds at the end counts.
        QList<std::pair<Field, QString>> left;
        for (const auto &entry : written) {
            if (!holds(entry.first, entry.second, fields))
                left.append(entry);
        }
        pending = left;
    }
    m_patience = 1;
    result.filled = int(written.size() - pending.size());
    for (const auto &entry : pending)
        result.deferred.append(entry.first.index);
    std::sort(result.deferred.begin(), result.deferred.end());
    co_return result;
}

AXFormFiller::Field AXFormFiller::targetOf(const Field &field, const QString &value, const QList<Field> &fields) const
{
    if (field.role != QLatin1String("AXRadioButton"))
        return field;
    return radioFor(field, value, fields).value_or(field);
}

QString AXFormFiller::valueFor(const Field &field, const QString &value, const QList<Field> &fields) const
{
    // The radio button an answer names is turned on.
    if (field.role != QLatin1String("AXRadioButton"))
        return value;
    const std::optional<Field> named = radioFor(field, value, fields);
    if (named && (!(named->element == field.element) || !FormProfile::boolValue(FormProfile::normalize(value))))
        return QStringLiteral("yes");
    return value;
}

bool AXFormFiller::worthAnotherRound(const Field &field, const QString &value) const
{
    if (m_withoutChoice.contains(field.element))
        return false;
    if ((isList(field.role) || field.role == QLatin1String("AXComboBox")) && !field.options.isEmpty())
        return FormProfile::matchingOption(field.options, value) >= 0;
    if (field.role == QLatin1String("AXDateField"))
        return parseDate(value).has_value();
    return true;
}

std::optional<AXFormFiller::Field> AXFormFiller::radioFor(const Field &field, const QString &value,
                                                          const QList<Field> &fields) const
{
    if (FormProfile::boolValue(FormProfile::normalize(value)))
        return field;
    const qsizetype option = FormProfile::matchingOption(field.options, value);
    if (option < 0)
        return std::nullopt;
    const QString &label = field.options[option];
    if (label == field.label)
        return field;
    for (const Field &other : fields) {
        if (other.role == field.role && other.options == field.options && other.label == label)
            return other;
    }
    return std::nullopt;
}

bool AXFormFiller::holds(const Field &field, const QString &value, const QList<Field> &fields)
{
    const QString valueAttribute = QString::fromLatin1(AXAttribute::value);
    if (field.role == QLatin1String("AXRadioButton")) {
        const std::optional<Field> named = radioFor(field, value, fields);
        if (!named)
            return false;
        const bool wanted = !(named->element == field.element) || wantsOn(value)
            || !FormProfile::boolValue(FormProfile::normalize(value));
        return (string(named->element, valueAttribute) == QLatin1String("1")) == wanted;
    }
    if (field.role == QLatin1String("AXDateField")) {
        const std::optional<QDate> wanted = parseDate(value);
        return wanted && dateValue(field.element) == wanted->toString(Qt::ISODate);
    }
    const QString now = string(field.element, valueAttribute);
    if ((isList(field.role) || field.role == QLatin1String("AXComboBox")) && !field.options.isEmpty()) {
        const qsizetype option = FormProfile::matchingOption(field.options, value);
        return option >= 0 && FormProfile::valuesMatch(now, field.options[option]);
    }
    return FormProfile::valuesMatch(now, value);
}

QCoro::Task<bool> AXFormFiller::set(Field field, QString value)
{
    platform::Accessibility &ax = accessibility();
    ax.giveFocus(field.element);
    const QString valueAttribute = QString::fromLatin1(AXAttribute::value);
    if (isChoice(field.role)) {
        const bool on = string(field.element, valueAttribute) == QLatin1String("1");
        if (on == wantsOn(value))
            co_return true;
        co_return ax.performAction(field.element, QString::fromLatin1(platform::AXAction::press));
    }
    // A list, or a combo box that offers its options, takes one of them.
    if (isList(field.role) || (field.role == QLatin1String("AXComboBox") && !field.options.isEmpty()))
        co_return co_await choose(value, field.element);
    if (field.role == QLatin1String("AXDateField"))
        co_return co_await setDate(field.element, value);
    // An application that accepted a write of text and never showed it
    // (Firefox's page fields) is not written that way again this fill: the
    // paste is what takes there, without the wait for a write that never does.
    const bool writesTake = !m_writesIgnored.contains(field.element.service);
    for (const int pause : {40, 150}) {
        if (!writesTake)
            break;
        co_await wait(pause);
        const bool accepted = ax.setStringAttribute(field.element, valueAttribute, value);
        if (!accepted)
            continue;
        const bool took = co_await readsBack(field.element, value);
        if (took) {
            // A spin button holds a number typed in only once it is
            // activated, as by Return (GTK's keeps its old value until then).
            if (field.role == QLatin1String("AXIncrementor"))
                ax.performAction(field.element, QString::fromLatin1(platform::AXAction::press));
            co_return true;
        }
        m_writesIgnored.insert(field.element.service);
        break;
    }
    co_return co_await paste(value, field.element);
}

QCoro::Task<bool> AXFormFiller::readsBack(AccessibleElement element, QString value)
{
    // A browser takes a write in its page and tells the new value a while
    // later (longer on a busy machine); each look is a fresh read.
    for (const int pause : {0, 60, 120, 240, 400, 600}) {
        if (pause > 0)
            co_await wait(pause * m_patience);
        accessibility().beginReading();
        if (FormProfile::valuesMatch(string(element, QString::fromLatin1(AXAttribute::value)), value))
            co_return true;
    }
    co_return false;
}

QCoro::Task<bool> AXFormFiller::choose(QString value, AccessibleElement element)
{
    platform::Accessibility &ax = accessibility();
    const QString press = QString::fromLatin1(platform::AXAction::press);
    // A list the box shows without opening (an HTML select in Chromium, a
    // GTK combo box) is chosen from directly; a custom (ARIA) combo box
    // makes its options only when it opens.
    ListItems list;
    list.items = listItems(element, &list.titles);
    bool opened = false;
    if (list.items.isEmpty()) {
        list = co_await openList(element);
        opened = true;
    }
    const QList<AccessibleElement> &items = list.items;
    const QStringList &titles = list.titles;
    // Only an option of its own that the value names; never the nearest one.
    const qsizetype chosen = FormProfile::matchingOption(titles, value);
    if (chosen < 0 && !titles.isEmpty())
        m_withoutChoice.insert(element);
    const bool pressed = chosen >= 0 && ax.performAction(items[chosen], press);
    bool picked = pressed;
    if (chosen >= 0 && !picked) {
        // An option with no action of its own (Firefox's of a page's list
        // box) takes a click of the pointer.
        const bool forward = co_await bringForward();
        if (forward)
            picked = co_await clickOption(items[chosen]);
    }
    if (!picked) {
        if (opened)
            co_await close(element);
        co_return false;
    }
    // The browser carries the press out whenever it gets to it: the box is
    // read until it tells the choice, for a bounded time.
    const auto tells = [&] {
        ax.beginReading();
        return FormProfile::valuesMatch(string(element, QString::fromLatin1(AXAttribute::value)), titles[chosen]);
    };
    bool took = co_await shows(tells);
    if (!took && pressed) {
        // Chromium accepts the press of an option it knows no action for
        // (one of a page's own list box that it read before the page's
        // script took clicks) and does nothing: the option, still shown
        // where the page shows, takes a click of the pointer.
        ax.beginReading();
        if (ax.isVisible(items[chosen]) && !tells()) {
            platform::logLine(QStringLiteral("Form fill: an option's press showed no choice; it is clicked with the pointer"));
            const bool forward = co_await bringForward();
            bool clicked = false;
            if (forward)
                clicked = co_await clickOption(items[chosen]);
            if (clicked)
                took = co_await shows(tells);
        }
    }
    // The list closes, chosen or not.
    if (opened || string(element, QString::fromLatin1(AXAttribute::expanded)) == QLatin1String("1"))
        co_await close(element);
    co_return took;
}

QCoro::Task<bool> AXFormFiller::setDate(AccessibleElement element, QString value)
{
    const std::optional<QDate> date = parseDate(value);
    if (!date)
        co_return false;
    platform::Accessibility &ax = accessibility();
    const QList<std::pair<QString, AccessibleElement>> parts = dateParts(element);
    if (parts.size() < 3) {
        // A date field of a single text.
        if (!ax.setStringAttribute(element, QString::fromLatin1(AXAttribute::value), date->toString(Qt::ISODate)))
            co_return false;
    } else {
        // Each part takes its digits as a person types them, in the order
        // the field shows them: neither browser takes a part's number
        // through its accessibility (Chromium even ends when asked to).
        // A part is typed into only once it holds the focus itself (both
        // browsers tell it on the part), and left only once it reads its
        // number: nothing goes into another field or part.
        for (const auto &[name, part] : parts) {
            const bool focused = co_await focusForKeys(part, FocusBy::focusFirst);
            if (!focused)
                co_return false;
            const int number = name == QLatin1String("year") ? date->year() : name == QLatin1String("month") ? date->month() : date->day();
            input().typeText(QString::number(number).rightJustified(name == QLatin1String("year") ? 4 : 2, u'0'));
            const bool took = co_await partReads(part, number);
            if (!took)
                co_return false;
        }
    }
    for (const int pause : {60, 150, 300}) {
        co_await wait(pause * m_patience);
        ax.beginReading();
        if (dateValue(element) == date->toString(Qt::ISODate))
            co_return true;
    }
    co_return false;
}

QCoro::Task<QList<AXFormFiller::Field>> AXFormFiller::read(platform::WorkspaceWindow window)
{
    QList<Field> fields = extract(window);
    for (int attempt = 0; attempt < kSilentReads && fields.isEmpty() && m_applicationSilent; ++attempt) {
        co_await QCoro::sleepFor(std::chrono::milliseconds(250));
        fields = extract(window);
    }
    for (int attempt = 0; attempt < 6 && m_pageWithoutPlace; ++attempt) {
        co_await wait(150);
        accessibility().beginReading();
        fields = extract(window);
    }
    // A tree still being made shows more fields a moment later.
    QList<SensitiveFields::LeftField> withheld = m_withheld;
    QSet<AccessibleElement> unseen = m_unseen;
    for (int attempt = 0; attempt < kSteadyReads && !fields.isEmpty(); ++attempt) {
        co_await wait(kSteadyPause);
        accessibility().beginReading();
        QList<Field> again = extract(window);
        if (m_applicationSilent)
            continue; // no read: the one before stands
        const bool steady = again.size() == fields.size();
        if (again.size() >= fields.size()) {
            fields = std::move(again);
            withheld = m_withheld;
            unseen = m_unseen;
        }
        if (steady)
            break;
    }
    m_withheld = withheld;
    m_unseen = unseen;
    fields = co_await inSight(std::move(fields));
    co_return co_await withListOptions(fields);
}

QCoro::Task<QList<AXFormFiller::Field>> AXFormFiller::inSight(QList<Field> fields)
{
    if (m_unseen.isEmpty())
        co_return fields;
    platform::Accessibility &ax = accessibility();
    // Where the user had the page: the first field that showed.
    std::optional<AccessibleElement> inView;
    QList<Field> seen;
    for (const Field &field : std::as_const(fields)) {
        if (!m_unseen.contains(field.element)) {
            if (!inView)
                inView = field.element;
            seen.append(field);
            continue;
        }
        // An earlier field's scroll may have brought it into view already.
        ax.beginReading();
        bool showing = ax.isShown(field.element);
        if (!showing) {
            ax.scrollIntoView(field.element);
            const AccessibleElement element = field.element;
            const std::function<bool()> shown = [&ax, element] {
                ax.beginReading();
                return ax.isShown(element);
            };
            showing = co_await shows(shown);
        }
        ax.beginReading();
        if (showing && !clippedToNothing(field.element))
            seen.append(field);
    }
    m_unseen.clear();
    if (inView)
        ax.scrollIntoView(*inView);
    for (qsizetype k = 0; k < seen.size(); ++k) {
        seen[k].index = int(k);
        if (seen[k].role == QLatin1String("AXRadioButton"))
            seen[k].options.clear();
    }
    gatherRadioOptions(seen);
    co_return seen;
}

QCoro::Task<QList<AXFormFiller::Field>> AXFormFiller::awaitPage(platform::WorkspaceWindow window, std::chrono::milliseconds bound)
{
    QList<Field> fields = extract(window);
    // A browser that answers and shows no page is given `bound`; one too
    // busy to answer in time (making its tree, on a loaded machine) longer.
    const auto begun = std::chrono::steady_clock::now();
    const auto waited = [begun] { return std::chrono::steady_clock::now() - begun; };
    while (fields.isEmpty() && (m_showedNoPage || m_applicationSilent)
           && (waited() < bound || (m_applicationSilent && waited() < bound * kSilentPatience))) {
        co_await QCoro::sleepFor(std::chrono::milliseconds(250));
        fields = extract(window);
    }
    co_return fields;
}

QCoro::Task<QList<AXFormFiller::Field>> AXFormFiller::withListOptions(QList<Field> fields)
{
    // A page's own combo box makes its options only when its list opens:
    // it is opened to read them, and closed again.
    platform::Accessibility &ax = accessibility();
    int opened = 0;
    for (Field &field : fields) {
        if (opened >= kListsOpened)
            break;
        if (!field.options.isEmpty() || !(field.role == QLatin1String("AXPopUpButton") || field.role == QLatin1String("AXComboBox")))
            continue;
        ax.beginReading();
        if (string(field.element, QString::fromLatin1(AXAttribute::expanded)) != QLatin1String("0"))
            continue;
        ++opened;
        const ListItems list = co_await openList(field.element);
        field.options = list.titles;
        co_await close(field.element);
    }
    co_return fields;
}

QCoro::Task<> AXFormFiller::close(AccessibleElement element)
{
    const QString expanded = QString::fromLatin1(AXAttribute::expanded);
    if (string(element, expanded) == QLatin1String("0"))
        co_return;
    // The box's own press closes what it opened; failing that, Escape in
    // its window when that window is in front.
    accessibility().performAction(element, QString::fromLatin1(platform::AXAction::press));
    const auto shut = [&] {
        accessibility().beginReading();
        return string(element, expanded) != QLatin1String("1");
    };
    const bool closed = co_await shows(shut);
    if (closed)
        co_return;
    const bool focused = co_await focusForKeys(element, FocusBy::focusFirst);
    if (!focused)
        co_return;
    input().keyDown(kKeyEscape, {});
    input().keyUp(kKeyEscape, {});
    co_await wait(120);
}

QList<AccessibleElement> AXFormFiller::listItems(const AccessibleElement &element, QStringList *titles)
{
    QList<AccessibleElement> items = menuItems(element, 0, titles);
    if (items.isEmpty()) {
        // The list it controls (aria-controls), elsewhere in the page.
        if (const auto list = accessibility().elementAttribute(element, QString::fromLatin1(AXAttribute::linkedUIElement)))
            items = menuItems(*list, 0, titles);
    }
    return items;
}

QList<AccessibleElement> AXFormFiller::menuItems(const AccessibleElement &element, int depth, QStringList *titles)
{
    QList<AccessibleElement> items;
    if (depth > kMenuDepth)
        return items;
    const auto children = accessibility().children(element, kWalkChildren);
    if (!children)
        return items;
    for (const AccessibleElement &child : *children) {
        const QString role = string(child, QString::fromLatin1(AXAttribute::role));
        // Menu items, and the options of a list box (rows).
        if (role == QLatin1String("AXMenuItem") || role == QLatin1String("AXRow")) {
            QString title = trim(string(child, QString::fromLatin1(AXAttribute::title)));
            if (title.isEmpty()) // named after its own text
                title = trim(string(child, QString::fromLatin1(AXAttribute::value)));
            items.append(child);
            titles->append(title);
        } else {
            items.append(menuItems(child, depth + 1, titles));
        }
    }
    return items;
}

QCoro::Task<bool> AXFormFiller::bringForward()
{
    if (!m_window || m_window->id == 0)
        co_return false;
    if (workspace().focusedWindow() == m_window->id)
        co_return true;
    if (!workspace().activateWindow(m_window->id))
        co_return false;
    for (int check = 0; check < 8 * m_patience; ++check) {
        co_await wait(50);
        if (workspace().focusedWindow() == m_window->id)
            co_return true;
    }
    co_return false;
}

QCoro::Task<AXFormFiller::ListItems> AXFormFiller::openList(AccessibleElement element)
{
    platform::Accessibility &ax = accessibility();
    ListItems list;
    for (const bool pointer : {false, true}) {
        if (pointer) {
            // Firefox's "activate" only focuses a page's own combo box; a
            // click of the pointer opens it, as the page expects.
            const bool forward = co_await bringForward();
            if (!forward)
                break;
            const bool clicked = co_await pointerClick(element);
            if (!clicked)
                break;
        } else if (!ax.performAction(element, QString::fromLatin1(platform::AXAction::press))) {
            continue;
        }
        for (int collection = 0; collection < (pointer ? 6 : 3) && list.items.isEmpty(); ++collection) {
            co_await wait(120);
            ax.beginReading();
            list.titles.clear();
            list.items = listItems(element, &list.titles);
        }
        // Open with nothing in it yet: a click would only close it.
        if (!list.items.isEmpty() || string(element, QString::fromLatin1(AXAttribute::expanded)) == QLatin1String("1"))
            break;
    }
    co_return list;
}

QCoro::Task<bool> AXFormFiller::pointerClick(AccessibleElement element)
{
    const std::optional<QRect> frame = accessibility().frame(element);
    if (!frame)
        co_return false;
    const QPointF centre(frame->x() + frame->width() / 2.0, frame->y() + frame->height() / 2.0);
    // The command window the fill was asked from may lie over the page
    // there: the click goes through the program's own windows.
    platform::AppVisibility &own = platform::AppVisibility::shared();
    // Taken back however the click ends, the fill cancelled while it waits too.
    const auto takenBack = qScopeGuard([&own, through = own.letClicksThrough()] { own.endClicksThrough(through); });
    input().moveTo(centre);
    input().buttonDown(platform::MouseButton::left, centre, {}, 1);
    input().buttonUp(platform::MouseButton::left, centre, {}, 1);
    co_await wait(60);
    co_return true;
}

bool AXFormFiller::optionInSight(const AccessibleElement &option)
{
    platform::Accessibility &ax = accessibility();
    const std::optional<QRect> place = ax.frame(option);
    if (!place || !ax.isShown(option))
        return false;
    // Where `pointerClick` clicks.
    const QPoint middle(place->x() + place->width() / 2, place->y() + place->height() / 2);
    if (m_page && !m_page->contains(middle))
        return false;
    // The list (a list box, a menu, a list, a table or a tree) that holds
    // it, a few levels up at most: a list that scrolls shows only what lies
    // inside its own place.
    std::optional<AccessibleElement> holder = option;
    for (int up = 0; up <= kMenuDepth + 1; ++up) {
        holder = ax.elementAttribute(*holder, QString::fromLatin1(AXAttribute::parent));
        if (!holder)
            return true;
        static const QStringList lists = {QStringLiteral("AXListBox"), QStringLiteral("AXList"), QStringLiteral("AXMenu"),
                                          QStringLiteral("AXTable"), QStringLiteral("AXOutline")};
        if (lists.contains(string(*holder, QString::fromLatin1(AXAttribute::role)))) {
            const std::optional<QRect> view = ax.frame(*holder);
            return !view || view->contains(middle);
        }
    }
    return true;
}

QCoro::Task<bool> AXFormFiller::clickOption(AccessibleElement option)
{
    platform::Accessibility &ax = accessibility();
    const std::function<bool()> inSight = [this, option] {
        accessibility().beginReading();
        return optionInSight(option);
    };
    if (!inSight()) {
        // A list box that scrolls: its option below (or above) its view
        // lies over what shows there, and a click would land on that.
        bool cameIntoSight = false;
        if (ax.scrollIntoView(option))
            cameIntoSight = co_await shows(inSight);
        if (!cameIntoSight) {
            platform::logLine(QStringLiteral("Form fill: an option out of its list's view did not come into sight; it is not clicked"));
            co_return false;
        }
    }
    co_return co_await pointerClick(option);
}

QCoro::Task<bool> AXFormFiller::focusForKeys(AccessibleElement element, FocusBy how)
{
    // Each attempt asks for the focus: the element's focus request (twice),
    // or its press (a click in the page), then a click of the pointer at
    // its middle. Firefox accepts some requests and never moves the focus,
    // and tells no place for some fields.
    const QList<FocusWay> ways = how == FocusBy::pressFirst
                                     ? QList<FocusWay>{FocusWay::press, FocusWay::pointer, FocusWay::request}
                                     : QList<FocusWay>{FocusWay::request, FocusWay::request, FocusWay::pointer};
    for (const FocusWay way : ways) {
        const bool forward = co_await bringForward();
        if (!forward)
            co_return false;
        bool asked = false;
        if (way == FocusWay::request)
            asked = accessibility().giveFocus(element);
        else if (way == FocusWay::press)
            asked = accessibility().performAction(element, QString::fromLatin1(platform::AXAction::press));
        else
            asked = co_await pointerClick(element);
        if (!asked)
            continue;
        for (const int pause : {30, 60, 120, 240, 480}) {
            co_await wait(pause * m_patience);
            if (accessibility().holdsFocus(element) && workspace().focusedWindow() == m_window->id)
                co_return true;
        }
    }
    co_return false;
}

QCoro::Task<bool> AXFormFiller::partReads(AccessibleElement part, int number)
{
    for (const int pause : {0, 30, 60, 120, 240, 480}) {
        if (pause > 0)
            co_await wait(pause * m_patience);
        accessibility().beginReading();
        if (qRound(string(part, QString::fromLatin1(AXAttribute::value)).toDouble()) == number)
            co_return true;
    }
    co_return false;
}

QCoro::Task<bool> AXFormFiller::paste(QString value, AccessibleElement element)
{
    // The keys go to what holds the focus: it must be the field itself.
    const bool focused = co_await focusForKeys(element, FocusBy::pressFirst);
    if (!focused)
        co_return false;
    platform::Clipboard &board = clipboard();
    platform::ClipboardRequests &requests = clipboardRequests();
    const platform::ClipboardProgram program = pasteProgram();
    const platform::ClipboardSnapshot saved = board.save();
    // The value is for the window's program, even where a late paste of
    // before was being refused.
    requests.allow();
    const quint64 before = requests.taken(program);
    board.putTransientText(value);
    // Select all, then paste over it: the pasted value replaces the whole content.
    input().keyDown(kKeyA, platform::ModifierFlag::control);
    input().keyUp(kKeyA, platform::ModifierFlag::control);
    input().keyDown(kKeyV, platform::ModifierFlag::control);
    input().keyUp(kKeyV, platform::ModifierFlag::control);
    // The clipboard holds the value until the program has taken it.
    const bool taken = co_await pasteTaken(before);
    if (!taken)
        platform::logLine(QStringLiteral("Form fill: the program did not take a paste in time; the clipboard is put back "
                                         "and a paste it handles later gets nothing"));
    const bool matched = taken && co_await readsBack(element, value);
    board.restore(saved);
    // A paste the program handles only now would take the user's content:
    // for a while, it gets nothing.
    if (!matched)
        requests.refuse(program, kLatePasteRefusal);
    co_return matched;
}

platform::ClipboardProgram AXFormFiller::pasteProgram() const
{
    return m_window ? platform::ClipboardProgram{m_window->id, m_window->pid} : platform::ClipboardProgram{};
}

QCoro::Task<bool> AXFormFiller::pasteTaken(quint64 before)
{
    platform::ClipboardRequests &requests = clipboardRequests();
    const platform::ClipboardProgram program = pasteProgram();
    // Where requests cannot be seen, the program is given a moment.
    if (!requests.watching()) {
        co_await wait(150);
        co_return true;
    }
    // A busy browser handles the key a second or more after it was typed.
    for (const int pause : {0, 30, 60, 120, 240, 400, 600, 800, 1000}) {
        if (pause > 0)
            co_await wait(pause * m_patience);
        if (requests.taken(program) > before)
            co_return true;
    }
    co_return false;
}

} // namespace tarnbolt
