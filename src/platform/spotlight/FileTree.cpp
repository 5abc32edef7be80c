/*
 * Walks and lists folders with plain POSIX calls, keeping names in the file system's own bytes
 * until a QString is asked for. Both walks rest on readFolder, which reads all names of one folder
 * into a Frame, and on SeenFolders, which turns away a folder met before. The simple walk keeps
 * its Frames on one stack. The parallel walk gives each thread a stack of Shares, which are ranges
 * of a folder's items, and moves ranges between threads through a pending list under a mutex. The
 * visitor sees an item before its folder is opened, so its Step decides whether that folder is
 * read.
 */
#include "platform/spotlight/FileTree.h"

#include <QDir>
#include <QFile>
#include <QThread>
#include <QTimeZone>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <utility>
#include <vector>

namespace tarnbolt::platform::FileTree {

namespace {

QDateTime fromTimestamp(const struct statx_timestamp &stamp)
{
    // Digits below a millisecond are dropped. The nanoseconds count forward even before 1970, so
    // -1 s with 500000000 ns gives -1000 + 500 = -500 ms.
    return QDateTime::fromMSecsSinceEpoch(stamp.tv_sec * 1000 + stamp.tv_nsec / 1000000, QTimeZone::utc());
}

Kind kindOfMode(unsigned mode)
{
    if (S_ISDIR(mode))
        return Kind::directory;
    if (S_ISREG(mode))
        return Kind::regular;
    if (S_ISLNK(mode))
        return Kind::symlink;
    return Kind::other;
}

struct Child {
    // Where the name starts in Frame::names. An offset stays right when that buffer grows and
    // moves, which a pointer would not. The names "ab" and "c.txt" are stored as "abc.txt", with
    // offset 0, length 2 and offset 2, length 5.
    qsizetype offset;
    qsizetype length;
    Kind kind;
    std::int64_t changed = 0; // folders, when ordered: last change, in nanoseconds
};

// One folder being walked: the names it holds, read at once so that only one
// folder is open at a time however deep the walk goes.
struct Frame {
    Frame() = default;
    // The source is left with -1, so its destructor does not close the descriptor that the new
    // frame now owns. The walk's vector of frames relies on this when it grows.
    Frame(Frame &&other) noexcept
        : path(std::move(other.path))
        , names(std::move(other.names))
        , children(std::move(other.children))
        , next(other.next)
        , depth(other.depth)
        , fd(std::exchange(other.fd, -1))
    {
    }
    Frame &operator=(Frame &&) = delete;
    ~Frame()
    {
        if (fd >= 0)
            ::close(fd);
    }

    QByteArray path;
    QByteArray names;
    std::vector<Child> children;
    // Counts only in the simple walk. The parallel walk counts in Share::next, since several
    // threads may work on ranges of the same folder.
    std::size_t next = 0;
    int depth = 1;
    int fd = -1; // the folder itself, kept open while its items are visited (see kKeptFolders)
};

// How many folders of the walk's current branch stay open, so that their
// items are opened relative to them instead of through the whole path.
constexpr std::size_t kKeptFolders = 48;

using FolderId = std::pair<dev_t, ino_t>;

// The folders a walk has entered, so that none is entered twice.
class SeenFolders {
public:
    explicit SeenFolders(bool locked)
        : m_locked(locked)
    {
    }

