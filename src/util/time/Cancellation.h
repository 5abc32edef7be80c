#pragma once

#include <QObject>

#include <memory>

namespace tarnbolt::platform {

// Shared state of one cancellation: a flag and a signal. Lives on the main thread.
class CancellationState final : public QObject {
    Q_OBJECT
public:
    bool isCancelled() const { return m_cancelled; }
    void cancel();

Q_SIGNALS:
    void cancelled();

private:
    bool m_cancelled = false;
};

// What a coroutine checks to learn that its caller gave up. A default token
// is never cancelled. Tokens are cheap to copy; all copies see one state.
class CancellationToken {
public:
    CancellationToken() = default;

    bool isCancelled() const { return m_state && m_state->isCancelled(); }
    bool canBeCancelled() const { return m_state != nullptr; }
    // The object whose `cancelled` signal fires once; null for a default token.
    CancellationState *state() const { return m_state.get(); }

private:
    friend class CancellationSource;
    explicit CancellationToken(std::shared_ptr<CancellationState> state)
        : m_state(std::move(state))
    {
    }
    std::shared_ptr<CancellationState> m_state;
};

// Hands out tokens and cancels them all at once.
class CancellationSource {
public:
    CancellationSource()
        : m_state(std::make_shared<CancellationState>())
    {
    }

    CancellationToken token() const { return CancellationToken(m_state); }
    void cancel() { m_state->cancel(); }
    bool isCancelled() const { return m_state->isCancelled(); }

private:
    std::shared_ptr<CancellationState> m_state;
};

} // namespace tarnbolt::platform
