#pragma once

#include <QDeadlineTimer>
#include <QHash>
#include <QObject>
#include <QPair>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace tarnbolt::platform {

// A program on the desktop, as far as it is known (0: not known): a window
// it made, which tells its connection to the display, and its process.
// A request is the program's when it comes over that connection or from
// that process: a browser asks through a hidden window of its own, and a
// program in a container tells a process number of its own.
struct ClipboardProgram {
    quint64 window = 0;
    qint64 processId = 0;

    bool operator==(const ClipboardProgram &) const = default;
};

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
// list of its types. Main thread only.
class ClipboardRequests : public QObject {
    Q_OBJECT
public:
    ~ClipboardRequests() override = default;

    // Whether requests can be seen at all (on X11, through the display
    // connection of the application). Without that nothing is counted and
    // nothing refused.
    virtual bool watching() const = 0;

    // How many requests of `program` were answered with the content since
    // the program started; with nothing known of it, those of every program.
    virtual quint64 taken(const ClipboardProgram &program) const;
    // Refuses the requests of `program` (every program's when nothing is
    // known of it) for `duration`, or until `allow` or new content on the
    // clipboard (a copy the user makes next is never refused): they are
    // answered without content, so such a paste puts nothing in.
    void refuse(const ClipboardProgram &program, std::chrono::milliseconds duration);
    // Ends a refusal.
    void allow();
    // Whether a request made through `window` by `processId` would be refused now.
    bool refusing(const ClipboardProgram &requester) const;

    static ClipboardRequests &shared();
    static std::unique_ptr<ClipboardRequests> makeDefault();

protected:
    // One request for the content, made through the window `requester.window`
    // by `requester.processId` (0: not known): counts it when it is answered
    // and answers whether it is (false: refused).
    bool admit(const ClipboardProgram &requester);
    // What tells the connection to the display that made `window`; the
    // window itself where windows tell nothing more.
    virtual quint64 clientOf(quint64 window) const { return window; }

private:
    // Whether a request made through `requester` is `program`'s.
    bool isOf(const ClipboardProgram &requester, const ClipboardProgram &program) const;

    QHash<QPair<quint64, qint64>, quint64> m_taken; // (client, process): requests answered
    std::optional<ClipboardProgram> m_refused;
    QDeadlineTimer m_refusedUntil;
};

// For tests: `request` plays a request of another program, as the program
// that handles a paste makes it; `onLook` runs each time the count is read,
// for a program that handles the paste only after a while.
class FakeClipboardRequests final : public ClipboardRequests {
    Q_OBJECT
public:
    bool watching() const override { return watches; }
    quint64 taken(const ClipboardProgram &program) const override;

    // Answers whether the content is handed over (false: refused).
    bool request(const ClipboardProgram &requester) { return admit(requester); }

    bool watches = true;
    std::function<void()> onLook;
};

} // namespace tarnbolt::platform
