#include "platform/spotlight/FileTree.h"

#include <QDir>
#include <QFile>
#include <QTimeZone>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <set>
#include <utility>
#include <vector>

namespace tarnbolt::platform::FileTree {

namespace {

QDateTime fromTimestamp(const struct statx_timestamp &stamp)
{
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
    qsizetype offset;
    qsizetype length;
    Kind kind;
};

// One folder being walked: the names it holds, read at once so that only one
// folder is open at a time however deep the walk goes.
struct Frame {
    Frame() = default;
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
    std::size_t next = 0;
    int depth = 1;
    int fd = -1; // the folder itself, kept open while its items are visited (see kKeptFolders)
};

// How many folders of the walk's current branch stay open, so that their
// items are opened relative to them instead of through the whole path.
constexpr std::size_t kKeptFolders = 48;

using FolderId = std::pair<dev_t, ino_t>;

// Reads the folder at `path` (or `name` inside the open folder `parentFd`,
// when that is not -1) into `frame`; keeps it open in `frame.fd` when `keep`.
bool readFolder(const QByteArray &path, int parentFd, const char *name, bool followLink, bool keep,
                const WalkOptions &options, std::set<FolderId> &seen, Frame &frame)
{
    int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK;
    if (!followLink)
        flags |= O_NOFOLLOW;
    const int fd = parentFd >= 0 ? ::openat(parentFd, name, flags) : ::open(path.constData(), flags);
    if (fd < 0)
        return false;
    struct stat folder {};
    if (::fstat(fd, &folder) != 0 || !seen.emplace(folder.st_dev, folder.st_ino).second) {
        ::close(fd);
        return false;
    }
    if (keep) {
        frame.fd = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    }
    DIR *dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return false;
    }
    while (const dirent *item = ::readdir(dir)) {
        const char *name = item->d_name;
        if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0')))
            continue;
        if (options.skipHidden && name[0] == '.')
            continue;
        Kind kind;
        switch (item->d_type) {
        case DT_DIR: kind = Kind::directory; break;
        case DT_REG: kind = Kind::regular; break;
        case DT_LNK: kind = Kind::symlink; break;
        case DT_UNKNOWN: {
            struct stat info {};
            if (::fstatat(::dirfd(dir), name, &info, AT_SYMLINK_NOFOLLOW) != 0)
                continue;
            kind = kindOfMode(info.st_mode);
            break;
        }
        default: kind = Kind::other; break;
        }
        const qsizetype length = static_cast<qsizetype>(std::strlen(name));
        frame.children.push_back(Child{frame.names.size(), length, kind});
        frame.names.append(name, length);
    }
    ::closedir(dir);
    frame.path = path;
    return true;
}

} // namespace

std::optional<Attributes> attributes(const QByteArray &encodedPath)
{
    struct statx info {};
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
    std::set<FolderId> seen;
    std::vector<Frame> stack;
    stack.emplace_back();
    if (!readFolder(encodedRoot(root), -1, nullptr, true, true, options, seen, stack.back()))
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
        path.truncate(0);
        path.append(frame.path);
        if (!path.endsWith('/'))
            path.append('/');
        path.append(name.data(), name.size());
        const int depth = frame.depth;

        const Step step =
            visit(Entry{QByteArrayView(path), QByteArrayView(path).last(name.size()), child.kind, depth, frame.fd});
        if (step == Step::stop)
            return true;
        if (step != Step::descend || child.kind != Kind::directory)
            continue;
        if (options.skipPackageContents && isPackage(name))
            continue;
        Frame inner;
        const int parentFd = frame.fd;
        const QByteArray childName(name.data(), name.size());
        if (readFolder(path, parentFd, childName.constData(), false, stack.size() < kKeptFolders, options, seen,
                       inner)) {
            inner.depth = depth + 1;
            stack.push_back(std::move(inner));
        }
    }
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
        errno = 0;
        const dirent *item = ::readdir(dir);
        if (!item)
            break;
        const char *name = item->d_name;
        if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0')))
            continue;
        listing.names.append(QFile::decodeName(name));
    }
    if (errno != 0)
        listing.error = QString::fromLocal8Bit(std::strerror(errno));
    ::closedir(dir);
    return listing;
}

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
