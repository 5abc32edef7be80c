// See OwnFolderServer.h. The kernel's protocol spoken directly (linux/fuse.h):
// one thread, one request at a time, each answered before the next is read.
//
// A node is a file the kernel looked up: an O_PATH descriptor of it, and how
// many lookups the kernel holds (it forgets them in turn). Files are told
// apart by their inode numbers, all of one file system (the folder's own
// mount): two names of one file are one node. A mount below the folder is a
// node of its own kind, keyed by its folder and name, holding no descriptor.

#include "OwnFolderServer.h"

#include <linux/fuse.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <sys/uio.h>
#include <sys/xattr.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace tarnbolt::contain {

namespace {

// Kept this long by the kernel before it asks again: the place is live
// (other programs change /tmp while the run goes on), and a second is what
// a command's own work notices least.
constexpr std::uint64_t kValidSeconds = 1;
// Mounts' own inode numbers: far above any a file system hands out.
constexpr std::uint64_t kMountInodes = std::uint64_t(1) << 62;
// The most one read answers (the kernel's readahead asks 128 KiB).
constexpr std::uint32_t kMostRead = 128 * 1024;

// A plain value without a destructor: copying it copies the descriptor's number only, and forget()
// is what closes it. The descriptor also pins the file, so its inode number cannot pass to another
// file while the node exists.
struct Node {
    int fd = -1;              // O_PATH; -1 for a mount below the folder
    std::uint64_t lookups = 0;
    struct statx mountRoot {}; // for a mount: its root's attributes
    // Leads from a node back to its entry in m_byInode when it is forgotten. For a mount it serves
    // as the inode number shown to the kernel.
    std::uint64_t key = 0;    // inode number, or the mount's own
    std::pair<std::uint64_t, std::string> mountKey; // for a mount: folder node and name
};

// A folder's entries as they were when it was opened. Reads go by position in this vector, so
// files that come or go meanwhile neither shift nor repeat entries.
struct Listing {
    struct Entry {
        std::string name;
        std::uint64_t ino;
        std::uint32_t type;
    };
    std::vector<Entry> entries;
};

// Answers the kernel's requests for a read-only view of one folder. The run() loop reads a
// request, answer() picks the handler, and the handler sends its reply through reply(). A lookup
// makes or finds a node, later requests name that node by its id, and forget() drops it once the
// kernel has given back all its lookups. Open files and open folders have handles apart from the
// nodes: a descriptor for a file, a listing number for a folder. With a single thread, none of the
// maps needs a lock.
class Server
{
public:
    Server(int device, int root)
        : m_device(device)
    {
        Node node;
        node.fd = root;
        // The root is known to the kernel without a lookup, and forget() leaves it alone whatever
        // the count.
        node.lookups = 1;
        struct statx status {};
        if (::statx(root, "", AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_MNT_ID, &status) == 0) {
            // The mount id of the root is the yardstick in lookup(): a file with another id
            // belongs to a mount below.
            m_mount = status.stx_mnt_id;
            node.key = status.stx_ino;
        }
        m_nodes.emplace(FUSE_ROOT_ID, node);
        m_byInode.emplace(node.key, FUSE_ROOT_ID);
    }