    // An inode number is unique only within its device, so both make up the key. Lookup and
    // insertion are one step under the lock: of two threads that reach the same folder, only one
    // gets true.
    bool firstVisit(const FolderId &id)
    {
        if (!m_locked)
            return m_seen.insert(id).second;
        const std::lock_guard guard(m_lock);
        return m_seen.insert(id).second;
    }

private:
    bool m_locked;
    std::mutex m_lock;
    std::set<FolderId> m_seen;
};

std::int64_t changedOf(const struct stat &info)
{
    return static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
}

// Reads the folder at `path` (or `name` inside the open folder `parentFd`,
// when that is not -1) into `frame`; keeps it open in `frame.fd` when `keep`.
// With `orderFolders`, the files come first (as read), then the folders,
// most recently changed first.
bool readFolder(const QByteArray &path, int parentFd, const char *name, bool followLink, bool keep,
                bool orderFolders, const WalkOptions &options, SeenFolders &seen, Frame &frame)
{
    // The entry may have changed since its name was read: O_DIRECTORY makes the open fail if it is
    // no longer a folder, and O_NOFOLLOW if it has become a link. O_CLOEXEC keeps the descriptor
    // out of programs started meanwhile.
    int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK;
    if (!followLink)
        flags |= O_NOFOLLOW;
    // Relative to the parent's descriptor the kernel resolves a single name, so neither the length
    // of the whole path nor a renamed folder higher up matters. Without a descriptor the whole
    // path is used.
    const int fd = parentFd >= 0 ? ::openat(parentFd, name, flags) : ::open(path.constData(), flags);
    if (fd < 0)
        return false;
    struct stat folder {};
    // The identity is taken from the open descriptor, so it belongs to the very folder that is
    // read below, whatever happens to the path in between.
    if (::fstat(fd, &folder) != 0 || !seen.firstVisit(FolderId(folder.st_dev, folder.st_ino))) {
        ::close(fd);
        return false;
    }
    if (keep) {
        // fdopendir takes over `fd` and closedir closes it, so the frame needs a duplicate of its
        // own. If the duplication fails, the frame holds -1 and its items are opened by their
        // whole path.
        frame.fd = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    }
    DIR *dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return false;
    }
    bool hasFolders = false;
    while (const dirent *item = ::readdir(dir)) {
        const char *itemName = item->d_name;
        // Matches exactly "." and "..", so names such as "..." or ".x" go on to the next test.
        if (itemName[0] == '.' && (itemName[1] == '\0' || (itemName[1] == '.' && itemName[2] == '\0')))
            continue;
        if (options.skipHidden && itemName[0] == '.')
            continue;
        Kind kind;
        std::int64_t changed = 0;
        // The directory entry usually tells the kind without another system call. Some file
        // systems answer DT_UNKNOWN, which costs a stat; an item that has vanished by then is left
        // out.
        switch (item->d_type) {
        case DT_DIR: kind = Kind::directory; break;
        case DT_REG: kind = Kind::regular; break;
        case DT_LNK: kind = Kind::symlink; break;
        case DT_UNKNOWN: {
            struct stat info {};
            if (::fstatat(::dirfd(dir), itemName, &info, AT_SYMLINK_NOFOLLOW) != 0)
                continue;
            kind = kindOfMode(info.st_mode);
            changed = changedOf(info);
            break;
        }
        default: kind = Kind::other; break;
        }
        // Zero means that the time has not been read yet. If this stat fails it stays zero, and
        // the folder sorts behind those with a later time.
        if (kind == Kind::directory && orderFolders && changed == 0) {
            struct stat info {};
            if (::fstatat(::dirfd(dir), itemName, &info, AT_SYMLINK_NOFOLLOW) == 0)
                changed = changedOf(info);
        }
        hasFolders = hasFolders || kind == Kind::directory;
        const qsizetype length = static_cast<qsizetype>(std::strlen(itemName));
        // The offset is the size of `names` before this name goes in, so the child must be
        // recorded before the append.
        frame.children.push_back(Child{frame.names.size(), length, kind, changed});
        frame.names.append(itemName, length);
    }
    ::closedir(dir);
    if (orderFolders && hasFolders) {
        // Both steps are stable, so ties keep the order in which they were read. For example
        // a.txt, X (changed 5), b.txt, Y (changed 9) becomes a.txt, b.txt, Y, X.
        const auto folders = std::stable_partition(frame.children.begin(), frame.children.end(),
                                                   [](const Child &child) { return child.kind != Kind::directory; });
        std::stable_sort(folders, frame.children.end(),
                         [](const Child &a, const Child &b) { return a.changed > b.changed; });
    }
    frame.path = path;
    return true;
}

// Builds the path in a buffer that the caller uses again for each item. A frame may share the
// buffer's data after readFolder, but QByteArray detaches on writing, so the frame's own path is
// unchanged. The root "/" already ends with a separator, so "etc" gives "/etc" and not "//etc".
void appendChildPath(QByteArray &path, const QByteArray &folder, QByteArrayView name)
{
    path.truncate(0);
    path.append(folder);
    if (!path.endsWith('/'))
        path.append('/');
    path.append(name.data(), name.size());
}

// ---------------------------------------------------------------------------
// The walk on several threads

// At most this many folders are held open at once by a walk on several
// threads (each thread holds one file open besides).
constexpr int kOpenFolderLimit = 240;

// The items of one folder, shared by the threads that visit parts of them;
// the folder stays open until the last part is done.
struct SharedFolder {
    explicit SharedFolder(std::atomic<int> &openFolders)
        : openFolders(openFolders)
    {
    }
    SharedFolder(const SharedFolder &) = delete;
    SharedFolder &operator=(const SharedFolder &) = delete;
    // Runs on whichever thread drops the last Share of this folder. The descriptor itself is
    // closed just after, when `frame` is destroyed. Relaxed order is enough because the counter
    // only steers how many folders are kept and guards no other data.
    ~SharedFolder()
    {
        if (frame.fd >= 0)
            openFolders.fetch_sub(1, std::memory_order_relaxed);
    }

