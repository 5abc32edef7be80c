#pragma once

#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QVariantMap>

#include <functional>
#include <map>

namespace tarnbolt {

// The places in the menu-bar popover and the settings panel where another
// subsystem shows its own section. A subsystem provides a section with the
// address of its view (a QML file) and the object the view reads; the hub
// registers the providers at start-up. A place nobody provides shows its
// stand-in (or nothing).
//
// The section's view is made with two properties: `state` (the provider's
// object) and `actions` (the popover's or the panel's own actions object,
// for the links back: `showGestures()`, `showScheduled()`). A section whose
// state has a Bool property `shown` appears only while it is true; one whose
// state has an invokable `appeared()` is told each time its place comes on
// screen (the Telegram section refreshes its status there).
class PopoverSections : public QObject {
    Q_OBJECT
    // Place name -> {"view": url, "state": object}.
    Q_PROPERTY(QVariantMap sections READ sections NOTIFY sectionsChanged)
    // The stored routines, and the enabled ones (the footer's "Active Routines (n)").
    Q_PROPERTY(int routines READ routines NOTIFY routinesChanged)
    Q_PROPERTY(int enabledRoutines READ enabledRoutines NOTIFY routinesChanged)
public:
    // The home page's Gestures tab (stand-in: the "Manage gestures" pill).
    static inline const QString kGestures = QStringLiteral("gestures");
    // The "On a schedule" list of the Active Routines page (stand-in: the
    // empty-list text).
    static inline const QString kScheduledRoutines = QStringLiteral("scheduledRoutines");
    // The settings' phone remote section (no stand-in).
    static inline const QString kTelegram = QStringLiteral("telegram");
    // The settings' saved form answers section (no stand-in).
    static inline const QString kSavedFormAnswers = QStringLiteral("savedFormAnswers");
    // The home page's card of the running request (stand-in: the command
    // window's result area).
    static inline const QString kTaskCard = QStringLiteral("taskCard");

    static PopoverSections &shared();

    void provide(const QString &place, const QUrl &view, QObject *state);
    void withdraw(const QString &place);
    QVariantMap sections() const;

    // Counts the stored routines (all, or only the enabled ones); the routine
    // store calls `routinesMayHaveChanged` after every change.
    void setRoutineCounter(std::function<int(bool enabledOnly)> count);
    void routinesMayHaveChanged() { emit routinesChanged(); }
    int routines() const { return m_count ? m_count(false) : 0; }
    int enabledRoutines() const { return m_count ? m_count(true) : 0; }

signals:
    void sectionsChanged();
    void routinesChanged();

private:
    struct Section {
        QUrl view;
        QPointer<QObject> state;
    };
    std::map<QString, Section> m_sections;
    std::function<int(bool)> m_count;
};

} // namespace tarnbolt
