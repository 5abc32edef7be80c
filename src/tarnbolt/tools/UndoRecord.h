#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace tarnbolt {

// Which request made a change: a number given to each request the session
// starts, from 1; 0 is no request (what the model shows before the first).
using RequestId = quint64;

// Puts back a set of files a step kept aside (replaced or deleted files held
// until the request is undone). Made by the step that kept them; the undo
// holds it (shared) while it runs, so the object lives as long as its
// `restore` does.
class KeptAsideRestore {
public:
    virtual ~KeptAsideRestore() = default;
    // What the restore puts back, for the user ("3 files replaced by cp").
    virtual QString description() const = 0;
    // Puts the files back; the failure's text, or none when every file is
    // back. Called on the main thread; blocking work goes off it.
    virtual QCoro::Task<std::optional<QString>> restore() = 0;
};

// A restore from a blocking function, run on a worker thread.
std::shared_ptr<KeptAsideRestore> keptAsideRestore(QString description,
                                                   std::function<std::optional<QString>()> restore);

// A real path a step made, with the state its step left it in
// (`platform::ContainedLayer::stateOf`; empty: not recorded). An undo may
// take it away unasked only while it is still in that state: a change made
// after it (the user's own work) is theirs.
struct MadePath {
    MadePath(QString path, QString state = {}) // NOLINT: a path alone is a path whose state was not recorded
        : path(std::move(path))
        , state(std::move(state))
    {
    }
    QString path;
    QString state;
    bool operator==(const MadePath &) const = default;
};

// One way back from a change: a shell line, or a restore of files kept aside.
struct UndoEntry {
    QString shellLine;                          // when no restore
    std::shared_ptr<KeptAsideRestore> restore;  // when set, the entry restores kept-aside files
    // A shell line's step ran contained and its writes were applied at once:
    // the real paths it made, which an undo may take away without asking
    // while they are as the step left them.
    QList<MadePath> made;

    bool isShell() const { return !restore; }
    // What the user is shown: the shell line, or the restore's description.
    QString text() const { return restore ? restore->description() : shellLine; }
};

// The undo of one request: every change it made that can be taken back, in
// the order they were made, whichever step made them (the agent's shell
// lines, a picture step's moves, a contained command's kept-aside files).
// The undo runs them latest first.
class UndoRecord {
public:
    explicit UndoRecord(RequestId request)
        : m_request(request)
    {
    }

    RequestId request() const { return m_request; }
    // What the record undoes, for the user ("Sorting pictures").
    std::optional<QString> description;
    // The user's words for the request ("sort my pictures").
    QString requestText;
    // The request was started by a gesture (its undo never deletes either).
    bool fromGesture = false;
    // Every entry was undone (the record is empty because of that).
    bool undone = false;

    void addShell(const QString &line, const QList<MadePath> &made = {}) { m_entries.append(UndoEntry{line, nullptr, made}); }
    void addRestore(std::shared_ptr<KeptAsideRestore> restore)
    {
        m_entries.append(UndoEntry{QString(), std::move(restore), {}});
    }
    // Replaces the shell lines (the restores stay, after them).
    void setShellLines(const QStringList &inRunOrder);

    bool isEmpty() const { return m_entries.isEmpty(); }
    // The entries, latest first: the order the undo runs them.
    QList<UndoEntry> latestFirst() const;
    // Forgets the `count` latest entries (they were undone).
    void dropLatest(qsizetype count);
    // The shell texts of the entries, latest first.
    QStringList textsLatestFirst() const;

private:
    RequestId m_request;
    QList<UndoEntry> m_entries; // in the order made
};

// Every path the entries' steps made (`UndoEntry::made`): what undoing them
// may take away without asking.
QList<MadePath> madeBy(const QList<UndoEntry> &entries);

// The undo records of the session's latest requests: a record made for a
// newer request pushes out the oldest beyond `kKept`.
class UndoRecords {
public:
    static constexpr std::size_t kKept = 10;

    // The request's record, made when it has none yet.
    std::shared_ptr<UndoRecord> recordFor(RequestId request);
    // The request's record, or null when it has none (or it was pushed out).
    std::shared_ptr<UndoRecord> find(RequestId request) const;
    std::size_t size() const { return m_records.size(); }
    // The kept records, the newest first.
    QList<std::shared_ptr<UndoRecord>> newestFirst() const;

private:
    std::deque<std::shared_ptr<UndoRecord>> m_records; // oldest first
};

} // namespace tarnbolt