    void run()
    {
        // The kernel refuses a read whose buffer is too small for a request. These 192 KiB are far
        // above its minimum of 8 KiB and the 4096 bytes that init() sets as the largest write.
        std::vector<char> buffer(kMostRead + 64 * 1024);
        for (;;) {
            const ssize_t got = ::read(m_device, buffer.data(), buffer.size());
            if (got < 0) {
                if (errno == EINTR || errno == EAGAIN || errno == ENOENT) // ENOENT: a request interrupted meanwhile
                    continue;
                return; // ENODEV: the mount has gone
            }
            // Without a whole header there is no request number to answer to.
            if (static_cast<std::size_t>(got) < sizeof(fuse_in_header))
                continue;
            fuse_in_header header {};
            // Copied out and not cast in place, since a char buffer promises no alignment for the
            // structure. The handlers treat their bodies the same way.
            std::memcpy(&header, buffer.data(), sizeof header);
            const char *body = buffer.data() + sizeof header;
            // The size comes from the bytes really read, and the handlers bound their copies by
            // it.
            const std::size_t size = static_cast<std::size_t>(got) - sizeof header;
            if (!answer(header, body, size))
                return;
        }
    }

private:
    // False once the kernel said the mount is destroyed.
    bool answer(const fuse_in_header &header, const char *body, std::size_t size)
    {
        switch (header.opcode) {
        case FUSE_INIT:
            init(header, body, size);
            return true;
        // The answer goes out first, then false ends the loop in run().
        case FUSE_DESTROY:
            reply(header, 0, nullptr, 0);
            return false;
        case FUSE_FORGET:
            if (size >= sizeof(fuse_forget_in)) {
                fuse_forget_in forget {};
                std::memcpy(&forget, body, sizeof forget);
                this->forget(header.nodeid, forget.nlookup);
            }
            return true; // no answer
        case FUSE_BATCH_FORGET:
            batchForget(body, size);
            return true;
        case FUSE_INTERRUPT:
            return true; // every request is answered at once
        case FUSE_LOOKUP:
            // strnlen() keeps the name within the request even if its closing zero were absent.
            lookup(header, std::string(body, strnlen(body, size)));
            return true;
        case FUSE_GETATTR:
            getattr(header);
            return true;
        case FUSE_READLINK:
            readlink(header);
            return true;
        case FUSE_OPEN:
            open(header, body, size);
            return true;
        case FUSE_READ:
            read(header, body, size);
            return true;
        case FUSE_RELEASE:
        case FUSE_RELEASEDIR:
            release(header, body, size);
            return true;
        // Nothing is ever written through this mount, so there is nothing to flush and success is
        // the true answer.
        case FUSE_FLUSH:
        case FUSE_FSYNC:
        case FUSE_FSYNCDIR:
            reply(header, 0, nullptr, 0);
            return true;
        case FUSE_OPENDIR:
            opendir(header);
            return true;
        case FUSE_READDIR:
            readdir(header, body, size);
            return true;
        case FUSE_STATFS:
            statfs(header);
            return true;
        case FUSE_GETXATTR:
        case FUSE_LISTXATTR:
            xattr(header, body, size);
            return true;
        // Every request that would change the folder ends here, with the error a read-only file
        // system gives. An open for writing is refused in open().
        case FUSE_SETATTR:
        case FUSE_SYMLINK:
        case FUSE_MKNOD:
        case FUSE_MKDIR:
        case FUSE_UNLINK:
        case FUSE_RMDIR:
        case FUSE_RENAME:
        case FUSE_RENAME2:
        case FUSE_LINK:
        case FUSE_WRITE:
        case FUSE_SETXATTR:
        case FUSE_REMOVEXATTR:
        case FUSE_CREATE:
        case FUSE_FALLOCATE:
        case FUSE_COPY_FILE_RANGE:
        case FUSE_TMPFILE:
            reply(header, -EROFS, nullptr, 0);
            return true;
        default:
            // ENOSYS says that the request is not served. For some requests, FUSE_ACCESS among
            // them, the kernel remembers this and stops sending them.
            reply(header, -ENOSYS, nullptr, 0);
            return true;
        }
    }

    // Takes 0 or a negative errno value; with an error the data is left out. The header and the
    // data go out in one writev(), because the device takes each answer as a single write. A read
    // of 100 bytes makes a message of 116, as the header has 16.
    void reply(const fuse_in_header &header, int error, const void *data, std::size_t size)
    {
        fuse_out_header out {};
        const std::size_t length = error == 0 ? size : 0;
        out.len = static_cast<std::uint32_t>(sizeof out + length);
        out.error = error;
        // The kernel matches an answer to its request by this number.
        out.unique = header.unique;
        const struct iovec parts[] = {{&out, sizeof out}, {const_cast<void *>(data), length}};
        // ENOENT: the request was interrupted meanwhile; nothing to do.
        (void)!::writev(m_device, parts, length > 0 ? 2 : 1);
    }