    Frame frame;
    std::atomic<int> &openFolders;
};

// A run of items of one folder for one thread to visit.
struct Share {
    std::shared_ptr<SharedFolder> folder;
    // The share covers the children from `next` up to, but not including, `end`. Giving items away
    // lowers `end`, so no item is in two shares.
    std::size_t next = 0;
    std::size_t end = 0;

    std::size_t remaining() const { return end - next; }
};

// start() must succeed before any thread calls work(), and exactly `threads` threads must call it,
// because the end of the walk is recognised by counting the idle ones. The options and the visitor
// are held by reference and must outlive the walker.
class ParallelWalker {
public:
    ParallelWalker(const WalkOptions &options, int threads,
                   const std::function<Step(const Entry &, int worker)> &visit)
        : m_options(options)
        , m_threads(threads)
        , m_visit(visit)
        , m_seen(true)
    {
    }

    bool start(const QString &root)
    {
        auto folder = std::make_shared<SharedFolder>(m_openFolders);
        if (!readFolder(encodedRoot(root), -1, nullptr, true, true, true, m_options, m_seen, folder->frame))
            return false;
        if (folder->frame.fd >= 0)
            m_openFolders.fetch_add(1, std::memory_order_relaxed);
        folder->frame.depth = 1;
        const std::size_t count = folder->frame.children.size();
        // No lock is needed as no other thread runs yet. With an empty root nothing is pending,
        // and the last thread to look for work ends the walk.
        if (count > 0)
            m_pending.push_back(Share{std::move(folder), 0, count});
        return true;
    }

    void work(int worker)
    {
        std::vector<Share> stack;
        QByteArray path;
        while (!m_stopped.load(std::memory_order_relaxed)) {
            if (stack.empty() && !takeShare(stack))
                return;
            if (stack.back().remaining() == 0) {
                stack.pop_back();
                continue;
            }
            // Read without the lock to keep the usual step cheap. A stale value only delays a
            // handover or causes a needless call, since share() checks again under the lock. The
            // top share keeps at least one item, so the code below still has one to visit.
            if (m_waiting.load(std::memory_order_relaxed) > 0)
                share(stack);
            Share &current = stack.back();
            // The share stays on the stack, and holds the folder, for this whole step.
            const Frame &frame = current.folder->frame;
            const Child child = frame.children[current.next++];
            const QByteArrayView name(frame.names.constData() + child.offset, child.length);
            appendChildPath(path, frame.path, name);
            // The name is passed as the tail of `path`, so both views point into this thread's own
            // buffer.
            const Step step = m_visit(
                Entry{QByteArrayView(path), QByteArrayView(path).last(name.size()), child.kind, frame.depth, frame.fd},
                worker);
            if (step == Step::stop) {
                stopAll();
                return;
            }
            if (step != Step::descend || child.kind != Kind::directory)
                continue;
            if (m_options.skipPackageContents && isPackage(name))
                continue;
            auto inner = std::make_shared<SharedFolder>(m_openFolders);
            // Above the limit the folder is still read, but it is closed afterwards and its items
            // are opened by their whole path.
            const bool keep = m_openFolders.load(std::memory_order_relaxed) < kOpenFolderLimit;
            // The stored names run together without a terminator, and openat needs one, hence the
            // copy.
            const QByteArray childName(name.data(), name.size());
            if (!readFolder(path, frame.fd, childName.constData(), false, keep, true, m_options, m_seen,
                            inner->frame))
                continue;
            if (inner->frame.fd >= 0)
                m_openFolders.fetch_add(1, std::memory_order_relaxed);
            inner->frame.depth = frame.depth + 1;
            const std::size_t count = inner->frame.children.size();
            // The new folder goes on top, so this thread goes down into it next. The push may move
            // the stack's elements, so `current` must not be used after it.
            if (count > 0)
                stack.push_back(Share{std::move(inner), 0, count});
        }
    }

private:
    // Waits for a share of another thread's work; false when the walk is over.
    bool takeShare(std::vector<Share> &stack)
    {
        std::unique_lock guard(m_lock);
        for (;;) {
            // Tested again after every wake-up, so a spurious one, or a share that another thread
            // took first, just leads back to waiting.
            if (m_finished || m_stopped.load(std::memory_order_relaxed))
                return false;
            if (!m_pending.empty()) {
                stack.push_back(std::move(m_pending.back()));
                m_pending.pop_back();
                return true;
            }
            // Only a thread at work can add a share. With 4 threads, 3 idle and nothing pending,
            // this one is the last and no more work can appear. A walk on one thread ends here
            // without ever waiting.
            if (m_idle + 1 == m_threads) {
                m_finished = true; // every other thread waits too: nothing is left
                m_wake.notify_all();
                return false;
            }
            ++m_idle;
            m_waiting.store(m_idle, std::memory_order_relaxed);
            m_wake.wait(guard);
            --m_idle;
            m_waiting.store(m_idle, std::memory_order_relaxed);
        }
    }

