#pragma once

#include <QDateTime>
#include <QFuture>
#include <QFutureWatcher>
#include <QList>
#include <QObject>
#include <QString>
#include <QThreadPool>
#include <QUuid>

#include <chrono>
#include <memory>

namespace tarnbolt {

namespace platform {
class Clipboard;
struct ClipboardContent;
class Workspace;
struct WorkspaceWindowClass;
} // namespace platform

// The short history of copied texts: while the setting is on, the clipboard
// is looked at whenever it tells of new content (nothing runs meanwhile) and
// each new plain text becomes the newest clip.
// At most 30 clips of at most 20000 characters, never the same text twice,
// kept in "clipboard-history.json" in the data folder (private to the user)
// and dropped 7 days after they were copied, when the history is loaded.
//
// Copies that must not be remembered are left out: content marked concealed,
// transient or generated, content a password manager marks as a secret, and
// anything copied while a password manager is the active application. Such a
// copy never reaches the history, in memory or on disk.
//
// A history file that cannot be read is set aside under a copy name, never
// overwritten with less; when it cannot even be set aside, the store writes
// no file at all (it neither replaces nor deletes a history it has not read
// whole). The store lives on the main thread; it looks at the
// clipboard there (Qt runs the X11 transfers there), and judges what it read
// and writes its file on a worker thread of its own, one job after another,
// so that a large copy or a slow disk never holds up the panels.
//
// The file is read on a thread of its own as the store is made, so start-up
// never waits on it: the clips show once it is read. Copies recorded before
// then stay the newest and the file's clips follow them (the same text only
// once); nothing is written until the file has been read, so it is never
// replaced by the shorter history of the first moments. A clear made before
// then drops the file's clips too.
class ClipboardHistory : public QObject {
    Q_OBJECT
public:
    struct Clip {
        QUuid id;
        QString text;      // exactly as it was copied, untrimmed
        QDateTime copied;  // when the text last entered the history

        // An http or https address without any whitespace.
        bool isLink() const;
        friend bool operator==(const Clip &, const Clip &) = default;
    };

    static inline const QString settingKey = QStringLiteral("tarnbolt.clipboardHistory");
    static inline const QString fileName = QStringLiteral("clipboard-history.json");
    static constexpr int kLimit = 30;
    static constexpr int kMaxLength = 20000; // user-perceived characters
    static constexpr std::chrono::seconds kMaxAge{604800};

    // The type that keeps a write out of the history (the program's own
    // automated pastes put it beside their text).
    static QString transientType();
    // The type names that keep a copy out, whatever the copy holds.
    static const QStringList &skippedTypes();
    // The applications (by the identifiers of the application catalogue)
    // while whose window is active no copy is recorded: password managers.
    static const QStringList &skippedApps();
    // Whether the active window is a password manager's by what it tells
    // of itself: its WM_CLASS, or the program its process runs. This knows
    // one that names no process or was started without a desktop entry
    // (an AppImage, a program unpacked by hand).
    static bool isPasswordManagerWindow(const platform::WorkspaceWindowClass &window);

    struct Services {
        platform::Clipboard *clipboard = nullptr;   // the shared one by default
        platform::Workspace *workspace = nullptr;   // the shared one by default
        QString file;                               // the data folder's file by default
    };

    // Starts reading the history file; the clipboard's present content is
    // taken as seen.
    ClipboardHistory();
    explicit ClipboardHistory(Services services, QObject *parent = nullptr);
    ~ClipboardHistory() override;

    static ClipboardHistory &shared();
    static std::unique_ptr<ClipboardHistory> makeDefault();

    // The stored setting; a missing key, or one that is no Bool, is on.
    static bool isEnabled();

    // Starts watching the clipboard when the setting is on and it is not
    // watching yet (the content on the clipboard at that moment is taken as
    // seen); stops it and empties the history when the setting is off.
    void applySetting();
    bool isWatching() const { return bool(m_watch); }