    void init(const fuse_in_header &header, const char *body, std::size_t size)
    {
        fuse_init_in in {};
        // An older kernel sends a shorter structure; the fields it lacks stay zero.
        std::memcpy(&in, body, std::min(size, sizeof in));
        fuse_init_out out {};
        out.major = FUSE_KERNEL_VERSION;
        out.minor = FUSE_KERNEL_MINOR_VERSION;
        if (in.major < 7) {
            reply(header, -EPROTO, nullptr, 0);
            return;
        }
        out.max_readahead = in.max_readahead;
        // Masked with the kernel's own flags, so that no feature is turned on that it did not
        // offer.
        out.flags = (FUSE_ASYNC_READ | FUSE_MAX_PAGES | FUSE_CACHE_SYMLINKS) & in.flags;
        out.max_background = 16;
        out.congestion_threshold = 12;
        out.max_write = 4096; // nothing is written
        out.time_gran = 1;
        // 128 KiB in pages of 4096 bytes makes 32, which lets one request ask for as much as
        // read() will give.
        out.max_pages = kMostRead / 4096;
        std::size_t length = sizeof out;
        // Kernels before protocol 7.23 expect the shorter answer and would refuse the full one.
        if (in.major == 7 && in.minor < 23)
            length = FUSE_COMPAT_22_INIT_OUT_SIZE;
        reply(header, 0, &out, length);
    }

    // Null for an unknown id. The pointer outlives insertions, since an unordered_map does not
    // move its elements when it grows; erasing that node ends it.
    Node *node(std::uint64_t id)
    {
        const auto found = m_nodes.find(id);
        return found == m_nodes.end() ? nullptr : &found->second;
    }

    // A node's attributes as the kernel takes them.
    bool attributes(const Node &node, fuse_attr &attr)
    {
        struct statx status {};
        if (node.fd < 0) {
            // A mount is described from what lookup() saved, so that this never has to ask, or
            // wait for, the mounted file system. When statx() fails for another node, errno is
            // left for the caller to report.
            status = node.mountRoot;
        } else if (::statx(node.fd, "", AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS, &status) != 0) {
            return false;
        }
        attr = {};
        // The root of a mount may have the same inode number as a file in this folder, so its own
        // made-up number is shown. Size and blocks are 0, to match the empty folder shown in its
        // place.
        attr.ino = node.fd < 0 ? node.key : status.stx_ino;
        attr.size = node.fd < 0 ? 0 : status.stx_size;
        attr.blocks = node.fd < 0 ? 0 : status.stx_blocks;
        attr.atime = static_cast<std::uint64_t>(status.stx_atime.tv_sec);
        attr.atimensec = status.stx_atime.tv_nsec;
        attr.mtime = static_cast<std::uint64_t>(status.stx_mtime.tv_sec);
        attr.mtimensec = status.stx_mtime.tv_nsec;
        attr.ctime = static_cast<std::uint64_t>(status.stx_ctime.tv_sec);
        attr.ctimensec = status.stx_ctime.tv_nsec;
        attr.mode = status.stx_mode;
        // An empty folder has two links by custom, its name and its own "."; anything else mounted
        // here is given one.
        attr.nlink = node.fd < 0 ? (S_ISDIR(status.stx_mode) ? 2 : 1) : status.stx_nlink;
        attr.uid = status.stx_uid;
        attr.gid = status.stx_gid;
        attr.rdev = static_cast<std::uint32_t>(makedev(status.stx_rdev_major, status.stx_rdev_minor));
        attr.blksize = status.stx_blksize;
        return true;
    }

