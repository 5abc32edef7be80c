/*
 * Passes streamed text to a sink through a single-shot timer. A text that comes while the timer is
 * idle goes out at once and starts it; later ones overwrite one pending slot, emptied on timeout
 * or by a flush.
 */
#include "tarnbolt/backend/TextBatcher.h"

#include <QTimer>

#include <utility>

namespace tarnbolt {

struct TextBatcher::Shared {
    AgentAPI::TextHandler sink;
    QTimer frame;
    QString pending;
    bool hasPending = false;

    void take(const QString &text)
    {
        if (frame.isActive()) {
            pending = text; // shared, not copied: the newest wins
            hasPending = true;
            return;
        }
        frame.start();
        sink(text);
    }

    void frameOver()
    {
        if (!hasPending)
            return;
        // Restarted before delivery, so the next text waits a full interval: with 16 ms, texts at
        // 0, 5 and 10 ms go out at 0 and 16 (the last one).
        frame.start();
        deliverPending();
    }

    void deliverPending()
    {
        hasPending = false;
        const QString text = std::exchange(pending, QString());
        sink(text);
    }
};

TextBatcher::TextBatcher(AgentAPI::TextHandler sink, std::chrono::milliseconds interval)
    : m_shared(std::make_shared<Shared>())
{
    m_shared->sink = std::move(sink);
    m_shared->frame.setSingleShot(true);
    m_shared->frame.setInterval(interval);
    // A raw pointer, since a shared one held by its own timer would keep the state alive forever.
    Shared *shared = m_shared.get();
    QObject::connect(&m_shared->frame, &QTimer::timeout, [shared] { shared->frameOver(); });
}

TextBatcher::~TextBatcher()
{
    m_shared->frame.stop();
}

AgentAPI::TextHandler TextBatcher::handler() const
{
    return [weak = std::weak_ptr<Shared>(m_shared)](const QString &text) {
        if (const std::shared_ptr<Shared> shared = weak.lock())
            shared->take(text);
    };
}

void TextBatcher::flush()
{
    if (m_shared->hasPending)
        m_shared->deliverPending();
}

bool TextBatcher::hasPending() const
{
    return m_shared->hasPending;
}

} // namespace tarnbolt
