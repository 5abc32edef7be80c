#pragma once

#include "tarnbolt/tools/BackgroundJobs.h"

#include <QLocale>
#include <QObject>
#include <QPointer>
#include <QVariantList>

namespace tarnbolt {

// The state behind BackgroundJobsSection.qml: the store's jobs as the cards
// show them, the empty-state text, and the section's one watch on the store.
// The section watches exactly while it shows something: jobs, or (with no
// jobs) its empty-state row. A section that shows nothing does not watch, but
// follows the store: when another watcher's refresh brings a job, it shows
// it and watches too.
class BackgroundJobsSectionState : public QObject {
    Q_OBJECT
    // One map per job, in the store's order: pid, title, detail, symbol, tint
    // (a colour), stopTooltip.
    Q_PROPERTY(QVariantList jobs READ jobs NOTIFY jobsChanged)
    Q_PROPERTY(QString emptyText READ emptyText WRITE setEmptyText NOTIFY emptyTextChanged)
    Q_PROPERTY(bool hasEmptyText READ hasEmptyText NOTIFY emptyTextChanged)
    // Set by the view while it is on screen.
    Q_PROPERTY(bool onScreen READ onScreen WRITE setOnScreen NOTIFY onScreenChanged)
    Q_PROPERTY(bool watching READ watching NOTIFY watchingChanged)
public:
    explicit BackgroundJobsSectionState(BackgroundJobs &store = BackgroundJobs::shared(), QObject *parent = nullptr);
    ~BackgroundJobsSectionState() override;

    QVariantList jobs() const;
    QString emptyText() const { return m_emptyText.value_or(QString()); }
    bool hasEmptyText() const { return m_emptyText.has_value(); }
    // No text (none) shows nothing when there are no jobs.
    void setEmptyText(const QString &text);
    void clearEmptyText();
    bool onScreen() const { return m_onScreen; }
    void setOnScreen(bool onScreen);
    bool watching() const { return m_watching; }

    // Stops the job with this pid (the store takes it off the list at once).
    Q_INVOKABLE void stop(int pid);

    // The card's second line: the job's `when` and "since " with its start
    // time in the short time format, joined by " · ".
    static QString detail(const BackgroundJob &job, const QLocale &locale = QLocale::system());
    // The Stop button's tooltip: "Turn off “<title>”".
    static QString stopTooltip(const BackgroundJob &job);

signals:
    void jobsChanged();
    void emptyTextChanged();
    void onScreenChanged();
    void watchingChanged();

private:
    void updateWatch();

    QPointer<BackgroundJobs> m_store;
    std::optional<QString> m_emptyText;
    bool m_onScreen = false;
    bool m_watching = false;
};

} // namespace tarnbolt