    // Turns a name in a folder into a node id, the only way a new node comes about after the root.
    // The file is opened, its mount compared with the root's, and then an existing node is reused
    // or a new one made. A successful answer gives the kernel one more lookup to return later.
    void lookup(const fuse_in_header &header, const std::string &name)
    {
        Node *parent = node(header.nodeid);
        if (!parent) {
            reply(header, -ENOENT, nullptr, 0);
            return;
        }
        if (parent->fd < 0 || name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) {
            reply(header, -ENOENT, nullptr, 0); // a mount below holds nothing here
            return;
        }
        // O_PATH needs no read permission on the file and does not really open it, so a FIFO or a
        // device is not disturbed. O_NOFOLLOW yields a link itself and not its target.
        const int fd = ::openat(parent->fd, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) {
            reply(header, -errno, nullptr, 0);
            return;
        }
        // Not synced: a mount below may be a network's or a stalled FUSE
        // mount, which this look must not wait for (its root's cached
        // attributes are enough for the empty folder shown for it).
        struct statx status {};
        if (::statx(fd, "", AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW | AT_STATX_DONT_SYNC, STATX_BASIC_STATS | STATX_MNT_ID,
                    &status)
            != 0) {
            // Saved before close(), which may change errno.
            const int error = errno;
            ::close(fd);
            reply(header, -error, nullptr, 0);
            return;
        }
        std::uint64_t id = 0;
        if (status.stx_mnt_id != m_mount) {
            // A mount below: never crossed into.
            ::close(fd);
            // An inode number would not tell mounts apart, as each file system counts its own. The
            // folder's node and the name do.
            const std::pair<std::uint64_t, std::string> key{header.nodeid, name};
            const auto known = m_byMount.find(key);
            if (known != m_byMount.end() && m_nodes.count(known->second)) {
                id = known->second;
                // A known mount takes the fresh attributes, because attributes() has no descriptor
                // to ask later.
                m_nodes[id].mountRoot = status;
            } else {
                id = m_next++;
                Node made;
                made.mountRoot = status;
                // Node 5, for example, shows the inode number 2^62 + 5. Ids are not reused, so
                // neither are these numbers.
                made.key = kMountInodes + id;
                made.mountKey = key;
                m_nodes.emplace(id, made);
                m_byMount[key] = id;
            }
        } else {
            // A second hard link, or a repeated lookup, arrives at the same node. That node has a
            // descriptor already, so the new one is closed.
            const auto known = m_byInode.find(status.stx_ino);
            if (known != m_byInode.end() && m_nodes.count(known->second)) {
                id = known->second;
                ::close(fd);
            } else {
                id = m_next++;
                Node made;
                // From here the node owns the descriptor.
                made.fd = fd;
                made.key = status.stx_ino;
                m_nodes.emplace(id, made);
                m_byInode[status.stx_ino] = id;
            }
        }
        Node &found = m_nodes[id];
        fuse_entry_out out {};
        if (!attributes(found, out.attr)) {
            reply(header, -errno, nullptr, 0);
            return;
        }
        // Counted only when the entry is really sent: the kernel returns exactly the lookups it
        // was given, and a count too high would keep the node for good.
        ++found.lookups;
        out.nodeid = id;
        out.entry_valid = kValidSeconds;
        out.attr_valid = kValidSeconds;
        reply(header, 0, &out, sizeof out);
    }

    void forget(std::uint64_t id, std::uint64_t count)
    {
        // The root must stay, as statfs() and new lookups depend on it.
        if (id == FUSE_ROOT_ID)
            return;
        const auto found = m_nodes.find(id);
        if (found == m_nodes.end())
            return;
        Node &known = found->second;
        // Stops at zero and does not wrap around: of 3 lookups, forgetting 2 leaves 1 and
        // forgetting 5 leaves 0.
        known.lookups = count >= known.lookups ? 0 : known.lookups - count;
        if (known.lookups > 0)
            return;
        if (known.fd >= 0) {
            const auto byInode = m_byInode.find(known.key);
            // The index entry goes only if it still points to this node, so that a newer node
            // under the same key keeps its own.
            if (byInode != m_byInode.end() && byInode->second == id)
                m_byInode.erase(byInode);
            ::close(known.fd);
        } else {
            const auto byMount = m_byMount.find(known.mountKey);
            if (byMount != m_byMount.end() && byMount->second == id)
                m_byMount.erase(byMount);
        }
        // Comes last, because the reference used above points into this element.
        m_nodes.erase(found);
    }

    void batchForget(const char *body, std::size_t size)
    {
        if (size < sizeof(fuse_batch_forget_in))
            return;
        fuse_batch_forget_in batch {};
        std::memcpy(&batch, body, sizeof batch);
        const char *at = body + sizeof batch;
        // The count in the request is not enough by itself: the loop also ends where the bytes do,
        // so a record cut short is not read.
        for (std::uint32_t k = 0; k < batch.count && at + sizeof(fuse_forget_one) <= body + size; ++k) {
            fuse_forget_one one {};
            std::memcpy(&one, at, sizeof one);
            at += sizeof one;
            forget(one.nodeid, one.nlookup);
        }
    }