    // Hands a thread that waits half of the items left in the folder nearest
    // the root that has two or more left (the part farthest from the one being
    // visited), or a whole folder of one item below the current one.
    void share(std::vector<Share> &stack)
    {
        const std::lock_guard guard(m_lock);
        // The unlocked look at m_waiting may be out of date. A share still pending also means that
        // an earlier handover has not been picked up, so no second one is added.
        if (m_idle == 0 || !m_pending.empty())
            return;
        for (std::size_t i = 0; i < stack.size(); ++i) {
            Share &from = stack[i];
            const std::size_t remaining = from.remaining();
            const bool whole = remaining == 1 && i + 1 < stack.size();
            if (remaining < 2 && !whole)
                continue;
            // With next 3 and end 10, 7 items remain and 3 are given: the other thread gets 7 to
            // 9, this one keeps 3 to 6. Taking from the end leaves `next` alone.
            const std::size_t given = whole ? 1 : remaining / 2;
            m_pending.push_back(Share{from.folder, from.end - given, from.end});
            from.end -= given;
            m_wake.notify_one();
            return;
        }
    }

    void stopAll()
    {
        // The flag is set under the lock so that a thread which has just tested it in takeShare()
        // cannot start to wait after the notification has gone out.
        const std::lock_guard guard(m_lock);
        m_stopped = true;
        m_wake.notify_all();
    }

    const WalkOptions &m_options;
    const int m_threads;
    const std::function<Step(const Entry &, int worker)> &m_visit;
    SeenFolders m_seen;
    std::atomic<int> m_openFolders{0};

    std::mutex m_lock;
    std::condition_variable m_wake;
    std::vector<Share> m_pending; // handed over, not yet taken
    int m_idle = 0;
    bool m_finished = false;
    std::atomic<int> m_waiting{0}; // m_idle, read without the lock
    std::atomic<bool> m_stopped{false};
};

} // namespace

std::optional<Attributes> attributes(const QByteArray &encodedPath)
{
    struct statx info {};
    // statx is used because stat does not report a birth time. The returned mask tells which
    // fields the file system filled in, so each is tested before it is read.
    if (::statx(AT_FDCWD, encodedPath.constData(), AT_SYMLINK_NOFOLLOW,
                STATX_TYPE | STATX_SIZE | STATX_MTIME | STATX_BTIME, &info)
        != 0)
        return std::nullopt;
    Attributes result;
    result.kind = kindOfMode(info.stx_mode);
    if (result.kind != Kind::directory && (info.stx_mask & STATX_SIZE))
        result.size = static_cast<qint64>(info.stx_size);
    if (info.stx_mask & STATX_MTIME)
        result.modified = fromTimestamp(info.stx_mtime);
    result.created = (info.stx_mask & STATX_BTIME) ? std::optional(fromTimestamp(info.stx_btime)) : result.modified;
    return result;
}

std::optional<Attributes> attributes(const QString &path)
{
    if (path.isEmpty())
        return std::nullopt;
    return attributes(QFile::encodeName(path));
}

