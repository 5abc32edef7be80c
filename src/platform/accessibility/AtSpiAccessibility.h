#pragma once

#include "platform/accessibility/Accessibility.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDeadlineTimer>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QVariantList>

#include <chrono>

class QDBusPendingCallWatcher;

namespace tarnbolt::platform {

// Other applications' trees over AT-SPI 2: the session bus's org.a11y.Bus
// names the accessibility bus, whose registry lists the applications; each
// application answers for its own objects.
//
// Every call is a blocking D-Bus call bounded by `callTimeout`; one round of
// reads (from `beginReading` on) is bounded by `roundBudget` in all, and an
// application that let one call time out is not asked again in that round.
// The keyboard focus of each application is followed through the bus's
// "object:state-changed:focused" events from `startTracking` on.
class AtSpiAccessibility final : public QObject, public Accessibility {
    Q_OBJECT
public:
    struct Timing {
        std::chrono::milliseconds callTimeout{1000};
        std::chrono::milliseconds roundBudget{4000};
    };

    explicit AtSpiAccessibility(Timing timing);
    AtSpiAccessibility();
    ~AtSpiAccessibility() override;

    void startTracking() override;
    void beginReading() override;
    bool isTrusted() override;
    bool requestTrust() override;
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
    bool wentSilent(const AccessibleElement &element) const override { return m_silent.contains(element.service); }
    std::optional<QRect> extents(const AccessibleElement &element) override;
    bool scrollIntoView(const AccessibleElement &element) override;
    bool giveFocus(const AccessibleElement &element) override;
    bool holdsFocus(const AccessibleElement &element) override;

    // Whether the accessibility bus is connected (for tests).
    bool isConnected() const { return m_connected; }

private slots:
    void onStateChanged(const QDBusMessage &message);

private:
    // What the round learnt about one object.
    struct Facts {
        bool known = false; // role and states were read
        uint role = 0;
        quint64 states = 0;
        std::optional<QStringList> interfaces;
        std::optional<QString> name;
        std::optional<QString> description;
        std::optional<QString> text; // its Text, possibly only the first `textLimit` characters
        qsizetype textLimit = -1;    // -1: `text` is whole
        bool textMissing = false;    // it has no Text
        bool childrenRead = false;
        std::optional<QList<AccessibleElement>> children; // all of them; none on an error
        std::optional<QMap<QString, QString>> attributes; // its object attributes
    };

    // One method call of a batch.
    struct Call {
        QString service;
        QString path;
        QString interface;
        QString method;
        QVariantList arguments;
    };

    void connectWith(const QString &address);
    bool ensureConnected();
    // Sends all calls at once and waits for every answer: one round trip
    // instead of one each.
    QList<std::optional<QVariantList>> callAll(const QList<Call> &calls);
    std::optional<QVariantList> call(const QString &service, const QString &path, const QString &interface,
                                     const QString &method, const QVariantList &arguments = {});
    // Reads role and states of all `elements` not yet known, then the texts
    // of those whose role carries text and the children of the others that
    // list them plainly, each step in one batch.
    void learn(const QList<AccessibleElement> &elements);
    std::optional<QVariant> property(const AccessibleElement &element, const QString &interface, const QString &name);
    Facts &facts(const AccessibleElement &element);
    // Chooses `element` in its parent's Selection (a list or menu of options).
    bool selectInParent(const AccessibleElement &element);
    bool implements(const AccessibleElement &element, const QString &interface);
    // The names of the element's actions, in order, lower case.
    QStringList actionNames(const AccessibleElement &element);
    // The name of the chosen item of a combo box's list (the item in the
    // selected state); none when no item is chosen.
    std::optional<QString> chosenItem(const AccessibleElement &comboBox);
    std::optional<QString> text(const AccessibleElement &element, qsizetype limit);
    bool isSecure(const AccessibleElement &element);
    // The object's states as it has them now, not as the round learnt them.
    quint64 currentStates(const AccessibleElement &element);
    std::optional<AccessibleElement> searchFocus(const AccessibleElement &element, int depth, int &budget);
    bool insertAtCaret(const AccessibleElement &element, const QString &value);
    // Whether the object's text can be edited (not only its number).
    bool hasEditableText(const AccessibleElement &element);

    Timing m_timing;
    QString m_connectionName;
    QDBusConnection m_bus;
    bool m_connected = false;
    bool m_tracking = false;
    bool m_askedThisRound = false;
    QDBusPendingCallWatcher *m_addressCall = nullptr;
    QDeadlineTimer m_round{QDeadlineTimer::Forever};
    QSet<QString> m_silent;                        // did not answer in time this round
    QHash<AccessibleElement, Facts> m_facts;      // this round's
    QHash<QString, qint64> m_pids;                // bus name -> process id
    QHash<QString, AccessibleElement> m_focused;  // bus name -> object that last got the focus
};

} // namespace tarnbolt::platform