    void getattr(const fuse_in_header &header)
    {
        Node *known = node(header.nodeid);
        fuse_attr_out out {};
        if (!known || !attributes(*known, out.attr)) {
            // An unknown node gives ENOENT; for a known one errno is still that of the statx() in
            // attributes().
            reply(header, known ? -errno : -ENOENT, nullptr, 0);
            return;
        }
        out.attr_valid = kValidSeconds;
        reply(header, 0, &out, sizeof out);
    }

    void readlink(const fuse_in_header &header)
    {
        Node *known = node(header.nodeid);
        if (!known || known->fd < 0) {
            reply(header, -EINVAL, nullptr, 0);
            return;
        }
        char target[4096];
        // The empty path makes readlinkat() read the link that the descriptor stands for. It adds
        // no closing zero, so the length alone marks the end of the target.
        const ssize_t length = ::readlinkat(known->fd, "", target, sizeof target);
        if (length < 0)
            reply(header, -errno, nullptr, 0);
        else
            reply(header, 0, target, static_cast<std::size_t>(length));
    }

    // The node's file opened anew, as the caller may (through the process's
    // own view of its descriptor).
    int reopen(const Node &known, int flags)
    {
        // An O_PATH descriptor cannot be read from. Opening it through /proc reaches the very same
        // file, even if that was renamed since, and checks this process's permission to read it.
        // It needs /proc to be mounted where the server runs.
        const std::string path = "/proc/self/fd/" + std::to_string(known.fd);
        return ::open(path.c_str(), flags | O_CLOEXEC);
    }

    void open(const fuse_in_header &header, const char *body, std::size_t size)
    {
        fuse_open_in in {};
        std::memcpy(&in, body, std::min(size, sizeof in));
        Node *known = node(header.nodeid);
        if (!known || known->fd < 0) {
            reply(header, -ENOENT, nullptr, 0);
            return;
        }
        // O_TRUNC is tested by itself because it can come with O_RDONLY, and on Linux that would
        // still empty the file.
        if ((in.flags & O_ACCMODE) != O_RDONLY || (in.flags & O_TRUNC)) {
            reply(header, -EROFS, nullptr, 0);
            return;
        }
        // Of the caller's flags none is passed on; the file is opened for plain reading.
        const int fd = reopen(*known, O_RDONLY);
        if (fd < 0) {
            reply(header, -errno, nullptr, 0);
            return;
        }
        fuse_open_out out {};
        // The descriptor itself is the handle. read() and release() turn it back into a number,
        // and it stays open until the release.
        out.fh = static_cast<std::uint64_t>(fd);
        reply(header, 0, &out, sizeof out);
    }

    void read(const fuse_in_header &header, const char *body, std::size_t size)
    {
        fuse_read_in in {};
        std::memcpy(&in, body, std::min(size, sizeof in));
        // Caps the request at 128 KiB. The vector keeps its capacity, so later reads seldom
        // allocate.
        m_read.resize(std::min(in.size, kMostRead));
        // pread() takes the offset from the request and leaves the descriptor's own position
        // alone, so several readers can share one handle. Zero bytes tell the kernel that the file
        // has ended.
        const ssize_t got = ::pread(static_cast<int>(in.fh), m_read.data(), m_read.size(), static_cast<off_t>(in.offset));
        if (got < 0)
            reply(header, -errno, nullptr, 0);
        else
            reply(header, 0, m_read.data(), static_cast<std::size_t>(got));
    }

    void release(const fuse_in_header &header, const char *body, std::size_t size)
    {
        fuse_release_in in {};
        std::memcpy(&in, body, std::min(size, sizeof in));
        // The handle means two things: a listing's number for a folder, a descriptor for a file.
        // Mixing them up would close an unrelated descriptor, so the opcode decides.
        if (header.opcode == FUSE_RELEASEDIR)
            m_listings.erase(in.fh);
        else
            ::close(static_cast<int>(in.fh));
        reply(header, 0, nullptr, 0);
    }

