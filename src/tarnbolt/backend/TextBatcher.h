#pragma once

// Hands the streamed text of an answer on to a view at most once a frame.
// An answer may stream hundreds of text events a second, each carrying the
// whole text so far; showing every one would lay out the growing text again
// and again. The first text goes on at once; what arrives within the next
// frame waits, and only the newest of it goes on when the frame is over.
//
//   TextBatcher shown([view](const QString &text) { view->setText(text); });
//   AgentAPI::start(token, prompt, context, false, shown.handler());
//   ...
//   shown.flush(); // before the final answer replaces the text
//
// Main thread only (where the transport calls text handlers).

#include "tarnbolt/backend/AgentReaders.h"

#include <chrono>
#include <memory>

namespace tarnbolt {

class TextBatcher {
public:
    static constexpr std::chrono::milliseconds frameInterval{16};

    explicit TextBatcher(AgentAPI::TextHandler sink, std::chrono::milliseconds interval = frameInterval);
    // Drops a text still waiting; the handlers stay safe to call and do nothing.
    ~TextBatcher();
    TextBatcher(const TextBatcher &) = delete;
    TextBatcher &operator=(const TextBatcher &) = delete;

    // The handler to give the transport.
    AgentAPI::TextHandler handler() const;

    // Hands on the text still waiting, now.
    void flush();
    bool hasPending() const;

    struct Shared;

private:
    std::shared_ptr<Shared> m_shared;
};

} // namespace tarnbolt