// Trailing separators are cut but links and ".." are not resolved: "/data//" becomes "/data",
// while "/" and "//" both give "/".
QByteArray encodedRoot(const QString &root)
{
    QString absolute = QDir::isAbsolutePath(root) ? root : QDir::current().absoluteFilePath(root);
    QByteArray encoded = QFile::encodeName(absolute);
    while (encoded.size() > 1 && encoded.endsWith('/'))
        encoded.chop(1);
    return encoded;
}

bool walk(const QString &root, const WalkOptions &options, const std::function<Step(const Entry &)> &visit)
{
    if (root.isEmpty())
        return false;
    SeenFolders seen(false);
    std::vector<Frame> stack;
    stack.emplace_back();
    if (!readFolder(encodedRoot(root), -1, nullptr, true, true, false, options, seen, stack.back()))
        return false;
    stack.back().depth = 1;

    QByteArray path;
    while (!stack.empty()) {
        Frame &frame = stack.back();
        if (frame.next == frame.children.size()) {
            stack.pop_back();
            continue;
        }
        const Child child = frame.children[frame.next++];
        const QByteArrayView name(frame.names.constData() + child.offset, child.length);
        appendChildPath(path, frame.path, name);
        const int depth = frame.depth;

        const Step step =
            visit(Entry{QByteArrayView(path), QByteArrayView(path).last(name.size()), child.kind, depth, frame.fd});
        // Being stopped by the visitor still counts as success; false is kept for a root that is
        // empty or could not be opened.
        if (step == Step::stop)
            return true;
        if (step != Step::descend || child.kind != Kind::directory)
            continue;
        if (options.skipPackageContents && isPackage(name))
            continue;
        // Filled apart from the stack, so a folder that cannot be read leaves nothing there. After
        // the push `frame` may dangle, and the loop fetches it anew.
        Frame inner;
        const int parentFd = frame.fd;
        const QByteArray childName(name.data(), name.size());
        // With 47 folders on the stack this one is the 48th and stays open; with 48 it is closed
        // once read.
        if (readFolder(path, parentFd, childName.constData(), false, stack.size() < kKeptFolders, false, options,
                       seen, inner)) {
            inner.depth = depth + 1;
            stack.push_back(std::move(inner));
        }
    }
    return true;
}

bool parallelWalk(const QString &root, const WalkOptions &options, int threads,
                  const std::function<Step(const Entry &, int worker)> &visit)
{
    if (root.isEmpty())
        return false;
    if (threads <= 0)
        threads = std::max(1, QThread::idealThreadCount());
    ParallelWalker walker(options, threads, visit);
    if (!walker.start(root))
        return false;
    std::vector<std::thread> helpers;
    helpers.reserve(static_cast<std::size_t>(threads - 1));
    for (int worker = 1; worker < threads; ++worker)
        helpers.emplace_back([&walker, worker] { walker.work(worker); });
    walker.work(0);
    // The helpers use `walker` and, through it, the caller's visitor, so all of them must end
    // before this function returns.
    for (std::thread &helper : helpers)
        helper.join();
    return true;
}

Listing list(const QString &folder)
{
    Listing listing;
    DIR *dir = ::opendir(QFile::encodeName(folder).constData());
    if (!dir) {
        listing.error = QString::fromLocal8Bit(std::strerror(errno));
        return listing;
    }
    for (;;) {
        // readdir returns null both at the end and on failure, and only errno tells them apart. It
        // is cleared each round because the calls below may set it.
        errno = 0;
        const dirent *item = ::readdir(dir);
        if (!item)
            break;
        const char *name = item->d_name;
        if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0')))
            continue;
        listing.names.append(QFile::decodeName(name));
    }
    // Must come before closedir, which can change errno. Names read before the failure stay in the
    // listing beside the error.
    if (errno != 0)
        listing.error = QString::fromLocal8Bit(std::strerror(errno));
    ::closedir(dir);
    return listing;
}

// Looks at the name alone, so the caller must know that the item is a folder. "Photos.APP"
// matches, but a folder named just ".app" does not, as something must precede the extension.
bool isPackage(QByteArrayView name)
{
    static const char *const extensions[] = {
        ".app", ".bundle", ".framework", ".plugin", ".appex", ".kext", ".pkg", ".mpkg",
        ".rtfd", ".photoslibrary", ".sparsebundle", ".xcodeproj", ".xcworkspace",
    };
    for (const char *extension : extensions) {
        const auto length = static_cast<qsizetype>(std::strlen(extension));
        if (name.size() > length && name.last(length).compare(QByteArrayView(extension, length), Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

} // namespace tarnbolt::platform::FileTree