    // Reads the whole folder into a listing at once and gives the kernel its number. A mount below
    // has no descriptor to read, so its listing holds the two dot entries alone.
    void opendir(const fuse_in_header &header)
    {
        Node *known = node(header.nodeid);
        if (!known) {
            reply(header, -ENOENT, nullptr, 0);
            return;
        }
        Listing listing;
        fuse_attr self {};
        attributes(*known, self);
        listing.entries.push_back({".", self.ino, DT_DIR});
        listing.entries.push_back({"..", FUSE_ROOT_ID, DT_DIR}); // (a listing skips an entry numbered 0)
        if (known->fd >= 0) {
            const int fd = reopen(*known, O_RDONLY | O_DIRECTORY);
            // On success the DIR owns the descriptor and closedir() closes it; if fdopendir()
            // fails it has to be closed by hand.
            DIR *entries = fd >= 0 ? ::fdopendir(fd) : nullptr;
            if (!entries) {
                const int error = errno;
                if (fd >= 0)
                    ::close(fd);
                reply(header, -error, nullptr, 0);
                return;
            }
            while (const struct dirent *entry = ::readdir(entries)) {
                const std::string name = entry->d_name;
                // Both dot entries were added above with this view's own numbers, so those of the
                // real folder are left out.
                if (name != "." && name != "..")
                    listing.entries.push_back({name, entry->d_ino, entry->d_type});
            }
            ::closedir(entries);
        }
        const std::uint64_t handle = m_nextListing++;
        m_listings.emplace(handle, std::move(listing));
        fuse_open_out out {};
        out.fh = handle;
        reply(header, 0, &out, sizeof out);
    }

    void readdir(const fuse_in_header &header, const char *body, std::size_t size)
    {
        fuse_read_in in {};
        std::memcpy(&in, body, std::min(size, sizeof in));
        const auto found = m_listings.find(in.fh);
        if (found == m_listings.end()) {
            reply(header, -EBADF, nullptr, 0);
            return;
        }
        const std::vector<Listing::Entry> &entries = found->second.entries;
        std::vector<char> out;
        const std::size_t most = std::min<std::size_t>(in.size, kMostRead);
        // The offset is the index of the next entry to send, and each entry carries the index
        // after its own. If an answer ends with ".." at index 1, its offset is 2, and the next
        // request starts at index 2. An offset past the end gives an empty answer, which means the
        // listing is done.
        for (std::size_t k = static_cast<std::size_t>(in.offset); k < entries.size(); ++k) {
            const Listing::Entry &entry = entries[k];
            // The fixed part takes 24 bytes and the whole is rounded up to a multiple of 8: a name
            // of 5 bytes makes 29, so 32.
            const std::size_t length = FUSE_DIRENT_ALIGN(FUSE_NAME_OFFSET + entry.name.size());
            // An entry goes out whole or waits for the next request.
            if (out.size() + length > most)
                break;
            const std::size_t at = out.size();
            // Filling with zeros also clears the padding behind the name.
            out.resize(at + length, 0);
            fuse_dirent dirent {};
            dirent.ino = entry.ino;
            dirent.off = k + 1;
            dirent.namelen = static_cast<std::uint32_t>(entry.name.size());
            dirent.type = entry.type;
            std::memcpy(out.data() + at, &dirent, FUSE_NAME_OFFSET);
            std::memcpy(out.data() + at + FUSE_NAME_OFFSET, entry.name.data(), entry.name.size());
        }
        reply(header, 0, out.data(), out.size());
    }

    void statfs(const fuse_in_header &header)
    {
        struct statfs status {};
        // Whatever node was asked about, the numbers are those of the file system the root lies
        // on.
        if (::fstatfs(m_nodes[FUSE_ROOT_ID].fd, &status) != 0) {
            reply(header, -errno, nullptr, 0);
            return;
        }
        fuse_statfs_out out {};
        out.st.blocks = status.f_blocks;
        out.st.bfree = status.f_bfree;
        out.st.bavail = status.f_bavail;
        out.st.files = status.f_files;
        out.st.ffree = status.f_ffree;
        out.st.bsize = static_cast<std::uint32_t>(status.f_bsize);
        out.st.namelen = static_cast<std::uint32_t>(status.f_namelen);
        out.st.frsize = static_cast<std::uint32_t>(status.f_frsize);
        reply(header, 0, &out, sizeof out);
    }

    static bool overlays(const std::string &name)
    {
        // The overlay file system keeps its own marks under these prefixes, "user." when mounted
        // with userxattr and "trusted." otherwise. rfind() with position 0 tests the start of the
        // name only.
        return name.rfind("user.overlay.", 0) == 0 || name.rfind("trusted.overlay.", 0) == 0;
    }

