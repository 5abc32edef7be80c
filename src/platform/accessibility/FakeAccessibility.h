#pragma once

#include "platform/accessibility/Accessibility.h"

#include <QSet>
#include <QStringList>

#include <functional>

namespace tarnbolt::platform {

// For tests: an accessibility tree held in memory. Elements are made with
// `add`; their service is "fake" and their path the id given.
class FakeAccessibility final : public Accessibility {
public:
    struct Node {
        QString role;
        QString subrole;
        QString title;
        QString description;
        QString value;
        QList<AccessibleElement> children;
        bool childrenFail = false;      // reading the children fails
        bool selectedTextSettable = false;
        bool valueSettable = false;
        bool selectedTextWriteFails = false;
        bool valueWriteFails = false;
        qsizetype caret = -1;           // where selected text goes in; -1 is the end
        QString placeholder;
        QString help;
        std::optional<AccessibleElement> parent;
        std::optional<AccessibleElement> titleElement; // the object that labels it
        std::optional<AccessibleElement> focusedWindow;
        std::optional<QRect> frame;
        // Where it shows once scrolled into view; none: it takes no scroll.
        std::optional<QRect> frameInView;
        // What a press does; none: the object has no press action. The
        // default press of a checkbox or radio button toggles its value.
        std::function<bool()> press;
        bool pressable = false;
        bool focusable = true;
        bool hidden = false; // not shown (`isShown`)
        bool invisible = false; // not even visible (`isVisible`): hidden by its page
        QString expanded;    // "AXExpanded"
        // Once scrolled into view it shows (`isShown`), as a field below
        // the fold does.
        bool showsInView = false;
        // Further attributes ("AXMaxLength", "AXInputName", ...).
        QHash<QString, QString> attributes = {};
    };

    // Adds (or replaces) the element `id` and hands it back.
    AccessibleElement add(const QString &id, Node node);
    static AccessibleElement element(const QString &id) { return {QStringLiteral("fake"), id}; }
    Node &node(const QString &id) { return nodes[element(id)]; }

    void beginReading() override { ++rounds; }
    bool isTrusted() override { return trusted; }
    bool requestTrust() override { return trusted = true; }
    std::optional<AccessibleElement> applicationElement(qint64 pid) override;
    std::optional<AccessibleElement> focusedElement(const AccessibleElement &application) override;
    QString stringAttribute(const AccessibleElement &element, const QString &attribute, qsizetype limit = -1) override;
    std::optional<QList<AccessibleElement>> children(const AccessibleElement &element, int limit) override;
    bool isAttributeSettable(const AccessibleElement &element, const QString &attribute) override;
    bool setStringAttribute(const AccessibleElement &element, const QString &attribute, const QString &value) override;
    std::optional<AccessibleElement> elementAttribute(const AccessibleElement &element, const QString &attribute) override;
    bool performAction(const AccessibleElement &element, const QString &action) override;
    std::optional<QRect> frame(const AccessibleElement &element) override;
    bool isShown(const AccessibleElement &element) override;
    bool isVisible(const AccessibleElement &element) override;
    bool scrollIntoView(const AccessibleElement &element) override;
    bool giveFocus(const AccessibleElement &element) override;
    bool holdsFocus(const AccessibleElement &element) override;
    // Sets each child's parent from the children lists.
    void linkParents();

    QHash<AccessibleElement, Node> nodes;
    QHash<qint64, AccessibleElement> applications; // by process id
    QHash<AccessibleElement, AccessibleElement> focus; // application -> focused element
    // The object that holds the keyboard focus (`holdsFocus`). `giveFocus`
    // moves it there only once `focusLag` more questions were asked, as a
    // busy browser tells it late; an element in `focusRefused` takes the
    // request and never the focus.
    std::optional<AccessibleElement> keyFocus;
    int focusLag = 0;
    QSet<AccessibleElement> focusRefused;
    QStringList writes;  // "attribute: value" of every successful write
    QStringList reads;   // "path attribute" of every attribute read
    QStringList actions; // "path action" of every action performed, "path focus" of every focus given,
                         // "path scroll" of every scroll into view
    bool trusted = true;
    int rounds = 0;

private:
    std::optional<AccessibleElement> m_focusComing;
    int m_focusAsks = 0;
};

} // namespace tarnbolt::platform