    const QList<Clip> &clips() const { return m_clips; }
    // Empties the history and removes the file (nothing at all when it is
    // empty); a copy still being judged is dropped.
    void clear();
    // Records `text` as the newest clip and saves.
    void add(const QString &text);
    // Removes one clip and saves.
    void remove(const QUuid &id);
    // Writes the file from the clips, or removes it when there are none.
    void save();

    // The clipboard's change count last looked at; the clipboard section sets
    // it after its own write, so that the write is not taken for a copy.
    qint64 lastChangeCount() const { return m_lastChangeCount; }
    void setLastChangeCount(qint64 count) { m_lastChangeCount = count; }
    platform::Clipboard &clipboard() const { return *m_clipboard; }

    // One look at the clipboard; each change of the clipboard has it run on
    // the next turn of the event loop (after a writer of this program has
    // set the change count it made).
    void poll();
    // The history file has been read and its clips merged in.
    bool isLoaded() const { return m_loaded; }
    // No copy is being judged, no file write is pending and the file is read.
    bool isIdle() const { return m_inFlight == 0; }
    // Waits until the file is read and the writes handed to the worker so
    // far are on disk, and takes in what they had to say.
    void waitForWrites();

    // What one copy does to the history.
    struct Verdict {
        enum Kind { Skip, Clear, Record } kind = Skip;
        QString text; // for Record
    };
    // Judges a copy by what the clipboard held: content with a skipped type
    // or a password manager's secret hint, or copied in a password manager
    // (`inPasswordManager`), is skipped; an empty text clears the history; a
    // clipboard found empty is skipped (its owner quit between the copy and
    // the look: the history keeps what it had); a text that is only white
    // space or longer than the limit is skipped; any other text is
    // recorded. Any thread.
    static Verdict judge(const platform::ClipboardContent &content, bool inPasswordManager);

    // What reading the file gave: its clips, and whether the store may write
    // the file (false: it could not be read whole nor set aside).
    struct FileRead {
        QList<Clip> clips;
        bool writable = true;
    };

signals:
    void clipsChanged();
    // The history file has been read (`isLoaded`).
    void loaded();

private:
    void startLoad();
    // Takes in the file's clips once they are read (at once when
    // `waitForLoad`); only the first call does anything.
    void merge(bool waitForLoad);
    bool inPasswordManager() const;
    void setClips(QList<Clip> clips);
    void apply(const Verdict &verdict);
    void emptyClips();
    // Runs `work` on the worker, after every job handed over before it; what
    // it returns is then called on the main thread with the store.
    template <typename Work>
    void onWorker(Work work);

    platform::Clipboard *m_clipboard;
    platform::Workspace *m_workspace;
    QString m_file;
    QList<Clip> m_clips;
    QMetaObject::Connection m_watch;
    qint64 m_lastChangeCount = 0;
    // Jobs handed to the worker and not yet done (main thread's count).
    int m_inFlight = 0;
    // Bumped by clear(): a copy judged before it no longer applies.
    quint64 m_generation = 0;
    bool m_loaded = false;
    // A save asked for before the file was read; done once it is.
    bool m_saveAfterLoad = false;
    // The generation the file's reading started in.
    quint64 m_loadGeneration = 0;
    // The file was read whole (or there was none, or it was set aside): the
    // store may write it.
    bool m_fileWritable = true;
    QFuture<FileRead> m_load;
    QFutureWatcher<FileRead> m_loadWatcher;
    // Declared last: they are waited for before anything else goes.
    QThreadPool m_worker;
    QThreadPool m_loader;
};

// The texts a clipboard row shows.
namespace ClipText {
// The first line of the text that is not empty, spaces and tabs trimmed;
// the whole text when it has no such line.
QString preview(const QString &text);
// What a screen reader calls the clip among the others: the preview's first
// six words, at most 40 characters, "…" where it was cut; an empty preview
// (a clip of blank lines or spaces) is "blank text".
QString firstWords(const QString &text);
// How long ago: "now" under a minute (also for a time still to come), then
// whole minutes ("5m"), hours ("2h") or days ("3d").
QString age(const QDateTime &copied, const QDateTime &now);
} // namespace ClipText

} // namespace tarnbolt