    // GETXATTR and LISTXATTR: the file's own, but the overlay's.
    void xattr(const fuse_in_header &header, const char *body, std::size_t size)
    {
        fuse_getxattr_in in {};
        if (size < sizeof in) {
            reply(header, -EINVAL, nullptr, 0);
            return;
        }
        std::memcpy(&in, body, sizeof in);
        Node *known = node(header.nodeid);
        struct statx kind {};
        // A link's attributes are not reached through its descriptor; a mount has none here.
        if (!known || known->fd < 0
            || (::statx(known->fd, "", AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW, STATX_TYPE, &kind) == 0
                && S_ISLNK(kind.stx_mode))) {
            // An empty list is a valid answer to a listing, while a single attribute asked for by
            // name has to be reported as absent.
            if (header.opcode == FUSE_LISTXATTR)
                answerSized(header, in.size, std::string());
            else
                reply(header, -ENODATA, nullptr, 0);
            return;
        }
        const std::string path = "/proc/self/fd/" + std::to_string(known->fd);
        // Linux allows neither a value nor a list of names above 64 KiB, so one call with this
        // buffer is enough.
        std::string value(65536, '\0');
        if (header.opcode == FUSE_GETXATTR) {
            const std::string name(body + sizeof in, strnlen(body + sizeof in, size - sizeof in));
            if (overlays(name)) {
                // The same answer as for an attribute that does not exist, in line with the
                // listing, which leaves the name out.
                reply(header, -ENODATA, nullptr, 0);
                return;
            }
            const ssize_t length = ::getxattr(path.c_str(), name.c_str(), value.data(), value.size());
            if (length < 0) {
                reply(header, -errno, nullptr, 0);
                return;
            }
            value.resize(static_cast<std::size_t>(length));
        } else {
            const ssize_t length = ::listxattr(path.c_str(), value.data(), value.size());
            if (length < 0) {
                reply(header, -errno, nullptr, 0);
                return;
            }
            std::string kept;
            // The list is a run of names, each closed by a zero. From "user.a" and
            // "user.overlay.opaque" only the first is kept, 7 bytes with its zero.
            for (std::size_t at = 0; at < static_cast<std::size_t>(length);) {
                const std::string name(value.data() + at);
                if (!overlays(name))
                    kept += name + '\0';
                at += name.size() + 1;
            }
            value = kept;
        }
        // The size is taken after the filtering, so a caller who asks for the size first gets the
        // length that the list will really have.
        answerSized(header, in.size, value);
    }

    // An extended attribute's answer: its size where the caller asked for
    // that (size 0), else the value if it fits.
    void answerSized(const fuse_in_header &header, std::uint32_t asked, const std::string &value)
    {
        // For a value of 7 bytes, asking with 0 returns the number 7, with 4 gives ERANGE, and
        // with 64 returns the 7 bytes.
        if (asked == 0) {
            fuse_getxattr_out out {};
            out.size = static_cast<std::uint32_t>(value.size());
            reply(header, 0, &out, sizeof out);
        } else if (value.size() > asked) {
            reply(header, -ERANGE, nullptr, 0);
        } else {
            reply(header, 0, value.data(), value.size());
        }
    }

    int m_device;
    std::uint64_t m_mount = 0;
    // Only ever counts up, so an id the kernel has forgotten never comes back for another file.
    std::uint64_t m_next = FUSE_ROOT_ID + 1;
    std::uint64_t m_nextListing = 1;
    // Holds the nodes themselves and with them the descriptors. The two maps below only lead to
    // ids in here, and forget() keeps all three in step.
    std::unordered_map<std::uint64_t, Node> m_nodes;
    std::unordered_map<std::uint64_t, std::uint64_t> m_byInode;
    std::map<std::pair<std::uint64_t, std::string>, std::uint64_t> m_byMount;
    // Listings of the folders now open, by handle; an entry stays until its RELEASEDIR.
    std::unordered_map<std::uint64_t, Listing> m_listings;
    std::vector<char> m_read; // a read's bytes, kept between reads
};

} // namespace

// Blocks until the kernel ends the mount or reading from the device fails. It takes over the
// device descriptor and closes it at the end, so the caller must not use it afterwards.
void serveOwnFolder(int device, int root)
{
    Server server(device, root);
    server.run();
    ::close(device);
}

} // namespace tarnbolt::contain
