#pragma once

#include <QObject>
#include <QString>

#include <chrono>
#include <memory>

#include <sys/types.h>
#include <unistd.h>

class QLocalServer;

namespace tarnbolt::platform {

// Keeps one running program per user. A second launch hands a "reopen"
// request to the running one and steps aside; of launches made at the same
// moment exactly one runs.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    ~SingleInstance() override = default;

    // Tries to become the running instance. Answers false when another
    // instance already runs; that one has then been asked to reopen.
    virtual bool claim() = 0;

Q_SIGNALS:
    // A later launch asked this, the running instance, to reopen.
    void reopenRequested();
};

// The Linux implementation: a local socket in a folder private to the user:
// the runtime folder ($XDG_RUNTIME_DIR), or without a usable one
// "<temp folder>/tarnbolt-<uid>", made with mode 0700. Nothing found there is
// trusted unless it is the user's own: the folder must be a real folder (no
// symbolic link) owned by the user that no one else may enter or write in, the
// socket must be a socket owned by the user, and the program that answers on
// it must run as the user (its credentials are asked of the kernel); a
// request to reopen is likewise heard only from the user's own programs.
// When the folder cannot be trusted the program runs without the socket
// rather than step aside for someone else's.
//
// Who runs is decided by an exclusive lock (flock) on "tarnbolt.lock" in the
// same folder, held for the instance's whole life (the kernel lets it go
// when the process ends, however it ends; programs the instance starts do
// not inherit it). A launch that gets the lock is the instance: it replaces a
// socket left behind and listens. A launch that does not get it waits for
// the holder's socket and asks it to reopen; while the holder is still
// starting (or quitting) it tries again every 50 ms, taking the lock should
// it come free, and after `patience` without either it steps aside anyway:
// the lock says an instance runs.
//
// Launches that do not share the runtime folder (one from cron or over ssh,
// where XDG_RUNTIME_DIR differs or is missing) do not see each other's
// socket or lock there; a second lock (flock on "instance.lock" in the data
// folder, `dataLock`) keeps them from running on one data folder. The
// launch that holds the lock beside the socket takes it too; while another
// process holds it (an instance started elsewhere, or one still quitting)
// it tries again every 50 ms, and after `patience` steps aside without
// listening: it cannot ask that instance to reopen. Without a usable data
// folder the program runs on the first lock alone.
class LocalSocketSingleInstance final : public SingleInstance {
    Q_OBJECT
public:
    // `name` is the socket's path; `owner` the user id everything there must
    // belong to (the process's own; another only in tests); `dataLock` the
    // lock file in the data folder (none when empty).
    explicit LocalSocketSingleInstance(QString name = defaultName(), uid_t owner = ::getuid(),
                                       std::chrono::milliseconds patience = std::chrono::seconds(8),
                                       QString dataLock = {});
    ~LocalSocketSingleInstance() override;

    bool claim() override;

    static QString defaultName();
    // "instance.lock" in the data folder (AppPaths::dataDir()).
    static QString defaultDataLock();
    // The folder used without a runtime folder. TMPDIR moves the temp folder.
    static QString fallbackFolder();
    // Whether `folder` is a folder, not a symbolic link, owned by `owner`,
    // with no access for group or others.
    static bool isPrivateFolder(const QString &folder, uid_t owner);

private:
    enum class Lock { taken, held, untrusted };
    // Takes the lock beside the socket unless another process holds it.
    Lock takeLock();
    // Takes the lock in the data folder unless another process holds it
    // (`untrusted` when there is none to take).
    Lock takeDataLock();
    // Whether the socket file is a socket of the owner's.
    bool trustsSocketFile() const;
    // Asks the owner's program answering at the socket to reopen; false when
    // no such program answers.
    bool askToReopen();
    bool listen();

    QString m_name;
    uid_t m_owner;
    std::chrono::milliseconds m_patience;
    int m_lock = -1;
    QString m_dataLockPath;
    int m_dataLock = -1;
    std::unique_ptr<QLocalServer> m_server;
};

// The fake: answers what the test says and reopens on request.
class FakeSingleInstance final : public SingleInstance {
    Q_OBJECT
public:
    explicit FakeSingleInstance(bool first = true)
        : m_first(first)
    {
    }
    bool claim() override { return m_first; }
    void simulateSecondLaunch() { Q_EMIT reopenRequested(); }

private:
    bool m_first;
};

} // namespace tarnbolt::platform
