#include "tarnbolt/forms/AXFormFiller.h"
#include "tarnbolt/forms/SensitiveFields.h"

#include "platform/clipboard/Clipboard.h"
#include "platform/input/SyntheticInput.h"
#include "platform/workspace/Workspace.h"
#include "tarnbolt/forms/FormProfile.h"

#include <QCoroTimer>
#include <QRegularExpression>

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
    return QStringLiteral("text");
}

SensitiveFields::Description AXFormFiller::Field::description() const
{
    const bool choice = role == QLatin1String("AXCheckBox") || role == QLatin1String("AXRadioButton");
    return {choice ? QStringLiteral("checkbox") : QString(), QString(), QString(), label + u' ' + group};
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

QCoro::Task<> AXFormFiller::wait(int milliseconds)
{
    const auto scaled = std::chrono::milliseconds(qMax(0, qRound(milliseconds * waitScale)));
    co_await QCoro::sleepFor(scaled);
}

QString AXFormFiller::string(const AccessibleElement &element, const QString &attribute)
{
    return accessibility().stringAttribute(element, attribute);
}

// Reading.

std::optional<AccessibleElement> AXFormFiller::appElement(const WebBrowser &browser, qint64 *pid)
{
    const QStringList ids = browser.desktopIds();
    const std::optional<QList<platform::WorkspaceApplication>> running = workspace().runningApplications();
    if (!running || ids.isEmpty())
        return std::nullopt;
    for (const platform::WorkspaceApplication &application : *running) {
        if (!ids.contains(application.desktopId))
            continue;
        if (pid)
            *pid = application.pid;
        // Chromium-family browsers expose their pages only while the
        // desktop's assistive-technology switch is on.
        if (!browser.isSafari && !accessibility().isTrusted())
            accessibility().requestTrust();
        return accessibility().applicationElement(application.pid);
    }
    return std::nullopt;
}

QList<AXFormFiller::Field> AXFormFiller::extract(const WebBrowser &browser)
{
    accessibility().beginReading();
    const std::optional<AccessibleElement> application = appElement(browser, &m_browserPid);
    if (!application)
        return {};
    return extractFrom(*application);
}

QList<AXFormFiller::Field> AXFormFiller::extract(qint64 pid)
{
    accessibility().beginReading();
    const std::optional<AccessibleElement> application = accessibility().applicationElement(pid);
    if (!application)
        return {};
    m_browserPid = pid;
    return extractFrom(*application);
}

QList<AXFormFiller::Field> AXFormFiller::extractFrom(const AccessibleElement &application)
{
    QList<Field> fields;
    const AccessibleElement root =
        accessibility().elementAttribute(application, QString::fromLatin1(AXAttribute::focusedWindow)).value_or(application);
    const AccessibleElement start = webArea(root).value_or(root);
    QSet<AccessibleElement> visited;
    walk(start, 0, fields, visited);
    return fields;
}

std::optional<AccessibleElement> AXFormFiller::webArea(const AccessibleElement &root)
{
    QList<AccessibleElement> queue = {root};
    int taken = 0;
    while (!queue.isEmpty() && taken < kWebAreaSearchLimit) {
        const AccessibleElement element = queue.takeFirst();
        ++taken;
        if (string(element, QString::fromLatin1(AXAttribute::role)) == QLatin1String("AXWebArea"))
            return element;
        if (const auto children = accessibility().children(element, kWebAreaChildren))
            queue.append(*children);
    }
    return std::nullopt;
}

void AXFormFiller::walk(const AccessibleElement &element, int depth, QList<Field> &fields, QSet<AccessibleElement> &visited)
{
    if (depth > kWalkDepth || fields.size() >= kMaxFields)
        return;
    if (visited.contains(element))
        return;
    visited.insert(element);
    const QString role = string(element, QString::fromLatin1(AXAttribute::role));
    if (m_fillableRoles.contains(role) && role != QLatin1String("AXSecureTextField")) {
        const QString text = label(element);
        // A password, card, bank or identity number or a one-time code is
        // never offered, filled or shown, whatever the page calls it.
        const bool choice = role == QLatin1String("AXCheckBox") || role == QLatin1String("AXRadioButton");
        const bool sensitive = SensitiveFields::isSensitive(
            {choice ? QStringLiteral("checkbox") : QString(), QString(), QString(), text + u' ' + group(element)});
        if (!sensitive && (!text.isEmpty() || role == QLatin1String("AXTextField") || role == QLatin1String("AXTextArea"))) {
            fields.append(Field{int(fields.size()), role, text, group(element),
                                string(element, QString::fromLatin1(AXAttribute::value)), element});
        }
    }
    const auto children = accessibility().children(element, kWalkChildren);
    if (!children)
        return;
    for (const AccessibleElement &child : *children) {
        if (fields.size() >= kMaxFields)
            break;
        walk(child, depth + 1, fields, visited);
    }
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
        return trim(raw);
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
    const auto parent = accessibility().elementAttribute(element, QString::fromLatin1(AXAttribute::parent));
    if (!parent || string(*parent, QString::fromLatin1(AXAttribute::role)) != QLatin1String("AXRadioGroup"))
        return {};
    for (const char *attribute : {AXAttribute::title, AXAttribute::description}) {
        const QString text = trim(string(*parent, QString::fromLatin1(attribute)));
        if (!text.isEmpty())
            return text;
    }
    return nearbyText(*parent);
}

QString AXFormFiller::nearbyText(const AccessibleElement &element)
{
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
                const QString text = trim(string(siblings->at(i), QString::fromLatin1(AXAttribute::value)));
                if (!text.isEmpty())
                    return text;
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
        // Each control's write is a round of its own: the layer bounds the
        // time one round may take, and the waits of a write count.
        accessibility().beginReading();
        const bool written = co_await set(*found, values.value(index));
        if (written)
            ++result.filled;
        else
            result.deferred.append(index);
    }
    co_return result;
}

