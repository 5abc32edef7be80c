#pragma once

#include <QObject>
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

private:
    std::function<void()> m_refresh;
    QTimer m_timer;
};

} // namespace tarnbolt
