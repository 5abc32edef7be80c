/*
 * Answers accessibility calls from an in-memory tree, with one Node per element in `nodes`.
 * Successful writes, presses and scrolls change those nodes, so later reads see their effect.
 * Along the way it logs reads, writes and attempted actions in call order. Keyboard focus moves in
 * two steps: giveFocus() sets a pending target, and holdsFocus() counts down until that target
 * becomes `keyFocus`. Call linkParents() once the nodes and their child lists are in place, since
 * it derives the parent links from them.
 */
#include "platform/accessibility/FakeAccessibility.h"

#include <utility>

namespace tarnbolt::platform {

AccessibleElement FakeAccessibility::add(const QString &id, Node node)
{
    const AccessibleElement made = element(id);
    // insert() replaces the whole node if the key is already present.
    nodes.insert(made, std::move(node));
    return made;
}

std::optional<AccessibleElement> FakeAccessibility::applicationElement(qint64 pid)
{
    const auto found = applications.constFind(pid);
    if (found == applications.cend())
        return std::nullopt;
    return *found;
}

std::optional<AccessibleElement> FakeAccessibility::focusedElement(const AccessibleElement &application)
{
    // `focus` is a table per application, separate from `keyFocus`, so giveFocus() does not change
    // this answer.
    const auto found = focus.constFind(application);
    if (found == focus.cend())
        return std::nullopt;
    return *found;
}

QString FakeAccessibility::stringAttribute(const AccessibleElement &element, const QString &attribute, qsizetype)
{
    // Logged before the lookup, so reads of unknown elements count too. The length limit is
    // ignored.
    reads.append(element.path + QLatin1Char(' ') + attribute);
    const auto found = nodes.constFind(element);
    if (found == nodes.cend())
        return {};
    const Node &node = *found;
    if (attribute == QLatin1String(AXAttribute::role))
        return node.role;
    if (attribute == QLatin1String(AXAttribute::subrole))
        return node.subrole;
    if (attribute == QLatin1String(AXAttribute::title))
        return node.title;
    if (attribute == QLatin1String(AXAttribute::description))
        return node.description;
    // A secure field reads as empty although its node keeps the value.
    if (attribute == QLatin1String(AXAttribute::value))
        return node.role == QLatin1String("AXSecureTextField") ? QString() : node.value;
    if (attribute == QLatin1String(AXAttribute::placeholderValue))
        return node.placeholder;
    if (attribute == QLatin1String(AXAttribute::help))
        return node.help;
    if (attribute == QLatin1String(AXAttribute::expanded))
        return node.expanded;
    return node.attributes.value(attribute);
}

std::optional<QList<AccessibleElement>> FakeAccessibility::children(const AccessibleElement &element, int limit)
{
    const auto found = nodes.constFind(element);
    // No value means the read failed; an element without children gives an empty list instead.
    if (found == nodes.cend() || found->childrenFail)
        return std::nullopt;
    // With five children, a limit of 2 gives the first two and -1 gives all five.
    return found->children.mid(0, limit);
}

bool FakeAccessibility::isAttributeSettable(const AccessibleElement &element, const QString &attribute)
{
    const auto found = nodes.constFind(element);
    if (found == nodes.cend() || found->role == QLatin1String("AXSecureTextField"))
        return false;
    if (attribute == QLatin1String(AXAttribute::selectedText))
        return found->selectedTextSettable;
    if (attribute == QLatin1String(AXAttribute::value))
        return found->valueSettable;
    return false;
}

bool FakeAccessibility::setStringAttribute(const AccessibleElement &element, const QString &attribute,
                                           const QString &value)
{
    // Past this check the node exists, so nodes[element] cannot insert an empty one, and the
    // attribute is either the selected text or the value.
    if (!isAttributeSettable(element, attribute))
        return false;
    Node &node = nodes[element];
    if (attribute == QLatin1String(AXAttribute::selectedText)) {
        if (node.selectedTextWriteFails)
            return false;
        // A negative caret appends and one past the end is clamped. Inserting "X" into "abcd"
        // gives "abXcd" at caret 2 and "abcdX" at caret 9. The caret itself does not move.
        const qsizetype at = node.caret < 0 ? node.value.size() : qMin(node.caret, node.value.size());
        node.value.insert(at, value);
    } else {
        if (node.valueWriteFails)
            return false;
        node.value = value;
    }
    // Reached only on success, so refused writes leave no entry.
    writes.append(attribute + QStringLiteral(": ") + value);
    return true;
}

std::optional<AccessibleElement> FakeAccessibility::elementAttribute(const AccessibleElement &element,
                                                                    const QString &attribute)
{
    const auto found = nodes.constFind(element);
    if (found == nodes.cend())
        return std::nullopt;
    if (attribute == QLatin1String(AXAttribute::parent))
        return found->parent;
    if (attribute == QLatin1String(AXAttribute::titleUIElement))
        return found->titleElement;
    if (attribute == QLatin1String(AXAttribute::focusedWindow))
        return found->focusedWindow;
    return std::nullopt;
}

bool FakeAccessibility::performAction(const AccessibleElement &element, const QString &action)
{
    const auto found = nodes.find(element);
    if (found == nodes.end() || action != QLatin1String(AXAction::press))
        return false;
    // Logged before the outcome is known, so a failed press is recorded as well.
    actions.append(element.path + QLatin1Char(' ') + action);
    // A press callback decides the result alone: `pressable` and the toggle below are skipped.
    if (found->press)
        return found->press();
    if (!found->pressable)
        return false;
    // "1" becomes "0"; any other value, even an empty one, becomes "1".
    if (found->role == QLatin1String("AXCheckBox") || found->role == QLatin1String("AXRadioButton"))
        found->value = found->value == QLatin1String("1") ? QStringLiteral("0") : QStringLiteral("1");
    return true;
}

std::optional<QRect> FakeAccessibility::frame(const AccessibleElement &element)
{
    const auto found = nodes.constFind(element);
    return found == nodes.cend() ? std::nullopt : found->frame;
}

bool FakeAccessibility::isVisible(const AccessibleElement &element)
{
    const auto found = nodes.constFind(element);
    return found != nodes.cend() && !found->invisible;
}

bool FakeAccessibility::isShown(const AccessibleElement &element)
{
    const auto found = nodes.constFind(element);
    return found != nodes.cend() && !found->hidden;
}

bool FakeAccessibility::scrollIntoView(const AccessibleElement &element)
{
    const auto found = nodes.find(element);
    if (found == nodes.end())
        return false;
    actions.append(element.path + QStringLiteral(" scroll"));
    if (found->showsInView)
        found->hidden = false;
    // The result tells whether a new frame was applied, so an element that merely becomes shown
    // still returns false.
    if (!found->frameInView)
        return false;
    found->frame = found->frameInView;
    return true;
}

bool FakeAccessibility::giveFocus(const AccessibleElement &element)
{
    const auto found = nodes.constFind(element);
    if (found == nodes.cend())
        return false;
    actions.append(element.path + QStringLiteral(" focus"));
    if (!found->focusable)
        return false;
    // A refused element still gets true below, so only holdsFocus() reveals whether the focus
    // arrived.
    if (!focusRefused.contains(element)) {
        m_focusComing = element;
        m_focusAsks = focusLag;
    }
    // With a `focusLag` of 0 the focus moves at once, without waiting for holdsFocus().
    if (m_focusComing && m_focusAsks <= 0)
        keyFocus = std::exchange(m_focusComing, std::nullopt);
    return true;
}

bool FakeAccessibility::holdsFocus(const AccessibleElement &element)
{
    // Each call counts, whichever element it asks about. With a lag of 3, two calls still see the
    // old focus and the third sees the new one.
    if (m_focusComing && --m_focusAsks <= 0)
        keyFocus = std::exchange(m_focusComing, std::nullopt);
    return keyFocus == element;
}

void FakeAccessibility::linkParents()
{
    // Links are gathered first because nodes[child] is a non-const access, which must not happen
    // while iterating over `nodes`.
    QList<std::pair<AccessibleElement, AccessibleElement>> links; // child, parent
    for (auto it = nodes.cbegin(); it != nodes.cend(); ++it) {
        for (const AccessibleElement &child : it->children)
            links.append({child, it.key()});
    }
    for (const auto &[child, parent] : links) {
        // Without this test, a listed child that was never added would gain an empty node.
        if (nodes.contains(child))
            nodes[child].parent = parent;
    }
}

} // namespace tarnbolt::platform