QCoro::Task<bool> AXFormFiller::set(Field field, QString value)
{
    platform::Accessibility &ax = accessibility();
    ax.giveFocus(field.element);
    const QString valueAttribute = QString::fromLatin1(AXAttribute::value);
    if (field.role == QLatin1String("AXCheckBox") || field.role == QLatin1String("AXRadioButton")) {
        const bool on = string(field.element, valueAttribute) == QLatin1String("1");
        if (on == wantsOn(value))
            co_return true;
        co_return ax.performAction(field.element, QString::fromLatin1(platform::AXAction::press));
    }
    if (field.role == QLatin1String("AXPopUpButton"))
        co_return co_await choose(value, field.element);
    for (const int pause : {40, 150}) {
        co_await wait(pause);
        const bool accepted = ax.setStringAttribute(field.element, valueAttribute, value);
        if (accepted && FormProfile::valuesMatch(string(field.element, valueAttribute), value))
            co_return true;
    }
    co_return co_await paste(value, field.element);
}

QCoro::Task<bool> AXFormFiller::choose(QString value, AccessibleElement element)
{
    // A list the box shows without opening (an HTML select in Chromium, a
    // GTK combo box): its item is chosen directly.
    const bool picked = co_await pick(value, element);
    if (picked)
        co_return true;
    const bool typed = co_await typeToSelect(value, element);
    if (typed)
        co_return true;
    // Otherwise it is opened and the item clicked, as a person would: a
    // custom (ARIA) combo box makes its options only when it opens.
    platform::Accessibility &ax = accessibility();
    if (!ax.performAction(element, QString::fromLatin1(platform::AXAction::press)))
        co_return false;
    for (int collection = 0; collection < 6; ++collection) {
        co_await wait(120);
        const bool chosen = co_await pick(value, element);
        if (chosen)
            co_return true;
    }
    input().keyDown(kKeyEscape, {});
    input().keyUp(kKeyEscape, {});
    co_return false;
}

QCoro::Task<bool> AXFormFiller::pick(QString value, AccessibleElement element)
{
    platform::Accessibility &ax = accessibility();
    QStringList titles;
    QList<AccessibleElement> items = menuItems(element, 0, &titles);
    if (items.isEmpty()) {
        // The list it controls (aria-controls), elsewhere in the page.
        if (const auto list = ax.elementAttribute(element, QString::fromLatin1(AXAttribute::linkedUIElement)))
            items = menuItems(*list, 0, &titles);
    }
    const QString wanted = value.toLower().trimmed();
    qsizetype chosen = titles.indexOf(wanted);
    if (chosen < 0) {
        for (qsizetype i = 0; i < titles.size(); ++i) {
            if (!titles[i].isEmpty() && (titles[i].contains(wanted) || wanted.contains(titles[i]))) {
                chosen = i;
                break;
            }
        }
    }
    if (chosen < 0 || !ax.performAction(items[chosen], QString::fromLatin1(platform::AXAction::press)))
        co_return false;
    for (const int pause : {150, 350}) {
        co_await wait(pause);
        if (FormProfile::valuesMatch(string(element, QString::fromLatin1(AXAttribute::value)), value)
            || FormProfile::valuesMatch(string(element, QString::fromLatin1(AXAttribute::value)), titles[chosen]))
            co_return true;
    }
    co_return false;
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
            titles->append(title.toLower());
        } else {
            items.append(menuItems(child, depth + 1, titles));
        }
    }
    return items;
}

QCoro::Task<bool> AXFormFiller::typeToSelect(QString value, AccessibleElement element)
{
    const std::optional<platform::WorkspaceApplication> front = workspace().frontmostApplication();
    if (m_browserPid > 0 && (!front || front->pid != m_browserPid)) {
        workspace().activate(m_browserPid);
        co_await wait(250);
    }
    accessibility().giveFocus(element);
    co_await wait(120);
    if (!input().available())
        co_return false;
    input().typeText(value);
    co_await wait(350);
    co_return FormProfile::valuesMatch(string(element, QString::fromLatin1(AXAttribute::value)), value);
}

QCoro::Task<bool> AXFormFiller::click(AccessibleElement element)
{
    if (accessibility().performAction(element, QString::fromLatin1(platform::AXAction::press)))
        co_return true;
    const std::optional<QRect> frame = accessibility().frame(element);
    if (!frame)
        co_return false;
    const QPointF centre(frame->x() + frame->width() / 2.0, frame->y() + frame->height() / 2.0);
    input().moveTo(centre);
    input().buttonDown(platform::MouseButton::left, centre, {}, 1);
    input().buttonUp(platform::MouseButton::left, centre, {}, 1);
    co_await wait(60);
    co_return true;
}

QCoro::Task<bool> AXFormFiller::paste(QString value, AccessibleElement element)
{
    const bool clicked = co_await click(element);
    if (!clicked)
        co_return false;
    platform::Clipboard &board = clipboard();
    const platform::ClipboardSnapshot saved = board.save();
    board.putTransientText(value);
    // Select all, then paste over it: the pasted value replaces the whole content.
    input().keyDown(kKeyA, platform::ModifierFlag::control);
    input().keyUp(kKeyA, platform::ModifierFlag::control);
    input().keyDown(kKeyV, platform::ModifierFlag::control);
    input().keyUp(kKeyV, platform::ModifierFlag::control);
    co_await wait(150);
    const bool matched = FormProfile::valuesMatch(string(element, QString::fromLatin1(AXAttribute::value)), value);
    board.restore(saved);
    co_return matched;
}

} // namespace tarnbolt
