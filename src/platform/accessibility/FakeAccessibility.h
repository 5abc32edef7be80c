#pragma once

#include "platform/accessibility/Accessibility.h"

#include <QStringList>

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

    QHash<AccessibleElement, Node> nodes;
    QHash<qint64, AccessibleElement> applications; // by process id
    QHash<AccessibleElement, AccessibleElement> focus; // application -> focused element
    QStringList writes;  // "attribute: value" of every successful write
    QStringList reads;   // "path attribute" of every attribute read
    bool trusted = true;
    int rounds = 0;
};

} // namespace tarnbolt::platform
