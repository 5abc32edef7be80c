/*
 * Turns the store's jobs into maps a view can draw and keeps a single watch on the store in step
 * with what that view shows. A change in the store, the empty text or the on-screen flag emits its
 * own signal and then runs updateWatch, which calls the store only when the wanted state differs
 * from m_watching. The store is held weakly, so it may go away first, and jobs then returns an
 * empty list.
 */
#include "tarnbolt/tools/BackgroundJobsViews.h"

#include "tarnbolt/designkit/DesignSystem.h"

#include <QVariantMap>

namespace tarnbolt {

BackgroundJobsSectionState::BackgroundJobsSectionState(BackgroundJobs &store, QObject *parent)
    : QObject(parent)
    , m_store(&store)
{
    connect(&store, &BackgroundJobs::jobsChanged, this, [this] {
        emit jobsChanged();
        updateWatch();
    });
}

BackgroundJobsSectionState::~BackgroundJobsSectionState()
{
    // Gives back a watch that is still held, so that each start on the store is matched by one
    // stop.
    if (m_watching && m_store)
        m_store->stopWatching();
}

QVariantList BackgroundJobsSectionState::jobs() const
{
    QVariantList list;
    if (!m_store)
        return list;
    for (const BackgroundJob &job : m_store->jobs()) {
        list.append(QVariantMap{
            {QStringLiteral("pid"), job.pid},
            {QStringLiteral("title"), job.title()},
            {QStringLiteral("detail"), detail(job)},
            {QStringLiteral("symbol"), job.symbol()},
            {QStringLiteral("tint"), Brand::color(job.tint())},
            {QStringLiteral("stopTooltip"), stopTooltip(job)},
        });
    }
    return list;
}

void BackgroundJobsSectionState::setEmptyText(const QString &text)
{
    if (m_emptyText == text)
        return;
    m_emptyText = text;
    emit emptyTextChanged();
    updateWatch();
}

void BackgroundJobsSectionState::clearEmptyText()
{
    if (!m_emptyText)
        return;
    m_emptyText.reset();
    emit emptyTextChanged();
    updateWatch();
}

void BackgroundJobsSectionState::setOnScreen(bool onScreen)
{
    if (m_onScreen == onScreen)
        return;
    m_onScreen = onScreen;
    emit onScreenChanged();
    updateWatch();
}

void BackgroundJobsSectionState::stop(int pid)
{
    if (!m_store)
        return;
    for (const BackgroundJob &job : m_store->jobs()) {
        if (job.pid == pid) {
            m_store->stop(job);
            // Leaves at once, because the stop may have changed the list this loop walks. A pid
            // that is no longer listed does nothing.
            return;
        }
    }
}

QString BackgroundJobsSectionState::detail(const BackgroundJob &job, const QLocale &locale)
{
    QStringList parts;
    if (const std::optional<QString> when = job.when())
        parts.append(*when);
    parts.append(QStringLiteral("since ") + locale.toString(job.started.toLocalTime().time(), QLocale::ShortFormat));
    return parts.join(QStringLiteral(" · "));
}

QString BackgroundJobsSectionState::stopTooltip(const BackgroundJob &job)
{
    return QStringLiteral("Turn off “") + job.title() + QStringLiteral("”");
}

void BackgroundJobsSectionState::updateWatch()
{
    const bool shows = m_store && (!m_store->jobs().isEmpty() || m_emptyText.has_value());
    const bool watch = m_onScreen && shows;
    if (watch == m_watching)
        return;
    // Recorded before the store is called: if starting or stopping makes the store emit
    // jobsChanged, the nested updateWatch finds the state already settled and returns.
    m_watching = watch;
    if (m_store) {
        if (watch)
            m_store->startWatching();
        else
            m_store->stopWatching();
    }
    emit watchingChanged();
}

} // namespace tarnbolt
