#pragma once

#include <QDeadlineTimer>
#include <QHash>
#include <QObject>

#include <chrono>
#include <functional>
#include <memory>

namespace tarnbolt::platform {

// The requests other programs make for the clipboard's content while this
// program holds the clipboard. On X11 a program that pastes asks the owner of
// the CLIPBOARD selection for the content when it handles the paste key,
// which a busy program does a good while after the key was typed. The
// program's own pastes put a value on the clipboard and must not put the
// user's content back before the target program has taken the value; and a
// paste that program handles only after the content was put back must not
// get the user's content either.
//
// A request counts when it asks for the content itself, not merely for the
// list of its types. Requests are told by the process of the program that
// made them; one whose process cannot be learnt counts for every process.
// Main thread only.
class ClipboardRequests : public QObject {
    Q_OBJECT
public:
    ~ClipboardRequests() override = default;

    // Whether requests can be seen at all (on X11, through the display
    // connection of the application). Without that nothing is counted and
    // nothing refused.
    virtual bool watching() const = 0;

    // How many requests of `processId` were answered with the content since
    // the program started; with 0, those of every program.
    virtual quint64 taken(qint64 processId) const;
    // Refuses the requests of `processId` (and those whose process is not
    // known; every program's with 0) for `duration`, or until `allow`: they
    // are answered without content, so such a paste puts nothing in.
    void refuse(qint64 processId, std::chrono::milliseconds duration);
    // Ends a refusal.
    void allow();
    // Whether a request of `processId` would be refused now.
    bool refusing(qint64 processId) const;

    static ClipboardRequests &shared();
    static std::unique_ptr<ClipboardRequests> makeDefault();

protected:
    // One request for the content, from `processId` (0: not known): counts
    // it when it is answered and answers whether it is (false: refused).
    bool admit(qint64 processId);

private:
    QHash<qint64, quint64> m_taken;
    qint64 m_refused = -1; // the process refused; -1 for none
    QDeadlineTimer m_refusedUntil;
};

// For tests: `request` plays a request of another program, as the program
// that handles a paste makes it; `onLook` runs each time the count is read,
// for a program that handles the paste only after a while.
class FakeClipboardRequests final : public ClipboardRequests {
    Q_OBJECT
public:
    bool watching() const override { return watches; }
    quint64 taken(qint64 processId) const override;

    // Answers whether the content is handed over (false: refused).
    bool request(qint64 processId) { return admit(processId); }

    bool watches = true;
    std::function<void()> onLook;
};

} // namespace tarnbolt::platform
