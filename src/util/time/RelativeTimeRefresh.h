#pragma once

#include <QObject>
#include <QSet>
#include <QTimer>

#include <chrono>
#include <functional>

namespace tarnbolt {

// Keeps a shown relative time ("Edited 16 seconds ago", "in 5 minutes")
// true: while shown, `refresh` runs every few seconds, so that the text is
// reckoned afresh; while hidden nothing runs.
class RelativeTimeRefresh : public QObject {
public:
    static constexpr std::chrono::seconds kInterval{5};

    explicit RelativeTimeRefresh(std::function<void()> refresh, QObject *parent = nullptr)
        : QObject(parent)
        , m_refresh(std::move(refresh))
    {
        m_timer.setInterval(kInterval);
        m_timer.setTimerType(Qt::CoarseTimer);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            if (m_refresh)
                m_refresh();
        });
    }

    void setShown(bool shown)
    {
        if (shown && !m_timer.isActive())
            m_timer.start();
        else if (!shown)
            m_timer.stop();
    }
    bool isShown() const { return m_timer.isActive(); }

    // For times shown by views (a section may show in more than one): `view`
    // shows the times, or no longer does; the refresh runs while at least
    // one view shows them. A view destroyed while it showed them counts as
    // hidden.
    void setShownIn(QObject *view, bool shown)
    {
        if (!view)
            return;
        if (shown && !m_views.contains(view)) {
            m_views.insert(view);
            connect(view, &QObject::destroyed, this, [this, view] {
                m_views.remove(view);
                setShown(!m_views.isEmpty());
            });
        } else if (!shown && m_views.remove(view)) {
            disconnect(view, &QObject::destroyed, this, nullptr);
        }
        setShown(!m_views.isEmpty());
    }

private:
    std::function<void()> m_refresh;
    QTimer m_timer;
    QSet<QObject *> m_views;
};

} // namespace tarnbolt
