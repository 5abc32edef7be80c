#pragma once

#include <QObject>
#include <QPointF>
#include <QTimer>
#include <QVariantList>

namespace tarnbolt {

// What the tour's pages know beyond their demonstrations. Each page makes
// its own when it is shown and drops it when it goes, so every visit starts
// afresh.

// The capabilities page's four examples.
class CapabilitiesPageState : public QObject {
    Q_OBJECT
    // Maps of id, title, detail, symbol, tint (a Brand colour's name).
    Q_PROPERTY(QVariantList capabilities READ capabilities CONSTANT)
public:
    using QObject::QObject;
    static QVariantList capabilities();
};

// The Telegram page's status line: whether an account is linked, refreshed
// once from the relay each time the page shows.
class TelegramPageState : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool linked READ linked NOTIFY linkedChanged)
    Q_PROPERTY(QString statusLine READ statusLine NOTIFY linkedChanged)
public:
    explicit TelegramPageState(QObject *parent = nullptr);

    bool linked() const;
    QString statusLine() const;

Q_SIGNALS:
    void linkedChanged();
};

// The gestures page: the examples, the on/off switch of letter gestures and
// the rule that turns them on for a user who never chose.
class GesturesPageState : public QObject {
    Q_OBJECT
    // Maps of id, letter, title, detail, symbol, tint, stroke (the letter's
    // first built-in stroke: points in a 100 × 100 box).
    Q_PROPERTY(QVariantList examples READ examples CONSTANT)
    Q_PROPERTY(bool enabled READ enabled WRITE setEnabled NOTIFY enabledChanged)
    Q_PROPERTY(QString statusLine READ statusLine NOTIFY enabledChanged)
    // The key held while drawing, as its keycap reads ("Alt").
    Q_PROPERTY(QString triggerKey READ triggerKey CONSTANT)
public:
    // Turns gestures on when the setting was never written.
    explicit GesturesPageState(QObject *parent = nullptr);

    static QVariantList examples();
    // The first built-in stroke of `letter`; none for a letter without one.
    static QList<QPointF> strokeOf(const QString &letter);
    bool enabled() const;
    void setEnabled(bool enabled);
    QString statusLine() const;
    static QString triggerKey();

    // The icons of the example's installed applications, in order, as
    // image addresses the views can show; empty when none is installed.
    Q_INVOKABLE QStringList iconsFor(int id) const;

Q_SIGNALS:
    void enabledChanged();
};

// The permissions page: the desktop's accessibility switch as last seen,
// checked every second while the page shows, and the Grant Access button.
class PermissionsPageState : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool accessibilityGranted READ accessibilityGranted NOTIFY accessibilityGrantedChanged)
    // What the user has to do when the desktop did not turn it on; empty otherwise.
    Q_PROPERTY(QString howTo READ howTo NOTIFY howToChanged)
public:
    static constexpr int kPollMs = 1000;

    explicit PermissionsPageState(QObject *parent = nullptr);

    bool accessibilityGranted() const { return m_granted; }
    QString howTo() const { return m_howTo; }

    // Turns the switch on where the desktop lets the program; otherwise
    // says how the user turns it on.
    Q_INVOKABLE void requestAccessibility();

    static QString howToText();

Q_SIGNALS:
    void accessibilityGrantedChanged();
    void howToChanged();

private:
    void poll();
    void setHowTo(const QString &text);

    bool m_granted = false;
    QString m_howTo;
    QTimer m_poll;
};

// The all-set page: the login item's switch and the keycaps of the hot
// key. The hot key, the bubble style and the appearance bind straight to
// the model.
class AllSetPageState : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool launchAtLogin READ launchAtLogin NOTIFY launchAtLoginChanged)
    // Maps of id and displayName, in the pickers' order.
    Q_PROPERTY(QVariantList shortcutOptions READ shortcutOptions CONSTANT)
public:
    explicit AllSetPageState(QObject *parent = nullptr);

    bool launchAtLogin() const { return m_launchAtLogin; }
    // Records the choice and (un)registers the login item, then shows what
    // the desktop really did.
    Q_INVOKABLE void setLaunchAtLogin(bool enabled);

    static QVariantList shortcutOptions();
    // The name of the option with `id` (the first option for an unknown id).
    Q_INVOKABLE static QString shortcutName(const QString &id);
    // The index of `id` in the options; -1 when no option has it.
    Q_INVOKABLE static int shortcutIndex(const QString &id);
    // The keys of a shortcut's name: maps of text and single (one
    // user-perceived character), one per key of "Super+Shift+Space".
    Q_INVOKABLE static QVariantList keycaps(const QString &display);

Q_SIGNALS:
    void launchAtLoginChanged();

private:
    bool m_launchAtLogin = false;
};

} // namespace tarnbolt
