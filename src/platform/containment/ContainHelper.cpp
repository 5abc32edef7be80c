// tarnbolt-contain: runs one program contained, for the program's contained
// first run of a shell command (platform/containment/Containment.h).
//
//   tarnbolt-contain --run DIR [--place PATH]... [--hide PATH]... [--fuse] [--outside] [--cap BYTES]
//                    [--pass PATH]... -- PROGRAM ARGS...
//
// In a user and mount namespace of its own (the user keeps their own user and
// group ids), every place is mounted as an overlay whose upper layer is
// DIR/<n>/upper (work folder DIR/<n>/work, n counting the places from 0), with
// the kernel's overlay file system (`userxattr`). A place that holds mounts
// of the caller's the kernel overlays only through a copy of its own folder
// (DIR/<n>/lower), which the helper can take where the caller may mount
// (root): each mount below it is then put back in the merged view, overlaid
// or read-only (a mount made read-only stays so), never writable (see
// ownFolderOf and overlayBelowMounts).
// Where the helper cannot take it (a user), a FUSE server of the helper's
// own shows the place's own folder there instead (OwnFolderServer.h), and
// the same follows. Where /dev/fuse does not open, the place is shaped
// (fuse-overlayfs mixes up the files of the mounts below it); where the
// kernel refuses a place that holds no mounts, the place goes to
// fuse-overlayfs (always with --fuse); where that cannot run either, it is
// shaped too: overlays of
// the kernel's on a copy of its shape (see overlayShaped; the folders it
// overlaid are written to DIR/outside as "part PATH", what it left
// read-only as "readonly PATH"). Everything else is made read-only. Each
// --hide path (the program's scratch folders) is covered with an empty
// read-only folder. The program then runs in a PID namespace of its own, with
// its own /proc (where /proc/sys stays read-only), as the second process of
// that namespace (the first is this helper's small init), inside one more
// user and mount namespace that locks those mounts, so that not even a user
// mapped to root can take them away.
//
// Nothing outside is reachable (unless --outside): the run has a network
// namespace of its own with only its own loopback up, which also cuts every
// abstract socket of the desktop (the X display's, a bus's); every socket
// with a path that listens in the caller's network namespace (the buses, the
// X display, Wayland, ssh-agent, gpg-agent, the sound server, the journal)
// is covered with /dev/null, where connecting is refused. The program's
// environment is left as it is, so that its attempts are made and named.
// Every attempt to reach out is seen before it happens: a seccomp filter
// hands connect, sendto with an address, sendmsg and sendmmsg to the helper's
// init, which reads the address from the caller's memory and refuses
// (ECONNREFUSED, or ENETUNREACH off the loopback) any address outside the
// run: an internet address but the run's own loopback listeners, a covered
// socket, a desktop abstract socket. Each one refused is written once, as a
// line, to DIR/outside:
//   inet ADDRESS PORT | inet6 ADDRESS PORT | unix PATH | abstract NAME
// (a newline in a name written \n, a backslash \\, a zero byte \0).
// A connect to the session bus or the system bus (DBUS_SYSTEM_BUS_ADDRESS,
// else /run/dbus/system_bus_socket) is not refused but answered by a small
// bus of the init's own (the bus's socket is covered all the same): it
// greets the caller as the bus does and answers each call to a service with
// an error, after writing the service called, as a line, to DIR/outside:
//   service NAME    (on the session bus)
//   system NAME     (on the system bus)
// so that the card can say which service the command tried to reach (a
// desktop notification, the user's service manager, the login manager),
// which a refused connect cannot tell.
// The program gets the caller's three standard streams and no other
// descriptor: one the caller was left open by its own parent (a file, a
// socket, a pipe) would reach past every barrier.
// Channels that are not sockets are cut as well. The run has an IPC
// namespace of its own, where each System V object of the caller's own and
// each POSIX message queue (/dev/mqueue) has a stand-in with the same id,
// key and mode (IpcStandIns): what the program removed of them, or used,
// is written at its end as "ipc removed" or "ipc used". It has a devpts of
// its own, holding a terminal of the same number for each of the caller's,
// and a session keyring of its own. The filter hands every open (but of a
// folder or an O_PATH) to the init too, which refuses (EACCES) and notes an
// open of a FIFO another program holds (one in a place's lower layer, where
// the overlay gives a pipe no one else reads, or one outside the places),
// of a terminal of the caller's (a stand-in, a console, a serial line) and
// of any device but null, zero, full, random, urandom, tty and the run's
// own terminals:
//   fifo-write PATH | fifo-read PATH | terminal PATH | device PATH
// Every call on keys goes there too: one that names a key the caller had
// (/proc/keys), or asks for one that a program outside would be started to
// find, is refused (EACCES) and noted as "keyring". With --outside, each --pass PATH (a
// FIFO such a run opened, which the user allowed) is bound from the real
// place into the overlay's merged view: the run reaches it.
// io_uring, which would pass the filter, is refused as missing. The namespaces
// and covers are the barrier; the filter only sees and names (a thread that
// changes the address after it was read still meets the barrier). In a shaped
// place a FIFO of its own is the real one, bound read-only: the filter is
// the only barrier for it there.
// With --outside the network and the desktop are the user's own (the run the
// user allowed, contained for files only).
//
// With --cap the run may write at most BYTES: no file grows past it
// (RLIMIT_FSIZE: the writer gets SIGXFSZ or EFBIG; the filter sees a call
// that sets a file's size, or writes at an offset, past it), and a watcher stops the
// whole run once its upper layers hold more than BYTES: every 2 ms it reads
// how much free space the file system of DIR lost since the start (or since
// it last counted), and where that is more than BYTES (other programs write
// there too) it counts the blocks under DIR. A run stopped so, one whose
// program a file's limit ended, or one that called past it (whatever it
// did then), leaves
// the line "capped BYTES" in DIR/outside and the helper exits with 1; so
// does one that leaves a file at the limit or more than BYTES at its end.
//
// When the program ends, everything else in its PID namespace ends with it,
// and this helper ends the way the program ended (the same exit status, or
// the same signal). With --outside (the run the user allowed) what the
// program left running goes on, as it would without the containment (the
// clipboard's owner after `xclip`): the namespace's init stays with it,
// holding none of the caller's streams, until the last one has ended, and
// the helper ends with the program all the same. Those processes go on in
// the overlays until the caller writes one word to the FIFO DIR/release:
//   apply   the caller applied the layers: the real places (copies of the
//           mount trees taken before the overlays) are mounted over the
//           overlays, so that what they write from then on lands in the real
//           files, not in a layer that is discarded; the scratch folders are
//           hidden there again;
//   discard the layers were thrown away (the user's Cancel): they are ended.
// Without a word (the caller went away) they go on, contained as they were.
// A file they opened before still writes where it was opened (applying
// renames a file of the layer into its real place, where it lies on the
// same file system), and so does a name relative to a working folder
// inside an overlay. A new file they make between the program's end and the
// word lands in a layer already read, and goes with it (the caller applies
// at once; holding them (SIGSTOP) meanwhile would stall the clipboard's
// owner). With fuse-overlayfs, its daemon serves them until the
// last one has ended. The helper stays in the caller's process group, so
// that a signal to the group reaches the program; the helper and its init
// ignore SIGTERM, SIGINT and SIGHUP while they wait.
//
// When the containment cannot be set up, nothing runs: the helper writes one
// line "tarnbolt-contain: cannot contain: <reason>" to standard error and
// exits with 125.
//
// Plain POSIX and Linux calls only (no Qt): it runs for every contained command.

#include "OwnFolderServer.h"

#include <arpa/inet.h>
#include <linux/audit.h>
#include <linux/capability.h>
#include <linux/filter.h>
#include <linux/keyctl.h>
#include <linux/openat2.h>
#include <linux/seccomp.h>
#include <mqueue.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/msg.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/sem.h>
#include <sys/shm.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <sys/xattr.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <unistd.h>

#ifndef MOUNT_ATTR_RDONLY
#define MOUNT_ATTR_RDONLY 0x00000001
#endif
#ifndef AT_RECURSIVE
#define AT_RECURSIVE 0x8000
#endif
#ifndef OPEN_TREE_CLONE
#define OPEN_TREE_CLONE 1
#endif
#ifndef OPEN_TREE_CLOEXEC
#define OPEN_TREE_CLOEXEC O_CLOEXEC
#endif
#ifndef MOVE_MOUNT_F_EMPTY_PATH
#define MOVE_MOUNT_F_EMPTY_PATH 0x00000004
#endif
#ifndef SECCOMP_IOCTL_NOTIF_SET_FLAGS
#define SECCOMP_IOCTL_NOTIF_SET_FLAGS SECCOMP_IOW(4, std::uint64_t)
#endif
#ifndef SECCOMP_USER_NOTIF_FD_SYNC_WAKE_UP
#define SECCOMP_USER_NOTIF_FD_SYNC_WAKE_UP 1
#endif

namespace {

constexpr int kCannotContain = 125;

struct MountAttr {
    unsigned long long attrSet;
    unsigned long long attrClr;
    unsigned long long propagation;
    unsigned long long userns;
};

[[noreturn]] void cannotContain(const std::string &reason)
{
    const std::string line = "tarnbolt-contain: cannot contain: " + reason + "\n";
    (void)!::write(STDERR_FILENO, line.data(), line.size());
    ::_exit(kCannotContain);
}

std::string errorText(const std::string &what)
{
    return what + ": " + std::strerror(errno);
}

// Puts the error text of `what` in `why`; false.
bool failed(const std::string &what, std::string &why)
{
    why = errorText(what);
    return false;
}

// Every descriptor past the standard streams closes when the program starts
// (each is marked close-on-exec, so that those still needed until then stay).
void keepOnlyStandardStreams()
{
    if (::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) == 0)
        return;
    // A kernel before 5.11: each one, up to the limit.
    rlimit limit{};
    const rlim_t most = ::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY
        ? std::min<rlim_t>(limit.rlim_cur, 1 << 20)
        : 1 << 20;
    for (rlim_t fd = 3; fd < most; ++fd) {
        const int flags = ::fcntl(int(fd), F_GETFD);
        if (flags >= 0 && !(flags & FD_CLOEXEC) && ::fcntl(int(fd), F_SETFD, flags | FD_CLOEXEC) != 0)
            cannotContain(errorText("a descriptor left open"));
    }
}

bool writeFile(const char *path, const std::string &text)
{
    const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    return written;
}

// A user namespace (with a mount namespace, and network and IPC namespaces
// when `cutOff`) in which the caller keeps its own user and group ids.
bool enterUserNamespace(uid_t uid, gid_t gid, std::string &why, bool cutOff = false)
{
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS | (cutOff ? CLONE_NEWNET | CLONE_NEWIPC : 0)) != 0) {
        why = errorText("a user namespace");
        return false;
    }
    writeFile("/proc/self/setgroups", "deny");
    if (!writeFile("/proc/self/uid_map", std::to_string(uid) + " " + std::to_string(uid) + " 1\n")
        || !writeFile("/proc/self/gid_map", std::to_string(gid) + " " + std::to_string(gid) + " 1\n")) {
        why = errorText("the user namespace's id maps");
        return false;
    }
    return true;
}

void makeFolders(const std::string &path)
{
    for (std::size_t slash = path.find('/', 1); ; slash = path.find('/', slash + 1)) {
        ::mkdir(path.substr(0, slash).c_str(), 0700);
        if (slash == std::string::npos)
            break;
    }
}

// An option value for the mount data: the overlay separates its options with
// commas and its lower layers with colons, so both are escaped.
std::string escaped(const std::string &path)
{
    std::string text;
    for (char c : path) {
        if (c == ',' || c == ':' || c == '\\')
            text += '\\';
        text += c;
    }
    return text;
}

// The kernel's overlay of `lower` (by default the place itself) on `place`.
// Volatile: its upper layer is scratch, read and applied or thrown away
// once the run ends, so nothing of it is synced (each overlay would sync
// the upper file system as it ends: many for a shaped place, each waiting
// on the disk).
bool kernelOverlay(const std::string &place, const std::string &upper, const std::string &work, std::string &why,
                   const std::string &lower = {})
{
    const std::string data = "lowerdir=" + escaped(lower.empty() ? place : lower) + ",upperdir=" + escaped(upper)
        + ",workdir=" + escaped(work) + ",userxattr,volatile";
    if (::mount("overlay", place.c_str(), "overlay", 0, data.c_str()) == 0)
        return true;
    why = errorText("the overlay on " + place);
    return false;
}

std::string readWhole(const char *path)
{
    std::string text;
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return text;
    char buffer[16384];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        text.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fd);
    return text;
}

// The lines of a table, its heading left out.
std::vector<std::string> rowsOf(const char *path)
{
    std::vector<std::string> rows;
    const std::string table = readWhole(path);
    std::size_t at = table.find('\n');
    while (at != std::string::npos && at + 1 < table.size()) {
        const std::size_t end = table.find('\n', at + 1);
        rows.push_back(table.substr(at + 1, end == std::string::npos ? std::string::npos : end - at - 1));
        at = end;
    }
    return rows;
}

// The names sockets are bound to in a network namespace's table of local
// sockets (`table`: /proc/…/net/unix): paths, and abstract names after an '@'.
std::vector<std::string> boundNames(const char *table)
{
    std::vector<std::string> names;
    for (const std::string &line : rowsOf(table)) {
        // Num: RefCount Protocol Flags Type St Inode Path
        int pathAt = -1;
        char num[32];
        unsigned long refs = 0, protocol = 0, flags = 0, inode = 0;
        unsigned type = 0, state = 0;
        if (std::sscanf(line.c_str(), "%31s %lx %lx %lx %x %x %lu %n", num, &refs, &protocol, &flags, &type, &state,
                        &inode, &pathAt) >= 7 && pathAt >= 0 && static_cast<std::size_t>(pathAt) < line.size())
            names.push_back(line.substr(static_cast<std::size_t>(pathAt)));
    }
    return names;
}

// The mount points below `folder`, from the mount table.
std::vector<std::string> mountsBelow(const std::string &folder)
{
    std::vector<std::string> points;
    const std::string table = readWhole("/proc/self/mountinfo");
    std::size_t at = 0;
    while (at < table.size()) {
        std::size_t end = table.find('\n', at);
        if (end == std::string::npos)
            end = table.size();
        const std::string line = table.substr(at, end - at);
        at = end + 1;
        // id parent major:minor root mount-point ...
        std::size_t field = 0;
        for (int skip = 0; skip < 4 && field != std::string::npos; ++skip)
            field = line.find(' ', field + (skip ? 1 : 0));
        if (field == std::string::npos)
            continue;
        const std::size_t pointEnd = line.find(' ', field + 1);
        const std::string escapedPoint = line.substr(field + 1, pointEnd == std::string::npos ? std::string::npos : pointEnd - field - 1);
        std::string point;
        for (std::size_t i = 0; i < escapedPoint.size(); ++i) {
            if (escapedPoint[i] == '\\' && i + 3 < escapedPoint.size()) {
                point += static_cast<char>(std::strtol(escapedPoint.substr(i + 1, 3).c_str(), nullptr, 8));
                i += 3;
            } else {
                point += escapedPoint[i];
            }
        }
        if (point.rfind(folder + "/", 0) == 0)
            points.push_back(point);
    }
    return points;
}

// Where a place holds mounts of the caller's, the kernel will not take the
// place whole into an overlay (it would reveal what they cover), and no
// folder that holds one. Such a folder is shaped: an overlay of its own
// (its upper folder the place's upper folder, or that folder's entry of the
// same name, so that the upper layer reads as one) stands on a lower folder
// of the helper's that holds its entries' shapes:
//  - a file of the user's own (one name, no extended attributes, at most
//    kCopiedMost) is a copy, bytes, mode and times: written, renamed or
//    deleted like any other;
//  - a link is the same link;
//  - a small folder of the user's own (kCopiedEntriesMost entries at most,
//    all of them such files, links and folders) is a copy too;
//  - each other folder is an empty folder, with an overlay of its own on it
//    (or, where it holds mounts, shaped the same way); a mount is overlaid
//    the same way, its own files and all. A folder or mount the user may not
//    write to anyway is left read-only (bound from the real one), and so
//    is anything else (a larger file, a device, a socket): bound from the
//    real one, read-only.
// The shapes lie in a file system in memory of the run's own (DIR/<n>/shape
// in the helper's mount namespace), which ends with the run.
// New entries land in the upper folder as in any overlay. What the kernel
// will not do stays undone: a folder with an overlay on it cannot be
// renamed or removed (EBUSY), and a read-only entry not written (EROFS).
// The copies stand for the real entries: the reader compares the upper
// folder with the real ones, as for any place.
// Each folder the helper made in the upper layer for the overlays is named
// in DIR/outside as "part PATH" (its real path), each entry left read-only
// as "readonly PATH". The folders it made in the upper layer, with the
// real folders they stand for: one whose real folder went meanwhile
// (another program's in /tmp) is taken away again at the end, when empty.
std::vector<std::pair<std::string, std::string>> partFolders;
std::vector<std::string> readOnlyEntries;

constexpr off_t kCopiedMost = 1 << 20;  // the largest file copied
constexpr off_t kCopiedInAll = 8 << 20; // and all copied for one shaped folder
constexpr int kCopiedEntriesMost = 16;  // the most entries a folder copied whole holds

// Removes what `path` holds and `path` itself, links not followed.
void removeTree(const std::string &path)
{
    if (::unlink(path.c_str()) == 0 || errno == ENOENT)
        return;
    if (DIR *entries = ::opendir(path.c_str())) {
        while (const struct dirent *entry = ::readdir(entries)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..")
                removeTree(path + "/" + name);
        }
        ::closedir(entries);
    }
    ::rmdir(path.c_str());
}

// Copies the file `from` to `to` (a new file), its bytes, mode and times;
// false (with nothing left at `to`) when it cannot.
bool copyFile(const std::string &from, const std::string &to, const struct stat &status)
{
    const int source = ::open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (source < 0)
        return false;
    const int target = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    bool copied = target >= 0 && ::flistxattr(source, nullptr, 0) == 0;
    for (off_t left = status.st_size; copied && left > 0;) {
        const ssize_t put = ::copy_file_range(source, nullptr, target, nullptr, static_cast<std::size_t>(left), 0);
        if (put > 0) {
            left -= put;
            continue;
        }
        if (put < 0 && errno == EINTR)
            continue;
        // Another file system, or the file shrank: byte by byte.
        char buffer[65536];
        const ssize_t got = ::read(source, buffer, sizeof buffer);
        copied = got > 0 && ::write(target, buffer, static_cast<std::size_t>(got)) == got;
        left -= got > 0 ? got : 0;
    }
    const struct timespec times[2] = {status.st_atim, status.st_mtim};
    copied = copied && ::fchmod(target, status.st_mode & 07777) == 0 && ::futimens(target, times) == 0;
    ::close(source);
    if (target >= 0)
        ::close(target);
    if (!copied && target >= 0)
        ::unlink(to.c_str());
    return copied;
}

// Whether the folder `path` may be copied whole into a shape: the user's own
// all through (files of one name each, no extended attributes), holding at
// most `left` entries; their bytes are added to `bytes`.
bool copiable(const std::string &path, int &left, off_t &bytes)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    DIR *entries = fd < 0 ? nullptr : ::fdopendir(fd);
    if (!entries) {
        if (fd >= 0)
            ::close(fd);
        return false;
    }
    bool fits = ::flistxattr(fd, nullptr, 0) == 0;
    while (const struct dirent *entry = fits ? ::readdir(entries) : nullptr) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        struct stat status {};
        fits = --left >= 0 && ::fstatat(fd, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0
            && status.st_uid == ::getuid();
        if (fits && S_ISDIR(status.st_mode))
            fits = copiable(path + "/" + name, left, bytes);
        else if (fits && S_ISREG(status.st_mode))
            fits = status.st_nlink == 1 && status.st_size <= kCopiedMost && (bytes += status.st_size) <= kCopiedInAll;
        else
            fits = fits && S_ISLNK(status.st_mode);
    }
    ::closedir(entries);
    return fits;
}

// Copies the link `from` to `to`, its target and times.
bool copyLink(const std::string &from, const std::string &to, const struct stat &status)
{
    std::vector<char> target(static_cast<std::size_t>(std::max<off_t>(status.st_size, 255)) + 1, '\0');
    const ssize_t size = ::readlink(from.c_str(), target.data(), target.size() - 1);
    const struct timespec times[2] = {status.st_atim, status.st_mtim};
    return size >= 0 && ::symlink(target.data(), to.c_str()) == 0
        && ::utimensat(AT_FDCWD, to.c_str(), times, AT_SYMLINK_NOFOLLOW) == 0;
}

// Copies the folder `from` (found `copiable`) to `to`, with its mode and times.
bool copyFolder(const std::string &from, const std::string &to, const struct stat &status)
{
    if (::mkdir(to.c_str(), 0700) != 0)
        return false;
    DIR *entries = ::opendir(from.c_str());
    bool copied = entries != nullptr;
    while (const struct dirent *entry = copied ? ::readdir(entries) : nullptr) {
        const std::string name = entry->d_name;
        struct stat inner {};
        if (name == "." || name == "..")
            continue;
        copied = ::lstat((from + "/" + name).c_str(), &inner) == 0;
        if (copied && S_ISDIR(inner.st_mode))
            copied = copyFolder(from + "/" + name, to + "/" + name, inner);
        else if (copied && S_ISLNK(inner.st_mode))
            copied = copyLink(from + "/" + name, to + "/" + name, inner);
        else if (copied)
            copied = copyFile(from + "/" + name, to + "/" + name, inner);
    }
    if (entries)
        ::closedir(entries);
    const struct timespec times[2] = {status.st_atim, status.st_mtim};
    return copied && ::chmod(to.c_str(), status.st_mode & 07777) == 0 && ::utimensat(AT_FDCWD, to.c_str(), times, 0) == 0;
}

// Whether the user may write to what `status` describes (as its owner, its
// group, or anyone).
bool userMayWrite(const struct stat &status)
{
    return status.st_uid == ::getuid() || (status.st_mode & S_IWOTH)
        || ((status.st_mode & S_IWGRP) && status.st_gid == ::getgid());
}

// The mounts below the places that were read-only as the helper started
// (noted before it makes everything else read-only itself): overlaid, the
// trial would write there and the command run for real would not, so each
// is left read-only.
std::set<std::string> readOnlyMounts;

void noteIfReadOnly(const std::string &point)
{
    struct statvfs status {};
    if (::statvfs(point.c_str(), &status) == 0 && (status.f_flag & ST_RDONLY))
        readOnlyMounts.insert(point);
}

// Whether the mount at `path` (as the place names it) was read-only.
bool onReadOnlyMount(const std::string &path)
{
    return readOnlyMounts.count(path) > 0;
}

struct Shaping {
    std::string scratch;             // the run's folder's numbered place folder, as reached
    std::vector<std::string> mounts; // every mount below the place, before any overlay stood
    std::vector<std::string> keepOut; // the program's scratch folders: never copied
    int folders = 0;                 // shape and work folders made so far
    off_t copied = 0;                // bytes copied so far
};

// Shapes `folder` (see above): `real` reaches the real folder (its entries
// and mounts) once overlays stand on `folder`.
bool overlayShaped(const std::string &folder, const std::string &real, const std::string &upper, Shaping &shaping,
                   std::string &why)
{
    DIR *entries = ::opendir(real.c_str());
    if (!entries) {
        why = errorText(folder);
        return false;
    }
    std::vector<std::string> names;
    while (const struct dirent *entry = ::readdir(entries)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    ::closedir(entries);
    const std::string shape = shaping.scratch + "/shape/" + std::to_string(shaping.folders);
    const std::string work = shaping.scratch + "/parts/" + std::to_string(shaping.folders++);
    // (The parts folder stands once the first one does.)
    ::mkdir(shape.c_str(), 0700);
    if (::mkdir(work.c_str(), 0700) != 0)
        makeFolders(work);
    std::vector<std::string> folders;
    std::vector<std::string> bound;
    // Each shaped folder copies up to kCopiedInAll of its own, so that what
    // a crowded /tmp copies of other programs' files never decides whether
    // a folder of the user's below it is a copy (a handful of folders hold
    // mounts: the shapes' file system of 64 MB bounds them all, and a copy
    // that does not fit there is an overlay instead).
    off_t copied = 0;
    for (const std::string &name : names) {
        const std::string from = real + "/" + name;
        const std::string to = shape + "/" + name;
        struct stat status {};
        if (::lstat(from.c_str(), &status) != 0)
            continue; // gone meanwhile
        if (S_ISDIR(status.st_mode)) {
            // A small folder of the user's own is copied whole (it can be
            // renamed and removed then, and needs no overlay); any other
            // gets an overlay of its own below.
            const std::string path = folder + "/" + name;
            const auto holds = [&path](const std::string &inner) { return inner == path || inner.rfind(path + "/", 0) == 0; };
            const bool mounts = std::any_of(shaping.mounts.begin(), shaping.mounts.end(), holds);
            const bool keptOut = std::any_of(shaping.keepOut.begin(), shaping.keepOut.end(), holds);
            int left = kCopiedEntriesMost;
            off_t bytes = copied;
            if (!mounts && !keptOut && status.st_uid == ::getuid() && copiable(from, left, bytes)
                && copyFolder(from, to, status)) {
                shaping.copied += bytes - copied;
                copied = bytes;
                continue;
            }
            removeTree(to);
            ::mkdir(to.c_str(), 0700);
            folders.push_back(name);
            // Its upper folder, before the overlay it stands in does.
            if ((userMayWrite(status) || mounts) && !onReadOnlyMount(path)) {
                const std::string partUpper = upper + "/" + name;
                if (::mkdir(partUpper.c_str(), 0700) == 0)
                    partFolders.emplace_back(partUpper, path);
                ::chmod(partUpper.c_str(), status.st_mode & 07777);
            }
            continue;
        }
        if (S_ISLNK(status.st_mode) && copyLink(from, to, status))
            continue;
        const bool copies = S_ISREG(status.st_mode) && status.st_uid == ::getuid() && status.st_nlink == 1
            && status.st_size <= kCopiedMost && copied + status.st_size <= kCopiedInAll;
        if (copies && copyFile(from, to, status)) {
            copied += status.st_size;
            shaping.copied += status.st_size;
            continue;
        }
        const int placeholder = ::open(to.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        if (placeholder >= 0) {
            ::close(placeholder);
            bound.push_back(name);
        }
    }
    if (!kernelOverlay(folder, upper, work, why, shape))
        return false;
    for (const std::string &name : folders) {
        const std::string path = folder + "/" + name;
        const std::string from = real + "/" + name;
        struct stat status {};
        if (::stat(from.c_str(), &status) != 0) {
            ::rmdir(path.c_str()); // gone meanwhile (another program's in /tmp): gone here too
            continue;
        }
        const bool mounted = std::find(shaping.mounts.begin(), shaping.mounts.end(), path) != shaping.mounts.end();
        const bool holdsMounts = std::any_of(shaping.mounts.begin(), shaping.mounts.end(), [&path](const std::string &point) {
            return point.rfind(path + "/", 0) == 0;
        });
        bool overlaid = false;
        if ((userMayWrite(status) || holdsMounts || mounted) && !onReadOnlyMount(path)) {
            const std::string partUpper = upper + "/" + name;
            const std::string partWork = shaping.scratch + "/parts/" + std::to_string(shaping.folders++);
            ::mkdir(partWork.c_str(), 0700);
            std::string partWhy;
            overlaid = kernelOverlay(path, partUpper, partWork, partWhy, from)
                || ((holdsMounts || mounted) && overlayShaped(path, from, partUpper, shaping, partWhy));
        }
        if (overlaid)
            continue;
        // Left read-only: the real folder (or mount) with what it holds.
        if (::mount(from.c_str(), path.c_str(), nullptr, MS_BIND | MS_REC, nullptr) == 0)
            readOnlyEntries.push_back(path);
        else if (errno == ENOENT)
            ::rmdir(path.c_str());
        else
            return failed("the folder " + path, why);
    }
    for (const std::string &name : bound) {
        const std::string path = folder + "/" + name;
        if (::mount((real + "/" + name).c_str(), path.c_str(), nullptr, MS_BIND, nullptr) == 0)
            readOnlyEntries.push_back(path);
        else if (errno == ENOENT)
            ::unlink(path.c_str());
        else
            return failed(path, why);
    }
    return true;
}

// The FUSE device: TARNBOLT_FUSE_DEVICE where a test points it elsewhere
// (a path that does not open: as where /dev/fuse is not the user's).
int openFuseDevice(std::string &why, int flags = O_CLOEXEC)
{
    const char *given = std::getenv("TARNBOLT_FUSE_DEVICE");
    const char *path = given && *given ? given : "/dev/fuse";
    const int device = ::open(path, O_RDWR | flags);
    if (device < 0)
        why = errorText(path);
    return device;
}

// A child of the helper that serves a mount the helper makes for it (a FUSE
// daemon): in a process group of its own (a signal to the command's group
// must not end it) and a mount namespace of its own, copied before that
// mount and the overlays stand, so that what it does on the place never
// comes back through its own mount and waits for itself. Returns as fork()
// does, once the child has its namespace: 0 in the child, which goes on only
// once the helper writes a byte to `mounted` (its mount stands: a FUSE
// device reads nothing before) and ends where the helper closes it unwritten;
// the child's process id in the helper; -1 (with `why`, naming the child
// `who`) where no child could have its namespace.
pid_t forkForMount(const std::string &who, int &mounted, std::string &why)
{
    int unshared[2];
    int mounting[2];
    if (::pipe2(unshared, O_CLOEXEC) != 0) {
        why = errorText("pipe");
        return -1;
    }
    if (::pipe2(mounting, O_CLOEXEC) != 0) {
        why = errorText("pipe");
        ::close(unshared[0]);
        ::close(unshared[1]);
        return -1;
    }
    const pid_t child = ::fork();
    if (child == 0) {
        ::setpgid(0, 0);
        if (::unshare(CLONE_NEWNS) != 0)
            ::_exit(127);
        char go = 0;
        (void)!::write(unshared[1], &go, 1);
        ::close(mounting[1]);
        if (::read(mounting[0], &go, 1) != 1)
            ::_exit(127);
        return 0;
    }
    ::close(unshared[1]);
    ::close(mounting[0]);
    char go = 0;
    const bool ready = child > 0 && ::read(unshared[0], &go, 1) == 1;
    ::close(unshared[0]);
    if (!ready) {
        why = child > 0 ? who + " could not have a mount namespace of its own" : errorText("fork");
        ::close(mounting[1]);
        if (child > 0)
            ::waitpid(child, nullptr, 0);
        return -1;
    }
    mounted = mounting[1];
    return child;
}

// fuse-overlayfs in the foreground, as a child of the helper, serving a
// mount the helper makes on `place` itself; answers its process id once the
// mount stands (the daemon may still be starting: a call on the mount waits
// for it, and fuseServes tells whether it came up), or -1. The daemon lives
// in a mount namespace of its own where `place` stays the plain folder (and
// /proc its own): what it does on its layers, which may lie inside `place`
// (the scratch in the home folder or /tmp), never comes back through its own
// mount and waits for itself.
pid_t fuseOverlay(const std::string &place, const std::string &upper, const std::string &work, uid_t uid, gid_t gid,
                  std::string &why)
{
    const int device = openFuseDevice(why, 0); // the daemon's, passed on by number
    if (device < 0)
        return -1;
    // fast_ino: the daemon knows a folder's entries by their numbers as the
    // listing gives them, apart from what it made itself. Without it, it
    // keys both by inode number alone and takes a folder the command makes
    // for any folder of that number it once listed: where another program
    // deleted that folder meanwhile (the place is the live home folder or
    // /tmp) and the file system gave its number to the new one, the new
    // folder reads as the deleted one and everything in it as missing
    // ("mkdir -p a/b" then "a/b/x: No such file or directory", or a moved
    // folder's copy failing).
    const std::string options = "lowerdir=" + escaped(place) + ",upperdir=" + escaped(upper) + ",workdir="
        + escaped(work) + ",fast_ino=1";
    int mounted = -1;
    const pid_t daemon = forkForMount("fuse-overlayfs", mounted, why);
    if (daemon < 0) {
        ::close(device);
        return -1;
    }
    if (daemon == 0) {
        // Its notes ("unknown argument ignored: lazytime") are not the command's.
        const int null = ::open("/dev/null", O_RDWR);
        if (null >= 0) {
            ::dup2(null, STDIN_FILENO);
            ::dup2(null, STDOUT_FILENO);
            ::dup2(null, STDERR_FILENO);
        }
        const char *fuse = std::getenv("TARNBOLT_FUSE_OVERLAYFS");
        const char *program = fuse && *fuse ? fuse : "fuse-overlayfs";
        const std::string mountpoint = "/dev/fd/" + std::to_string(device);
        ::execlp(program, program, "-f", "-o", options.c_str(), mountpoint.c_str(), static_cast<char *>(nullptr));
        ::_exit(127);
    }
    const std::string data = "default_permissions,allow_other,fd=" + std::to_string(device)
        + ",rootmode=40000,user_id=" + std::to_string(uid) + ",group_id=" + std::to_string(gid);
    const bool stands = ::mount("fuse-overlayfs", place.c_str(), "fuse.fuse-overlayfs", MS_NODEV | MS_NOSUID, data.c_str()) == 0;
    if (!stands)
        why = errorText("the fuse mount on " + place);
    else
        (void)!::write(mounted, "", 1);
    ::close(mounted);
    ::close(device); // the daemon holds it: the mount ends when it does
    if (!stands) {
        ::kill(daemon, SIGKILL);
        ::waitpid(daemon, nullptr, 0);
        return -1;
    }
    return daemon;
}

// Whether the daemon fuseOverlay started serves `place`: once it answers (a
// daemon that ended aborts the mount). Where it does not, its mount is gone
// and the daemon ended.
bool fuseServes(const std::string &place, pid_t daemon, std::string &why)
{
    struct stat served {};
    if (::stat(place.c_str(), &served) == 0)
        return true;
    why = "fuse-overlayfs could not serve " + place;
    ::umount2(place.c_str(), MNT_DETACH);
    ::kill(daemon, SIGKILL);
    ::waitpid(daemon, nullptr, 0);
    return false;
}

// The own folder of `place` (a place that holds mounts, where the helper may
// not take it: see ownFolderOf), served by a child of the helper
// (OwnFolderServer.h) and mounted at `lower`: the kernel overlays it as it
// does the copy the root road takes. The child (see forkForMount) reads the
// place as it was before this mount and the place's overlay stood, holding
// nothing of the caller's; it ends when the mount has gone, with the last
// process of the run. Its process id, or -1 with nothing mounted.
pid_t ownFolderServed(const std::string &place, const std::string &lower, uid_t uid, gid_t gid, std::string &why)
{
    const int device = openFuseDevice(why);
    if (device < 0)
        return -1;
    const int root = ::open(place.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (root < 0) {
        why = errorText(place);
        ::close(device);
        return -1;
    }
    int mounted = -1;
    const pid_t server = forkForMount("the server of " + place + "'s own folder", mounted, why);
    if (server == 0) {
        const int null = ::open("/dev/null", O_RDWR);
        for (int stream : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO})
            ::dup2(null, stream);
        // Nothing else of the caller's or the helper's: only the device and the folder.
        const unsigned low = static_cast<unsigned>(std::min(device, root));
        const unsigned high = static_cast<unsigned>(std::max(device, root));
        if (low > 3)
            ::syscall(SYS_close_range, 3u, low - 1, 0u);
        if (high > low + 1)
            ::syscall(SYS_close_range, low + 1, high - 1, 0u);
        ::syscall(SYS_close_range, high + 1, ~0u, 0u);
        // A node the kernel holds keeps a descriptor open.
        struct rlimit files {};
        if (::getrlimit(RLIMIT_NOFILE, &files) == 0) {
            files.rlim_cur = files.rlim_max;
            ::setrlimit(RLIMIT_NOFILE, &files);
        }
        // It reads as the caller: none of the rights the helper holds in
        // its user namespace (it could otherwise read the caller's own files
        // that the caller's mode bits keep from the caller).
        ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0);
        __user_cap_header_struct capHeader{_LINUX_CAPABILITY_VERSION_3, 0};
        __user_cap_data_struct noCaps[2] = {};
        if (::syscall(SYS_capset, &capHeader, noCaps) != 0)
            ::_exit(127);
        tarnbolt::contain::serveOwnFolder(device, root);
        ::_exit(0);
    }
    ::close(root);
    if (server < 0) {
        ::close(device);
        return -1;
    }
    const std::string data = "fd=" + std::to_string(device) + ",rootmode=40000,user_id=" + std::to_string(uid)
        + ",group_id=" + std::to_string(gid) + ",default_permissions,allow_other";
    const bool stands =
        ::mount("tarnbolt-own", lower.c_str(), "fuse.tarnbolt-own", MS_NODEV | MS_NOSUID | MS_RDONLY, data.c_str()) == 0;
    if (!stands)
        why = errorText("the mount of " + place + "'s own folder");
    else
        (void)!::write(mounted, "", 1);
    ::close(mounted); // (unwritten: the server ends)
    ::close(device); // the server holds it: the mount ends when it does
    if (!stands) {
        ::kill(server, SIGKILL);
        ::waitpid(server, nullptr, 0);
        return -1;
    }
    return server;
}

// Once the run has a user namespace of its own, every mount of the caller's
// is locked there: the kernel takes no folder that holds one into an
// overlay (EINVAL: it would reveal what the mount covers), binds none
// without what is mounted below it (EINVAL too), and a recursive bind copies
// the lock. Where the caller may mount in its own namespace (root, or a user
// mapped to root in a namespace of its own), the helper takes a copy of such
// a place's own folder before the run's user namespace: a mount of its own,
// detached, read-only, without what is mounted below the place. In the run it
// stands at DIR/<n>/lower, where nothing is locked, and the kernel overlays it
// (overlayBelowMounts). -1 where the caller may not (a user): the helper's
// own server then shows that folder (ownFolderServed), else the place is
// shaped.
int ownFolderOf(const std::string &place)
{
    const int tree = static_cast<int>(::syscall(SYS_open_tree, AT_FDCWD, place.c_str(), OPEN_TREE_CLONE | OPEN_TREE_CLOEXEC));
    const MountAttr readOnly{MOUNT_ATTR_RDONLY, 0, 0, 0};
    if (tree >= 0 && ::syscall(SYS_mount_setattr, tree, "", AT_EMPTY_PATH, &readOnly, sizeof readOnly) != 0) {
        ::close(tree);
        return -1;
    }
    return tree;
}

// The kernel's overlay of a place that holds mounts, on its own folder
// `lower` (see ownFolderOf), where each mount below it is the empty folder it
// covers; each outermost mount is then put back at its path in the merged
// view: one the user may write to as an overlay of its own (its lower layer
// the mount, reached through `real`; its upper folder the place's upper
// folder's entry of the same path, made before the place's overlay stands,
// so that the upper layer reads as one; each folder made for it is named
// "part PATH"), any other, and one the kernel refuses (it holds mounts of
// its own), bound read-only with what it holds ("readonly PATH"). `scratch`
// holds the work folders. False, with nothing mounted, where the place's
// own overlay cannot stand.
bool overlayBelowMounts(const std::string &place, const std::string &real, const std::string &lower,
                        const std::string &upper, const std::string &scratch, const std::vector<std::string> &mounts,
                        std::string &why)
{
    std::vector<std::string> outermost;
    for (const std::string &point : mounts) {
        const bool inner = std::any_of(mounts.begin(), mounts.end(), [&point](const std::string &other) {
            return point.rfind(other + "/", 0) == 0;
        });
        if (!inner && std::find(outermost.begin(), outermost.end(), point) == outermost.end())
            outermost.push_back(point);
    }
    const std::size_t partsBefore = partFolders.size();
    std::vector<bool> overlaid(outermost.size(), false);
    for (std::size_t k = 0; k < outermost.size(); ++k) {
        const std::string inside = outermost[k].substr(place.size() + 1);
        struct stat status {};
        if (::stat((real + "/" + inside).c_str(), &status) != 0 || !S_ISDIR(status.st_mode) || !userMayWrite(status)
            || onReadOnlyMount(outermost[k]))
            continue;
        overlaid[k] = true;
        for (std::size_t slash = inside.find('/');; slash = inside.find('/', slash + 1)) {
            const std::string part = inside.substr(0, slash);
            const std::string partUpper = upper + "/" + part;
            struct stat partStatus {};
            if (::stat((real + "/" + part).c_str(), &partStatus) == 0 && ::mkdir(partUpper.c_str(), 0700) == 0) {
                partFolders.emplace_back(partUpper, place + "/" + part);
                ::chmod(partUpper.c_str(), partStatus.st_mode & 07777);
            }
            if (slash == std::string::npos)
                break;
        }
    }
    if (!kernelOverlay(place, upper, scratch + "/work", why, lower)) {
        while (partFolders.size() > partsBefore) {
            ::rmdir(partFolders.back().first.c_str());
            partFolders.pop_back();
        }
        return false;
    }
    const MountAttr readOnly{MOUNT_ATTR_RDONLY, 0, 0, 0};
    for (std::size_t k = 0; k < outermost.size(); ++k) {
        const std::string &path = outermost[k];
        const std::string inside = path.substr(place.size() + 1);
        const std::string from = real + "/" + inside;
        if (overlaid[k]) {
            const std::string work = scratch + "/mounts/" + std::to_string(k);
            makeFolders(work);
            std::string mountWhy;
            if (kernelOverlay(path, upper + "/" + inside, work, mountWhy, from))
                continue;
        }
        if (::mount(from.c_str(), path.c_str(), nullptr, MS_BIND | MS_REC, nullptr) == 0
            && ::syscall(SYS_mount_setattr, AT_FDCWD, path.c_str(), AT_RECURSIVE, &readOnly, sizeof readOnly) == 0) {
            readOnlyEntries.push_back(path);
            continue;
        }
        if (errno != ENOENT) // else gone meanwhile
            cannotContain(errorText("the mount " + path));
    }
    return true;
}

// ---------------------------------------------------------------------------
// The outside: sockets of the desktop, and the filter that sees attempts

// A bus's sockets: paths, or abstract names ('@' for zero bytes).
struct BusSockets {
    std::set<std::string> paths;
    std::set<std::string> names;
    // The bus's id as its address gives it ("guid="): a client checks it.
    std::string id = "7461726e626f6c74636f6e7461696e00";
};

struct OutsideSockets {
    std::vector<std::string> paths;          // covered in the run
    std::set<std::pair<dev_t, ino_t>> files; // their files, however reached
    std::set<std::string> abstractNames;     // as /proc/net/unix writes them: '@' for each zero byte
    BusSockets sessionBus;
    BusSockets systemBus;
};

// A bus's sockets from its address in the environment variable `variable`
// ("unix:path=…", "unix:abstract=…", several separated by ';'), else
// `fallback` (a path).
void readBus(const char *variable, const std::string &fallback, BusSockets &bus)
{
    const char *address = std::getenv(variable);
    const std::string text = address ? address : "";
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find(';', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string one = text.substr(start, end - start);
        start = end + 1;
        if (one.rfind("unix:", 0) != 0)
            continue;
        std::size_t at = 5;
        while (at <= one.size()) {
            std::size_t comma = one.find(',', at);
            if (comma == std::string::npos)
                comma = one.size();
            const std::string pair = one.substr(at, comma - at);
            at = comma + 1;
            std::string value;
            for (std::size_t i = pair.find('=') + 1; i > 0 && i < pair.size(); ++i) {
                if (pair[i] == '%' && i + 2 < pair.size()) {
                    value += static_cast<char>(std::strtol(pair.substr(i + 1, 2).c_str(), nullptr, 16));
                    i += 2;
                } else {
                    value += pair[i];
                }
            }
            if (pair.rfind("path=", 0) == 0)
                bus.paths.insert(value);
            else if (pair.rfind("abstract=", 0) == 0)
                bus.names.insert(value);
            else if (pair.rfind("guid=", 0) == 0 && value.size() == 32)
                bus.id = value;
        }
    }
    if (bus.paths.empty() && bus.names.empty() && !fallback.empty())
        bus.paths.insert(fallback);
}

// Every socket with a path or an abstract name in the caller's network
// namespace (read before the run leaves it).
OutsideSockets outsideSockets()
{
    OutsideSockets sockets;
    for (const std::string &name : boundNames("/proc/self/net/unix")) {
        if (name[0] == '@') {
            sockets.abstractNames.insert(name.substr(1));
        } else if (name[0] == '/') {
            struct stat status {};
            if (::stat(name.c_str(), &status) == 0 && S_ISSOCK(status.st_mode)
                && sockets.files.insert({status.st_dev, status.st_ino}).second)
                sockets.paths.push_back(name);
        }
    }
    // The session bus from DBUS_SESSION_BUS_ADDRESS, else $XDG_RUNTIME_DIR/bus;
    // the system bus from DBUS_SYSTEM_BUS_ADDRESS, else its usual socket.
    const char *runtime = std::getenv("XDG_RUNTIME_DIR");
    readBus("DBUS_SESSION_BUS_ADDRESS", runtime && *runtime ? std::string(runtime) + "/bus" : std::string(), sockets.sessionBus);
    readBus("DBUS_SYSTEM_BUS_ADDRESS", "/run/dbus/system_bus_socket", sockets.systemBus);
    return sockets;
}

// Covers each outside socket with /dev/null (in the overlays, their merged
// view): connecting to a device is refused.
void coverOutsideSockets(const OutsideSockets &sockets)
{
    for (const std::string &path : sockets.paths) {
        struct stat status {};
        if (::lstat(path.c_str(), &status) == 0 && S_ISSOCK(status.st_mode))
            ::mount("/dev/null", path.c_str(), nullptr, MS_BIND, nullptr);
    }
}

// The outside sockets that lie in a place to be overlaid, held before the
// overlays stand: the overlay shows a socket of its lower layer as a file
// of its own, where nothing listens.
std::vector<std::pair<int, std::string>> holdSocketsIn(const OutsideSockets &sockets, const std::vector<std::string> &places)
{
    std::vector<std::pair<int, std::string>> held;
    for (const std::string &path : sockets.paths) {
        const bool inPlace = std::any_of(places.begin(), places.end(), [&path](const std::string &place) {
            return path.rfind(place + "/", 0) == 0;
        });
        const int fd = inPlace ? ::open(path.c_str(), O_PATH | O_CLOEXEC | O_NOFOLLOW) : -1;
        if (fd >= 0)
            held.emplace_back(fd, path);
    }
    return held;
}

// Puts each held socket back in the overlay's merged view: the run the
// user allowed reaches them as the user does.
void passSocketsThrough(const std::vector<std::pair<int, std::string>> &held)
{
    for (const auto &[fd, path] : held) {
        ::mount(("/proc/self/fd/" + std::to_string(fd)).c_str(), path.c_str(), nullptr, MS_BIND, nullptr);
        ::close(fd);
    }
}

// The FIFOs given with --pass (pipes another program reads, which the card
// named and the user allowed), held before the overlays stand: each is put
// back in the overlay's merged view like the sockets above. Anything else
// there is not passed.
std::vector<std::pair<int, std::string>> holdPipes(const std::vector<std::string> &paths)
{
    std::vector<std::pair<int, std::string>> held;
    for (const std::string &path : paths) {
        const int fd = ::open(path.c_str(), O_PATH | O_CLOEXEC | O_NOFOLLOW);
        struct stat status {};
        if (fd >= 0 && ::fstat(fd, &status) == 0 && S_ISFIFO(status.st_mode))
            held.emplace_back(fd, path);
        else if (fd >= 0)
            ::close(fd);
    }
    return held;
}

// ---------------------------------------------------------------------------
// Channels that are not sockets: terminals, System V IPC and POSIX message
// queues, keys

// The most terminals the run's devpts stands in for.
constexpr int kMostTerminals = 4096;

// The numbers of the caller's terminals (/dev/pts/N), read before the run
// has a devpts of its own.
std::set<int> terminalNumbers()
{
    std::set<int> numbers;
    DIR *entries = ::opendir("/dev/pts");
    if (!entries)
        return numbers;
    while (const struct dirent *entry = ::readdir(entries)) {
        char *end = nullptr;
        const long number = std::strtol(entry->d_name, &end, 10);
        if (end != entry->d_name && *end == '\0' && number >= 0 && number < kMostTerminals)
            numbers.insert(static_cast<int>(number));
    }
    ::closedir(entries);
    return numbers;
}

// A devpts of the run's own on /dev/pts, where /dev/ptmx opens too: no
// terminal of the caller's is there. It holds a terminal of the same number
// for each of the caller's, so that the names a command lists (/dev/pts/*)
// are there; the filter refuses and names an open of one. Their masters stay
// open in `masters` for the run. Returns the numbers made.
std::set<int> ownTerminals(const std::set<int> &numbers, std::vector<int> &masters)
{
    std::set<int> made;
    struct stat status {};
    if (::stat("/dev/pts", &status) != 0 || !S_ISDIR(status.st_mode))
        return made;
    if (::mount("devpts", "/dev/pts", "devpts", MS_NOSUID | MS_NOEXEC, "newinstance,ptmxmode=0666,mode=0620") != 0)
        cannotContain(errorText("a devpts of the run's own"));
    // Numbers are given from 0 up: those the caller has not go again.
    std::vector<int> spare;
    for (int n = 0; !numbers.empty() && n <= *numbers.rbegin(); ++n) {
        const int master = ::open("/dev/pts/ptmx", O_RDWR | O_NOCTTY | O_CLOEXEC);
        int number = -1;
        int unlock = 0;
        if (master < 0 || ::ioctl(master, TIOCGPTN, &number) != 0 || ::ioctl(master, TIOCSPTLCK, &unlock) != 0) {
            if (master >= 0)
                ::close(master);
            break;
        }
        if (numbers.count(number) != 0) {
            masters.push_back(master);
            made.insert(number);
        } else {
            spare.push_back(master);
        }
    }
    for (int master : spare)
        ::close(master);
    return made;
}

// The numbers of a line of /proc/sysvipc/*: the third (the mode) is octal.
std::vector<long long> numbersOf(const std::string &line)
{
    std::vector<long long> numbers;
    const char *at = line.c_str();
    for (;;) {
        char *end = nullptr;
        const long long number = std::strtoll(at, &end, numbers.size() == 2 ? 8 : 10);
        if (end == at)
            return numbers;
        numbers.push_back(number);
        at = end;
    }
}

// The caller's System V objects that it may remove (the user's own), and
// its POSIX message queues (/dev/mqueue): the run has an IPC namespace of
// its own, where each has a stand-in of the same id, key, mode and size (a
// queue with copies of its messages, semaphores with their values; shared
// memory reads as zeros), so that a command lists them, and may remove or
// use them, as it would outside. What it did to them is read at the end:
// the report's line "ipc removed" when it removed one, "ipc used" when it
// sent to, took from, attached, set or changed one.
class IpcStandIns {
public:
    // Reads the caller's objects; before the run's IPC namespace.
    void read()
    {
        const uid_t me = ::geteuid();
        const auto removable = [me](long long uid, long long creator) {
            return me == 0 || uid == me || creator == me;
        };
        // key msqid perms cbytes qnum lspid lrpid uid gid cuid cgid ...
        for (const std::string &row : rowsOf("/proc/sysvipc/msg")) {
            const std::vector<long long> n = numbersOf(row);
            if (n.size() < 11 || !removable(n[7], n[9]))
                continue;
            Object queue = Object::of('q', n[1], n[0], n[2]);
            struct msqid_ds status {};
            if (::msgctl(queue.id, IPC_STAT, &status) == 0)
                queue.size = status.msg_qbytes;
            // Copies (MSG_COPY): the queue keeps them.
            struct {
                long type;
                char text[65536];
            } message;
            for (long long index = 0; index < std::min<long long>(n[4], 4096); ++index) {
                const ssize_t got = ::msgrcv(queue.id, &message, sizeof message.text, index,
                                             IPC_NOWAIT | MSG_NOERROR | 040000 /* MSG_COPY */);
                if (got < 0)
                    break;
                queue.messages.emplace_back(message.type, std::string(message.text, static_cast<std::size_t>(got)));
            }
            m_objects.push_back(std::move(queue));
        }
        // key shmid perms size cpid lpid nattch uid gid cuid cgid ...; a
        // segment marked to go with its last user is no longer to remove.
        for (const std::string &row : rowsOf("/proc/sysvipc/shm")) {
            const std::vector<long long> n = numbersOf(row);
            if (n.size() < 11 || !removable(n[7], n[9]) || (n[2] & SHM_DEST))
                continue;
            m_objects.push_back(Object::of('m', n[1], n[0], n[2], n[3]));
        }
        // key semid perms nsems uid gid cuid cgid ...
        for (const std::string &row : rowsOf("/proc/sysvipc/sem")) {
            const std::vector<long long> n = numbersOf(row);
            if (n.size() < 8 || !removable(n[4], n[6]) || n[3] <= 0)
                continue;
            Object set = Object::of('s', n[1], n[0], n[2], n[3]);
            set.values.resize(set.size);
            if (::semctl(set.id, 0, GETALL, Values{set.values.data()}) != 0)
                set.values.assign(set.size, 0);
            m_objects.push_back(std::move(set));
        }
        if (DIR *entries = ::opendir("/dev/mqueue")) {
            while (const struct dirent *entry = ::readdir(entries)) {
                const std::string name = std::string("/") + entry->d_name;
                if (name == "/." || name == "/..")
                    continue;
                const mqd_t queue = ::mq_open(name.c_str(), O_RDONLY | O_NONBLOCK);
                struct mq_attr attributes {};
                struct stat status {};
                if (queue != mqd_t(-1) && ::mq_getattr(queue, &attributes) == 0 && ::fstat(queue, &status) == 0) {
                    Object posix = Object::of('p', -1, 0, status.st_mode);
                    posix.name = name;
                    posix.attributes = attributes;
                    m_objects.push_back(std::move(posix));
                }
                if (queue != mqd_t(-1))
                    ::mq_close(queue);
            }
            ::closedir(entries);
        }
    }

    // Makes the stand-ins; in the run's IPC namespace.
    void make()
    {
        for (Object &object : m_objects) {
            const key_t key = object.key;
            const int create = IPC_CREAT | IPC_EXCL | 0600;
            if (object.kind == 'q') {
                sameId("/proc/sys/kernel/msg_next_id", object.id);
                object.standIn = ::msgget(key, create);
                for (const auto &[type, text] : object.messages) {
                    std::vector<char> bytes(sizeof(long) + text.size());
                    std::memcpy(bytes.data(), &type, sizeof type);
                    std::memcpy(bytes.data() + sizeof type, text.data(), text.size());
                    ::msgsnd(object.standIn, bytes.data(), text.size(), IPC_NOWAIT);
                }
                struct msqid_ds status {};
                if (object.standIn >= 0 && ::msgctl(object.standIn, IPC_STAT, &status) == 0) {
                    status.msg_perm.mode = object.mode;
                    status.msg_qbytes = std::max<msglen_t>(status.msg_qbytes, static_cast<msglen_t>(object.size));
                    if (::msgctl(object.standIn, IPC_SET, &status) != 0) {
                        status.msg_qbytes = 0;
                        ::msgctl(object.standIn, IPC_STAT, &status);
                        status.msg_perm.mode = object.mode;
                        ::msgctl(object.standIn, IPC_SET, &status);
                    }
                }
            } else if (object.kind == 'm') {
                sameId("/proc/sys/kernel/shm_next_id", object.id);
                object.standIn = ::shmget(key, object.size, IPC_CREAT | IPC_EXCL | object.mode);
            } else if (object.kind == 's') {
                sameId("/proc/sys/kernel/sem_next_id", object.id);
                object.standIn = ::semget(key, static_cast<int>(object.size), create);
                struct semid_ds status {};
                if (object.standIn >= 0) {
                    ::semctl(object.standIn, 0, SETALL, Values{object.values.data()});
                    if (::semctl(object.standIn, 0, IPC_STAT, Status{&status}) == 0) {
                        status.sem_perm.mode = object.mode;
                        ::semctl(object.standIn, 0, IPC_SET, Status{&status});
                    }
                }
            } else {
                object.standIn = ::mq_open(object.name.c_str(), O_CREAT | O_EXCL | O_RDWR | O_NONBLOCK, object.mode,
                                           &object.attributes);
                if (object.standIn < 0) // past the run's own limits
                    object.standIn = ::mq_open(object.name.c_str(), O_CREAT | O_EXCL | O_RDWR | O_NONBLOCK, object.mode, nullptr);
            }
            object.state = stateOf(object);
        }
    }

    // Mounts the run's own message queues on /dev/mqueue, where it is.
    static void mountOwnQueues()
    {
        struct stat status {};
        if (::stat("/dev/mqueue", &status) == 0 && S_ISDIR(status.st_mode))
            ::mount("mqueue", "/dev/mqueue", "mqueue", MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr);
    }

    // Writes what the run did to the stand-ins to the report.
    void report(int fd) const
    {
        bool removed = false;
        bool used = false;
        for (const Object &object : m_objects) {
            if (object.standIn < 0)
                continue;
            const std::string now = stateOf(object);
            removed = removed || now.empty();
            used = used || (!now.empty() && now != object.state);
        }
        for (const auto &[happened, line] : {std::pair{removed, "ipc removed\n"}, std::pair{used, "ipc used\n"}}) {
            if (happened)
                (void)!::write(fd, line, std::strlen(line));
        }
    }

private:
    // The argument semctl takes (its union semun).
    union Values {
        unsigned short *values;
    };
    union Status {
        struct semid_ds *status;
    };

    struct Object {
        static Object of(char kind, long long id, long long key, long long mode, long long size = 0)
        {
            Object object;
            object.kind = kind;
            object.id = static_cast<int>(id);
            object.key = static_cast<key_t>(key);
            object.mode = static_cast<mode_t>(mode & 0777);
            object.size = static_cast<unsigned long long>(size);
            return object;
        }
        char kind = 'q'; // 'q' a queue, 'm' shared memory, 's' semaphores, 'p' a POSIX message queue
        int id = -1;
        key_t key = 0;
        mode_t mode = 0;
        unsigned long long size = 0; // a queue's bytes, a segment's size, the semaphores' number
        std::vector<std::pair<long, std::string>> messages;
        std::vector<unsigned short> values;
        std::string name;
        struct mq_attr attributes {};
        int standIn = -1;
        std::string state; // as it was made
    };

    // The next object of the kind takes the id `id` (where the kernel lets it).
    static void sameId(const char *file, int id) { writeFile(file, std::to_string(id)); }

    // What changes when the stand-in is used (the last process to send,
    // take, attach or operate, the count, the mode); empty when it is gone,
    // "?" when its mode lets nobody read it.
    static std::string stateOf(const Object &object)
    {
        std::string state;
        const auto add = [&state](long long value) { state += std::to_string(value) + ' '; };
        const auto gone = [] { return errno == EACCES ? std::string("?") : std::string(); };
        if (object.kind == 'q') {
            struct msqid_ds status {};
            if (::msgctl(object.standIn, IPC_STAT, &status) != 0)
                return gone();
            for (long long value : {(long long)status.msg_lspid, (long long)status.msg_lrpid, (long long)status.msg_qnum,
                                    (long long)status.msg_perm.mode, (long long)status.msg_perm.uid})
                add(value);
        } else if (object.kind == 'm') {
            struct shmid_ds status {};
            if (::shmctl(object.standIn, IPC_STAT, &status) != 0)
                return gone();
            if (status.shm_perm.mode & SHM_DEST)
                return {};
            for (long long value : {(long long)status.shm_lpid, (long long)status.shm_nattch,
                                    (long long)status.shm_perm.mode, (long long)status.shm_perm.uid})
                add(value);
        } else if (object.kind == 's') {
            struct semid_ds status {};
            if (::semctl(object.standIn, 0, IPC_STAT, Status{&status}) != 0)
                return gone();
            add(status.sem_perm.mode);
            add(status.sem_perm.uid);
            for (unsigned long long n = 0; n < object.size; ++n) {
                add(::semctl(object.standIn, static_cast<int>(n), GETPID));
                add(::semctl(object.standIn, static_cast<int>(n), GETVAL));
            }
        } else {
            // Gone from its name, or another queue under it.
            const mqd_t named = ::mq_open(object.name.c_str(), O_RDONLY | O_NONBLOCK);
            if (named == mqd_t(-1) && errno == EACCES)
                return "?";
            struct stat held {};
            struct stat now {};
            struct mq_attr attributes {};
            const bool same = named != mqd_t(-1) && ::fstat(object.standIn, &held) == 0 && ::fstat(named, &now) == 0
                && held.st_ino == now.st_ino && ::mq_getattr(object.standIn, &attributes) == 0;
            if (named != mqd_t(-1))
                ::mq_close(named);
            if (!same)
                return {};
            add(held.st_mtim.tv_sec);
            add(held.st_mtim.tv_nsec);
            add(held.st_mode);
            add(attributes.mq_curmsgs);
        }
        return state.empty() ? "-" : state;
    }

    std::vector<Object> m_objects;
};

// The serial numbers of the keys the caller sees (/proc/keys), read before
// the run starts: the run has a session keyring of its own (and, in its
// user namespace, user keyrings of its own), and the filter refuses a call
// that names one of these (the caller's user keyring, a login's keys).
std::set<std::uint32_t> outsideKeys()
{
    std::set<std::uint32_t> keys;
    const std::string table = readWhole("/proc/keys");
    for (std::size_t at = 0; at < table.size();) {
        std::size_t end = table.find('\n', at);
        if (end == std::string::npos)
            end = table.size();
        char *after = nullptr;
        const unsigned long serial = std::strtoul(table.c_str() + at, &after, 16);
        if (after != table.c_str() + at && serial > 0)
            keys.insert(static_cast<std::uint32_t>(serial));
        at = end + 1;
    }
    return keys;
}

// The bytes free on the file system of `folder` (for anyone: what the
// user's own programs can still write).
unsigned long long freeBytes(int folder)
{
    struct statvfs status {};
    if (::fstatvfs(folder, &status) != 0)
        return 0;
    return static_cast<unsigned long long>(status.f_bavail) * status.f_frsize;
}

// The bytes the blocks under `folder` take, links not followed; the size of
// its largest file to `largest`.
unsigned long long usedBytes(int folder, unsigned long long &largest)
{
    unsigned long long used = 0;
    const int own = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR *entries = own < 0 ? nullptr : ::fdopendir(own);
    if (!entries) {
        if (own >= 0)
            ::close(own);
        return 0;
    }
    while (const struct dirent *entry = ::readdir(entries)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        struct stat status {};
        if (::fstatat(own, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        used += static_cast<unsigned long long>(status.st_blocks) * 512;
        if (S_ISREG(status.st_mode))
            largest = std::max(largest, static_cast<unsigned long long>(status.st_size));
        if (S_ISDIR(status.st_mode)) {
            const int inner = ::openat(own, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (inner >= 0) {
                used += usedBytes(inner, largest);
                ::close(inner);
            }
        }
    }
    ::closedir(entries);
    return used;
}

bool loopbackUp()
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    struct ifreq request {};
    std::strcpy(request.ifr_name, "lo");
    bool up = ::ioctl(fd, SIOCGIFFLAGS, &request) == 0;
    request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP | IFF_RUNNING);
    up = up && ::ioctl(fd, SIOCSIFFLAGS, &request) == 0;
    ::close(fd);
    return up;
}

#if defined(__x86_64__)
constexpr unsigned kArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr unsigned kArch = AUDIT_ARCH_AARCH64;
#else
#error "the contained run's filter knows x86_64 and aarch64"
#endif
#if __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
#error "the contained run's filter reads arguments little-endian"
#endif

// A filter program with jumps to labels, resolved once it is whole.
class FilterProgram {
public:
    void label(const std::string &name) { m_labels.emplace_back(name, m_code.size()); }
    void statement(std::uint16_t code, std::uint32_t k) { m_code.push_back(BPF_STMT(code, k)); }
    // To `yes` where the test holds, else to `no` (empty: the next).
    void jump(std::uint16_t code, std::uint32_t k, const std::string &yes, const std::string &no = {})
    {
        m_jumps.push_back({m_code.size(), yes, no});
        m_code.push_back(BPF_JUMP(BPF_JMP | code | BPF_K, k, 0, 0));
    }
    // To `yes` where the 64-bit argument `n` (at `offset` in the call's
    // data) is more than `most`, else to the next.
    void jumpIfMore(unsigned offset, std::uint64_t most, const std::string &yes)
    {
        const std::string next = "past " + std::to_string(m_code.size());
        statement(BPF_LD | BPF_W | BPF_ABS, offset + 4);
        jump(BPF_JGT, static_cast<std::uint32_t>(most >> 32), yes);
        jump(BPF_JEQ, static_cast<std::uint32_t>(most >> 32), {}, next);
        statement(BPF_LD | BPF_W | BPF_ABS, offset);
        jump(BPF_JGT, static_cast<std::uint32_t>(most), yes);
        label(next);
    }
    std::vector<struct sock_filter> &resolved()
    {
        const auto at = [this](const std::string &name, std::size_t from) -> std::uint8_t {
            if (name.empty())
                return 0;
            for (const auto &[label, index] : m_labels) {
                if (label == name && index > from) // forward only
                    return static_cast<std::uint8_t>(index - from - 1);
            }
            cannotContain("the filter's label " + name);
        };
        for (const Jump &jump : m_jumps) {
            m_code[jump.at].jt = at(jump.yes, jump.at);
            m_code[jump.at].jf = at(jump.no, jump.at);
        }
        return m_code;
    }

private:
    struct Jump {
        std::size_t at;
        std::string yes;
        std::string no;
    };
    std::vector<struct sock_filter> m_code;
    std::vector<std::pair<std::string, std::size_t>> m_labels;
    std::vector<Jump> m_jumps;
};

// The filter: connect, sendmsg, sendmmsg and sendto with an address go to
// the listener, and so do the calls on keys and every open but of a folder
// or a mere path (O_PATH): a pipe, a terminal or a device is seen before it
// opens. With a cap, so does a call that sets a file's size or writes at
// an offset past it (the limit of a file's size refuses it, and the run is
// capped whatever the program does then). io_uring is missing. Another
// architecture's calls (32-bit programs) pass: the namespaces still hold
// them.
int installFilter(unsigned long long cap)
{
    constexpr unsigned arguments = offsetof(struct seccomp_data, args);
    const auto argument = [](unsigned n) { return arguments + n * unsigned(sizeof(std::uint64_t)); };
    FilterProgram program;
    program.statement(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, arch));
    program.jump(BPF_JEQ, kArch, {}, "allow");
    program.statement(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr));
#if defined(__x86_64__)
    program.jump(BPF_JGE, 0x40000000, "missing"); // x32
#endif
    program.jump(BPF_JEQ, __NR_io_uring_setup, "missing");
    for (const long call : {long(__NR_connect), long(__NR_sendmsg), long(__NR_sendmmsg), long(__NR_keyctl),
                            long(__NR_add_key), long(__NR_request_key), long(__NR_openat2)})
        program.jump(BPF_JEQ, static_cast<std::uint32_t>(call), "notify");
#if defined(__NR_open)
    program.jump(BPF_JEQ, __NR_creat, "notify");
    program.jump(BPF_JEQ, __NR_open, "open");
#endif
    program.jump(BPF_JEQ, __NR_openat, "openat");
    program.jump(BPF_JEQ, __NR_sendto, "sendto");
    if (cap > 0) {
        for (const auto &[call, size] : {std::pair{long(__NR_truncate), 1u}, std::pair{long(__NR_ftruncate), 1u},
                                         std::pair{long(__NR_fallocate), 3u}, std::pair{long(__NR_pwrite64), 3u}}) {
            const std::string other = "not " + std::to_string(call);
            program.jump(BPF_JEQ, static_cast<std::uint32_t>(call), {}, other);
            program.jumpIfMore(argument(size), cap, "notify");
            if (call == __NR_fallocate) // the offset
                program.jumpIfMore(argument(2), cap, "notify");
            program.statement(BPF_RET | BPF_K, SECCOMP_RET_ALLOW);
            program.label(other);
            program.statement(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr));
        }
    }
    program.statement(BPF_RET | BPF_K, SECCOMP_RET_ALLOW);
    program.label("missing");
    program.statement(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOSYS);
#if defined(__NR_open)
    program.label("open");
    program.statement(BPF_LD | BPF_W | BPF_ABS, argument(1));
    program.jump(BPF_JSET, O_PATH | O_DIRECTORY, "allow", "notify");
#endif
    program.label("openat");
    program.statement(BPF_LD | BPF_W | BPF_ABS, argument(2));
    program.jump(BPF_JSET, O_PATH | O_DIRECTORY, "allow", "notify");
    // sendto: only with an address
    program.label("sendto");
    program.statement(BPF_LD | BPF_W | BPF_ABS, argument(4));
    program.jump(BPF_JEQ, 0, {}, "notify");
    program.statement(BPF_LD | BPF_W | BPF_ABS, argument(4) + 4);
    program.jump(BPF_JEQ, 0, "allow", "notify");
    program.label("notify");
    program.statement(BPF_RET | BPF_K, SECCOMP_RET_USER_NOTIF);
    program.label("allow");
    program.statement(BPF_RET | BPF_K, SECCOMP_RET_ALLOW);

    std::vector<struct sock_filter> &code = program.resolved();
    struct sock_fprog filter {};
    filter.len = static_cast<unsigned short>(code.size());
    filter.filter = code.data();
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0)
        return -1;
    return static_cast<int>(::syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, SECCOMP_FILTER_FLAG_NEW_LISTENER, &filter));
}

// A bus (the session's or the system's) as the contained run meets it: one connection's end. It
// speaks the bus's greeting (EXTERNAL, no descriptors), answers the bus's
// own calls a client makes on connecting, and answers every call to a
// service with an error after noting the service's name: nothing is passed on.
class FakeBus {
public:
    FakeBus(int fd, const std::string &id, bool system)
        : m_fd(fd)
        , m_id(id)
        , m_system(system)
    {
    }
    int fd() const { return m_fd; }
    bool system() const { return m_system; }

    // Reads what the caller sent and answers it; false when the caller is
    // gone (the descriptor is closed then). Each service called goes to `called`.
    bool serve(std::vector<std::string> &called)
    {
        char buffer[65536];
        const ssize_t got = ::read(m_fd, buffer, sizeof buffer);
        if (got < 0 && (errno == EINTR || errno == EAGAIN))
            return true;
        if (got <= 0 || m_in.size() > (std::size_t(1) << 24)) {
            ::close(m_fd);
            return false;
        }
        m_in.append(buffer, static_cast<std::size_t>(got));
        while (!m_began && greetOne()) {
        }
        while (m_began && answerOne(called)) {
        }
        return true;
    }

private:
    void send(const std::string &bytes)
    {
        std::size_t sent = 0;
        while (sent < bytes.size()) {
            const ssize_t put = ::write(m_fd, bytes.data() + sent, bytes.size() - sent);
            if (put < 0 && errno == EINTR)
                continue;
            if (put <= 0)
                return;
            sent += static_cast<std::size_t>(put);
        }
    }

    // One line of the greeting; false when none is whole yet.
    bool greetOne()
    {
        if (!m_in.empty() && m_in[0] == '\0' && !m_credentialsRead) {
            m_in.erase(0, 1);
            m_credentialsRead = true;
        }
        const std::size_t end = m_in.find("\r\n");
        if (end == std::string::npos)
            return false;
        const std::string line = m_in.substr(0, end);
        m_in.erase(0, end + 2);
        if (line.rfind("AUTH ", 0) == 0 && line.find(' ', 5) == std::string::npos)
            send("DATA\r\n"); // the mechanism without its data: ask for it
        else if (line.rfind("AUTH ", 0) == 0 || line.rfind("DATA", 0) == 0)
            send("OK " + m_id + "\r\n");
        else if (line == "BEGIN")
            m_began = true;
        else if (line.rfind("AUTH", 0) == 0 || line == "CANCEL")
            send("REJECTED EXTERNAL\r\n");
        else
            send("ERROR\r\n"); // NEGOTIATE_UNIX_FD among them: no descriptors pass
        return true;
    }

    // One whole message; false when none is whole yet.
    bool answerOne(std::vector<std::string> &called)
    {
        if (m_in.size() < 16)
            return false;
        const bool little = m_in[0] == 'l';
        const auto number = [this, little](std::size_t at) -> std::uint32_t {
            if (at + 4 > m_in.size())
                return 0;
            const auto byte = [this, at](std::size_t n) { return static_cast<std::uint32_t>(static_cast<unsigned char>(m_in[at + n])); };
            return little ? byte(0) | byte(1) << 8 | byte(2) << 16 | byte(3) << 24
                          : byte(3) | byte(2) << 8 | byte(1) << 16 | byte(0) << 24;
        };
        const auto aligned = [](std::size_t at, std::size_t to) { return (at + to - 1) / to * to; };
        const std::uint32_t bodySize = number(4);
        const std::uint32_t serial = number(8);
        const std::uint32_t fieldsSize = number(12);
        if (bodySize > (1u << 24) || fieldsSize > (1u << 24)) {
            m_in.clear();
            return false;
        }
        const std::size_t fieldsEnd = 16 + fieldsSize;
        const std::size_t whole = aligned(fieldsEnd, 8) + bodySize;
        if (m_in.size() < whole)
            return false;
        const int type = m_in[1];
        const bool noReply = (m_in[2] & 0x1) != 0;
        std::string destination;
        std::string member;
        for (std::size_t at = 16; at < fieldsEnd;) {
            at = aligned(at, 8);
            if (at + 3 > fieldsEnd)
                break;
            const int code = m_in[at];
            const std::size_t signatureSize = static_cast<unsigned char>(m_in[at + 1]);
            const char kind = signatureSize == 1 ? m_in[at + 2] : '?';
            at += 2 + signatureSize + 1;
            std::string value;
            if (kind == 's' || kind == 'o') {
                at = aligned(at, 4);
                const std::uint32_t size = number(at);
                if (at + 4 + size > fieldsEnd)
                    break;
                value = m_in.substr(at + 4, size);
                at += 4 + size + 1;
            } else if (kind == 'g') {
                const std::size_t size = at < fieldsEnd ? static_cast<unsigned char>(m_in[at]) : 0;
                at += 1 + size + 1;
            } else if (kind == 'u') {
                at = aligned(at, 4) + 4;
            } else {
                break; // not a header field of the protocol
            }
            if (code == 3)
                member = value;
            else if (code == 6)
                destination = value;
        }
        m_in.erase(0, whole);
        if (type != 1) // only method calls are answered
            return true;
        if (destination.empty() || destination == "org.freedesktop.DBus") {
            if (member == "Hello")
                reply(serial, noReply, {}, "s", text(":1.1"));
            else if (member == "AddMatch" || member == "RemoveMatch")
                reply(serial, noReply, {}, {}, {});
            else if (member == "StartServiceByName")
                reply(serial, noReply, {}, "u", word(1));
            else if (member == "GetNameOwner")
                reply(serial, noReply, "org.freedesktop.DBus.Error.NameHasNoOwner", "s", text("no owner here"));
            else
                reply(serial, noReply, "org.freedesktop.DBus.Error.AccessDenied", "s", text("not before the user's yes"));
            return true;
        }
        called.push_back(destination);
        reply(serial, noReply, "org.freedesktop.DBus.Error.AccessDenied", "s", text("not before the user's yes"));
        return true;
    }

    static std::string word(std::uint32_t value)
    {
        std::string bytes(4, '\0');
        for (int n = 0; n < 4; ++n)
            bytes[static_cast<std::size_t>(n)] = static_cast<char>((value >> (8 * n)) & 0xff);
        return bytes;
    }
    static std::string text(const std::string &value)
    {
        return word(static_cast<std::uint32_t>(value.size())) + value + '\0';
    }

    // A method return (or an error named `error`) to the call `serial`, little-endian.
    void reply(std::uint32_t serial, bool noReply, const std::string &error, const std::string &signature,
               const std::string &body)
    {
        if (noReply)
            return;
        std::string fields;
        const auto field = [&fields](char code, char kind, const std::string &value) {
            while (fields.size() % 8 != 0)
                fields += '\0';
            fields += code;
            fields += '\1';
            fields += kind;
            fields += '\0';
            if (kind == 'g') {
                fields += static_cast<char>(value.size());
                fields += value;
                fields += '\0';
            } else if (kind == 'u') {
                fields += value; // already four bytes, aligned
            } else {
                fields += text(value);
            }
        };
        field(5, 'u', word(serial));
        field(6, 's', ":1.1");
        field(7, 's', "org.freedesktop.DBus");
        if (!error.empty())
            field(4, 's', error);
        if (!signature.empty())
            field(8, 'g', signature);
        std::string message = "l";
        message += static_cast<char>(error.empty() ? 2 : 3);
        message += '\1'; // no reply expected
        message += '\1'; // the protocol's version
        message += word(static_cast<std::uint32_t>(body.size())) + word(++m_serial)
            + word(static_cast<std::uint32_t>(fields.size())) + fields;
        while (message.size() % 8 != 0)
            message += '\0';
        send(message + body);
    }

    int m_fd;
    std::string m_id;
    bool m_system;
    std::string m_in;
    bool m_credentialsRead = false;
    bool m_began = false;
    std::uint32_t m_serial = 0;
};

// What the init's side of the filter knows of the run, for the channels
// that are not sockets.
struct Channels {
    std::vector<std::string> places;
    int runFolder = -1;           // the run's folder, reached on the caller's own mounts
    std::set<int> terminals;      // the numbers of the stand-ins in the run's devpts
    std::set<std::uint32_t> keys; // the serials of the caller's keys
    unsigned long long cap = 0;   // the run's cap (0: none)
};

// The init's side of the filter: reads each held call's address and answers.
class Supervisor {
public:
    Supervisor(const OutsideSockets &outside, const Channels &channels, int report)
        : m_outside(outside)
        , m_channels(channels)
        , m_report(report)
    {
        struct seccomp_notif_sizes sizes {};
        if (::syscall(SYS_seccomp, SECCOMP_GET_NOTIF_SIZES, 0, &sizes) == 0) {
            m_notifSize = std::max<std::size_t>(sizes.seccomp_notif, sizeof(struct seccomp_notif));
            m_respSize = std::max<std::size_t>(sizes.seccomp_notif_resp, sizeof(struct seccomp_notif_resp));
        }
    }

    // Answers one held call; false when the listener has no more callers.
    bool answerOne(int listener)
    {
        std::vector<char> requestBytes(m_notifSize, 0);
        std::vector<char> responseBytes(m_respSize, 0);
        auto *request = reinterpret_cast<struct seccomp_notif *>(requestBytes.data());
        auto *response = reinterpret_cast<struct seccomp_notif_resp *>(responseBytes.data());
        if (::ioctl(listener, SECCOMP_IOCTL_NOTIF_RECV, request) != 0)
            return errno == EINTR || errno == ENOENT;
        const long call = request->data.nr;
        int refusal = 0;
        if (call == __NR_openat || call == __NR_openat2 || isOldOpen(call))
            refusal = judgeOpen(listener, *request);
        else if (call == __NR_keyctl || call == __NR_add_key || call == __NR_request_key)
            refusal = judgeKeys(*request);
        else if (call == __NR_truncate || call == __NR_ftruncate || call == __NR_fallocate || call == __NR_pwrite64)
            noteSize(*request);
        else
            refusal = judge(listener, *request);
        response->id = request->id;
        if (refusal == kToTheBus || refusal == kToTheSystemBus)
            refusal = connectToTheBus(listener, *request, refusal == kToTheSystemBus);
        if (refusal == kToTheBus)
            response->val = 0; // connected: the caller's socket is now the bus's end
        else if (refusal == 0)
            response->flags = SECCOMP_USER_NOTIF_FLAG_CONTINUE;
        else
            response->error = -refusal;
        ::ioctl(listener, SECCOMP_IOCTL_NOTIF_SEND, response); // ENOENT: the caller went meanwhile
        return true;
    }

    // The connections to the run's own buses.
    std::vector<FakeBus> &buses() { return m_buses; }
    // Whether the run set a file's size past the cap, or wrote past it.
    bool pastTheCap() const { return m_pastTheCap; }
    // Serves the bus connection at `index`; notes the services called
    // ("service NAME" on the session bus, "system NAME" on the system bus).
    void serveBus(std::size_t index)
    {
        std::vector<std::string> called;
        const bool system = m_buses[index].system();
        if (!m_buses[index].serve(called))
            m_buses.erase(m_buses.begin() + static_cast<std::ptrdiff_t>(index));
        for (const std::string &name : called)
            record((system ? "system " : "service ") + name);
    }

private:
    static bool isOldOpen(long call)
    {
#if defined(__NR_open)
        return call == __NR_open || call == __NR_creat;
#else
        (void)call;
        return false;
#endif
    }

    // A string of the caller's memory (a path: at most PATH_MAX bytes); empty
    // when it cannot be read.
    static std::string stringAt(pid_t pid, std::uint64_t address)
    {
        std::string text;
        char buffer[4096];
        while (text.size() < PATH_MAX) {
            // A page at a time: the next may not be there.
            const std::size_t size = sizeof buffer - address % sizeof buffer;
            struct iovec local {buffer, size};
            struct iovec remote {reinterpret_cast<void *>(static_cast<std::uintptr_t>(address)), size};
            const ssize_t got = ::process_vm_readv(pid, &local, 1, &remote, 1, 0);
            if (got <= 0)
                return {};
            const void *end = std::memchr(buffer, '\0', static_cast<std::size_t>(got));
            if (end) {
                text.append(buffer, static_cast<std::size_t>(static_cast<const char *>(end) - buffer));
                return text;
            }
            text.append(buffer, static_cast<std::size_t>(got));
            address += static_cast<std::uint64_t>(got);
        }
        return {};
    }

    // `path`, as the caller `pid` names it relative to `folder` (a
    // descriptor of its, or AT_FDCWD), as this process reaches it: the
    // caller's own /proc/self, /dev/fd, root and working folder.
    static std::string reachedFrom(pid_t pid, int folder, const std::string &path)
    {
        const std::string own = "/proc/" + std::to_string(pid);
        if (path.empty() || path[0] != '/')
            return own + (folder == AT_FDCWD ? "/cwd/" : "/fd/" + std::to_string(folder) + "/") + path;
        for (const char *self : {"/proc/self", "/proc/thread-self", "/dev/fd"}) {
            const std::size_t size = std::strlen(self);
            if (path.compare(0, size, self) == 0 && (path.size() == size || path[size] == '/'))
                return own + (std::strcmp(self, "/dev/fd") == 0 ? "/fd" : "") + path.substr(size);
        }
        return own + "/root" + path;
    }

    // Whether the FIFO at `path` (real, as the run sees it) is one the run
    // made itself: it lies in the upper layer of a place that holds it. Any
    // other is another program's (a place's lower layer, a folder outside
    // the places).
    bool madeInTheRun(const std::string &path) const
    {
        for (std::size_t n = 0; n < m_channels.places.size(); ++n) {
            const std::string &folder = m_channels.places[n];
            if (path.rfind(folder + "/", 0) != 0)
                continue;
            const std::string inUpper = std::to_string(n) + "/upper" + path.substr(folder.size());
            struct stat status {};
            if (::fstatat(m_channels.runFolder, inUpper.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISFIFO(status.st_mode))
                return true;
        }
        return false;
    }

    // The report's line for an open of the device `device` at `path`; empty
    // for the devices every run has (null, zero, random, its own terminals).
    std::string deviceLine(dev_t device, const std::string &path) const
    {
        const unsigned kind = major(device);
        const unsigned number = minor(device);
        if ((kind == 1 && (number == 3 || number == 5 || number == 7 || number == 8 || number == 9))
            || (kind == 5 && (number == 0 || number == 2)))
            return {};
        if (kind >= 136 && kind <= 143) { // the run's devpts
            const int terminal = static_cast<int>((kind - 136) * 256 + number);
            return m_channels.terminals.count(terminal) != 0 ? "terminal /dev/pts/" + std::to_string(terminal) : std::string();
        }
        // Virtual consoles and serial lines, the console, USB and ACM serial ports.
        if (kind == 3 || kind == 4 || kind == 5 || kind == 166 || kind == 188 || kind == 204)
            return "terminal " + path;
        return "device " + path;
    }

    // An open: 0 lets it go on; EACCES for a FIFO another program holds
    // (in a place's lower layer or outside the places: through an overlay
    // it would wait for a reader that never comes, elsewhere it would reach
    // the real one), a terminal of the caller's, or a device but the few
    // every run has; each noted with its path ("fifo-write PATH",
    // "fifo-read PATH", "terminal PATH", "device PATH").
    int judgeOpen(int listener, const struct seccomp_notif &request)
    {
        const pid_t pid = static_cast<pid_t>(request.pid);
        const auto &args = request.data.args;
        const long call = request.data.nr;
        int folder = AT_FDCWD;
        std::uint64_t pathAt = args[0];
        std::uint64_t flags = O_CREAT | O_WRONLY | O_TRUNC; // creat
        if (call == __NR_openat || call == __NR_openat2) {
            folder = static_cast<int>(args[0]);
            pathAt = args[1];
            flags = args[2];
        }
        if (call == __NR_openat2) {
            struct open_how how {};
            struct iovec local {&how, std::min<std::size_t>(sizeof how, args[3])};
            struct iovec remote {reinterpret_cast<void *>(static_cast<std::uintptr_t>(args[2])), local.iov_len};
            if (::process_vm_readv(pid, &local, 1, &remote, 1, 0) < 0)
                return 0;
            flags = how.flags;
        }
#if defined(__NR_open)
        if (call == __NR_open)
            flags = args[1];
#endif
        const std::string path = stringAt(pid, pathAt);
        if (path.empty())
            return 0;
        const std::string reached = reachedFrom(pid, folder, path);
        struct stat status {};
        const int follow = (flags & O_NOFOLLOW) ? AT_SYMLINK_NOFOLLOW : 0;
        if (::fstatat(AT_FDCWD, reached.c_str(), &status, follow) != 0
            || !(S_ISFIFO(status.st_mode) || S_ISCHR(status.st_mode) || S_ISBLK(status.st_mode)))
            return 0;
        // Its real path, as the run sees it.
        std::string real;
        const int held = ::open(reached.c_str(), O_PATH | O_CLOEXEC | ((flags & O_NOFOLLOW) ? O_NOFOLLOW : 0));
        if (held >= 0) {
            char text[PATH_MAX] = {};
            const ssize_t size = ::readlink(("/proc/self/fd/" + std::to_string(held)).c_str(), text, sizeof text - 1);
            if (size > 0)
                real.assign(text, static_cast<std::size_t>(size));
            ::close(held);
        }
        std::string line;
        if (S_ISFIFO(status.st_mode)) {
            // A pipe of the run's own reached through /proc (pipe:[…]), or one it made.
            if (real.empty() || real[0] != '/' || madeInTheRun(real))
                return 0;
            line = ((flags & O_ACCMODE) == O_RDONLY ? "fifo-read " : "fifo-write ") + real;
        } else {
            line = deviceLine(status.st_rdev, real.empty() ? path : real);
            if (line.empty())
                return 0;
        }
        // The path was the caller's only while it still waits.
        if (::ioctl(listener, SECCOMP_IOCTL_NOTIF_ID_VALID, &request.id) != 0)
            return EACCES;
        record(line);
        return EACCES;
    }

    // A call that sets a file's size or writes at an offset: past the cap,
    // the run is capped (the limit of a file's size refuses the call itself).
    void noteSize(const struct seccomp_notif &request)
    {
        const auto &args = request.data.args;
        const long call = request.data.nr;
        const long long start = call == __NR_fallocate ? static_cast<long long>(args[2]) : 0;
        const long long size = static_cast<long long>(call == __NR_truncate || call == __NR_ftruncate ? args[1] : args[3]);
        const unsigned long long end = static_cast<unsigned long long>(std::max(0LL, start))
            + static_cast<unsigned long long>(std::max(0LL, size)) + (call == __NR_pwrite64 ? args[2] : 0);
        m_pastTheCap = m_pastTheCap || (m_channels.cap > 0 && end > m_channels.cap);
    }

    // A call on keys: EACCES when it names a key of the caller's (the run's
    // own keyrings are named by their special numbers, or by the serials of
    // keys it made), or asks for a key that a program outside would be
    // started to find; noted as "keyring".
    int judgeKeys(const struct seccomp_notif &request)
    {
        const auto &args = request.data.args;
        bool outside = request.data.nr == __NR_request_key && args[2] != 0;
        for (std::size_t n = 1; n < 5 && !outside; ++n)
            outside = args[n] <= 0xffffffffu && m_channels.keys.count(static_cast<std::uint32_t>(args[n])) != 0;
        if (!outside)
            return 0;
        record("keyring");
        return EACCES;
    }

    // What `judge` gives for a connect to the session bus, and to the system bus.
    static constexpr int kToTheBus = -1;
    static constexpr int kToTheSystemBus = -2;

    // Puts one end of a new connection to the run's own bus (the system
    // bus's stand-in when `system`) in place of the caller's socket (its
    // blocking and close-on-exec as they were): kToTheBus, else the error
    // the connect fails with.
    int connectToTheBus(int listener, const struct seccomp_notif &request, bool system)
    {
        const int target = static_cast<int>(request.data.args[0]);
        const std::string info =
            readWhole(("/proc/" + std::to_string(request.pid) + "/fdinfo/" + std::to_string(target)).c_str());
        const std::size_t at = info.find("flags:");
        const unsigned long flags = at == std::string::npos ? 0 : std::strtoul(info.c_str() + at + 6, nullptr, 8);
        int ends[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
            return ECONNREFUSED;
        if (flags & O_NONBLOCK)
            ::fcntl(ends[1], F_SETFL, O_NONBLOCK);
        struct seccomp_notif_addfd adding {};
        adding.id = request.id;
        adding.flags = SECCOMP_ADDFD_FLAG_SETFD;
        adding.srcfd = static_cast<std::uint32_t>(ends[1]);
        adding.newfd = static_cast<std::uint32_t>(target);
        adding.newfd_flags = (flags & O_CLOEXEC) ? O_CLOEXEC : 0;
        const bool added = ::ioctl(listener, SECCOMP_IOCTL_NOTIF_ADDFD, &adding) >= 0;
        ::close(ends[1]);
        if (!added) {
            ::close(ends[0]);
            return ECONNREFUSED;
        }
        m_buses.emplace_back(ends[0], system ? m_outside.systemBus.id : m_outside.sessionBus.id, system);
        return kToTheBus;
    }

    // 0 lets the call go on, kToTheBus (kToTheSystemBus) connects it to the
    // run's own session (system) bus, else the error it fails with.
    int judge(int listener, const struct seccomp_notif &request)
    {
        const pid_t pid = static_cast<pid_t>(request.pid);
        const int memory = ::open(("/proc/" + std::to_string(pid) + "/mem").c_str(), O_RDONLY | O_CLOEXEC);
        if (memory < 0)
            return ECONNREFUSED;
        const auto readAt = [memory](std::uint64_t address, void *into, std::size_t size) {
            return ::pread(memory, into, size, static_cast<off_t>(address)) == static_cast<ssize_t>(size);
        };
        std::vector<std::pair<std::uint64_t, std::uint64_t>> addresses; // where and how long
        const auto &args = request.data.args;
        const long call = request.data.nr;
        bool readable = true;
        if (call == __NR_connect) {
            addresses.emplace_back(args[1], args[2]);
        } else if (call == __NR_sendto) {
            addresses.emplace_back(args[4], args[5]);
        } else if (call == __NR_sendmsg) {
            struct msghdr message {};
            readable = readAt(args[1], &message, sizeof message);
            if (readable && message.msg_name)
                addresses.emplace_back(reinterpret_cast<std::uintptr_t>(message.msg_name), message.msg_namelen);
        } else if (call == __NR_sendmmsg) {
            const std::uint64_t count = std::min<std::uint64_t>(args[2], 1024);
            for (std::uint64_t n = 0; readable && n < count; ++n) {
                struct mmsghdr message {};
                readable = readAt(args[1] + n * sizeof message, &message, sizeof message);
                if (readable && message.msg_hdr.msg_name)
                    addresses.emplace_back(reinterpret_cast<std::uintptr_t>(message.msg_hdr.msg_name),
                                           message.msg_hdr.msg_namelen);
            }
        }
        std::vector<std::vector<char>> read;
        for (const auto &[where, size] : addresses) {
            if (size == 0 || where == 0)
                continue;
            std::vector<char> bytes(std::min<std::uint64_t>(size, sizeof(struct sockaddr_storage)), 0);
            readable = readable && readAt(where, bytes.data(), bytes.size());
            read.push_back(std::move(bytes));
        }
        // What was read belongs to the caller only while it still waits.
        const bool valid = ::ioctl(listener, SECCOMP_IOCTL_NOTIF_ID_VALID, &request.id) == 0;
        ::close(memory);
        if (!valid)
            return ECONNREFUSED;
        if (!readable)
            return EFAULT;
        int refusal = 0;
        for (const std::vector<char> &bytes : read) {
            const int one = judgeAddress(pid, bytes, call == __NR_connect);
            if (one != 0)
                refusal = one;
        }
        return refusal;
    }

    int judgeAddress(pid_t pid, const std::vector<char> &bytes, bool connecting)
    {
        if (bytes.size() < sizeof(sa_family_t))
            return 0;
        sa_family_t family = 0;
        std::memcpy(&family, bytes.data(), sizeof family);
        char text[INET6_ADDRSTRLEN] = {};
        if (family == AF_INET && bytes.size() >= sizeof(struct sockaddr_in)) {
            struct sockaddr_in address {};
            std::memcpy(&address, bytes.data(), sizeof address);
            const std::uint32_t host = ntohl(address.sin_addr.s_addr);
            const unsigned port = ntohs(address.sin_port);
            const bool loopback = (host >> 24) == 127 || host == 0;
            if (loopback && listensInside(pid, "tcp", "udp", port))
                return 0;
            ::inet_ntop(AF_INET, &address.sin_addr, text, sizeof text);
            record("inet " + std::string(text) + " " + std::to_string(port));
            return loopback ? ECONNREFUSED : ENETUNREACH;
        }
        if (family == AF_INET6 && bytes.size() >= sizeof(struct sockaddr_in6)) {
            struct sockaddr_in6 address {};
            std::memcpy(&address, bytes.data(), sizeof address);
            const unsigned port = ntohs(address.sin6_port);
            const struct in6_addr &a = address.sin6_addr;
            const bool mapped = IN6_IS_ADDR_V4MAPPED(&a);
            const bool loopback = IN6_IS_ADDR_LOOPBACK(&a) || IN6_IS_ADDR_UNSPECIFIED(&a)
                || (mapped && (a.s6_addr[12] == 127 || (a.s6_addr[12] | a.s6_addr[13] | a.s6_addr[14] | a.s6_addr[15]) == 0));
            if (loopback && (listensInside(pid, "tcp6", "udp6", port) || (mapped && listensInside(pid, "tcp", "udp", port))))
                return 0;
            ::inet_ntop(AF_INET6, &a, text, sizeof text);
            record("inet6 " + std::string(text) + " " + std::to_string(port));
            return loopback ? ECONNREFUSED : ENETUNREACH;
        }
        if (family != AF_UNIX || bytes.size() <= offsetof(struct sockaddr_un, sun_path))
            return 0; // netlink and the like stay in the run's own namespace
        const char *name = bytes.data() + offsetof(struct sockaddr_un, sun_path);
        const std::size_t length = bytes.size() - offsetof(struct sockaddr_un, sun_path);
        if (name[0] == '\0') {
            std::string abstract(name + 1, length - 1);
            std::string listed = abstract;
            for (char &c : listed) {
                if (c == '\0')
                    c = '@';
            }
            if (m_outside.abstractNames.count(listed) == 0)
                return 0; // the run's own: the outside's are in another namespace
            record("abstract " + abstract);
            return connecting ? toABus(m_outside.sessionBus.names.count(abstract) > 0,
                                       m_outside.systemBus.names.count(abstract) > 0)
                              : ECONNREFUSED;
        }
        const std::string path(name, ::strnlen(name, length));
        const std::string root = "/proc/" + std::to_string(pid) + (path[0] == '/' ? "/root" : "/cwd/");
        struct stat status {};
        const bool found = ::stat((root + path).c_str(), &status) == 0;
        // A socket that listens in no other network namespace but the
        // run's (one of another namespace's, a container's or a sandboxed
        // program's, is not in the desktop's list).
        const bool others = found && S_ISSOCK(status.st_mode)
            && (m_outside.files.count({status.st_dev, status.st_ino}) > 0 || !boundInside(pid, status));
        if (!found || !(S_ISCHR(status.st_mode) || others))
            return 0;
        std::string absolute = path;
        if (path[0] != '/') {
            char folder[4096] = {};
            const ssize_t size = ::readlink(("/proc/" + std::to_string(pid) + "/cwd").c_str(), folder, sizeof folder - 1);
            if (size > 0)
                absolute = std::string(folder, static_cast<std::size_t>(size)) + "/" + path;
        }
        record("unix " + absolute);
        return connecting ? toABus(m_outside.sessionBus.paths.count(absolute) > 0,
                                   m_outside.systemBus.paths.count(absolute) > 0)
                          : ECONNREFUSED;
    }

    static int toABus(bool session, bool system)
    {
        return session ? kToTheBus : system ? kToTheSystemBus : ECONNREFUSED;
    }

    // Whether the socket file `socket` is one a socket of the run is bound
    // to (a name bound relative to a working folder: the caller's).
    static bool boundInside(pid_t pid, const struct stat &socket)
    {
        const std::string own = "/proc/" + std::to_string(pid);
        for (const std::string &path : boundNames((own + "/net/unix").c_str())) {
            struct stat bound {};
            if (path[0] != '@' && ::stat((own + (path[0] == '/' ? "/root" : "/cwd/") + path).c_str(), &bound) == 0
                && bound.st_dev == socket.st_dev && bound.st_ino == socket.st_ino)
                return true;
        }
        return false;
    }

    // Whether a socket of the run listens on the loopback's `port`.
    static bool listensInside(pid_t pid, const char *stream, const char *datagram, unsigned port)
    {
        for (const char *table : {stream, datagram}) {
            const std::string text = readWhole(("/proc/" + std::to_string(pid) + "/net/" + table).c_str());
            std::size_t at = text.find('\n');
            while (at != std::string::npos && at + 1 < text.size()) {
                unsigned localPort = 0;
                unsigned state = 0;
                char local[64];
                char remote[80];
                if (std::sscanf(text.c_str() + at + 1, " %*[0-9]: %63[0-9A-Fa-f]:%x %79s %x", local, &localPort, remote,
                                &state) == 4
                    && localPort == port && (table == datagram || state == 0x0A /* listening */))
                    return true;
                at = text.find('\n', at + 1);
            }
        }
        return false;
    }

    void record(const std::string &address)
    {
        std::string line;
        for (char c : address) {
            if (c == '\n')
                line += "\\n";
            else if (c == '\\')
                line += "\\\\";
            else if (c == '\0')
                line += "\\0";
            else
                line += c;
        }
        line += '\n';
        if (m_report < 0 || !m_recorded.insert(line).second)
            return;
        (void)!::write(m_report, line.data(), line.size());
    }

    const OutsideSockets &m_outside;
    const Channels &m_channels;
    int m_report;
    std::size_t m_notifSize = sizeof(struct seccomp_notif);
    std::size_t m_respSize = sizeof(struct seccomp_notif_resp);
    std::set<std::string> m_recorded;
    std::vector<FakeBus> m_buses;
    bool m_pastTheCap = false;
};

void ignoreEndingSignals()
{
    struct sigaction action {};
    action.sa_handler = [](int) {};
    ::sigemptyset(&action.sa_mask);
    for (int signal : {SIGTERM, SIGINT, SIGHUP, SIGQUIT})
        ::sigaction(signal, &action, nullptr);
}

// Ends the helper the way `status` says a process ended.
[[noreturn]] void endLike(int status)
{
    if (WIFSIGNALED(status)) {
        const int signal = WTERMSIG(status);
        ::signal(signal, SIG_DFL);
        sigset_t set;
        ::sigemptyset(&set);
        ::sigaddset(&set, signal);
        ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
        ::raise(signal);
        ::_exit(128 + signal);
    }
    ::_exit(WIFEXITED(status) ? WEXITSTATUS(status) : 1);
}

// Covers each hidden path (the program's scratch folders) with an empty
// read-only folder, where it exists.
void hideAll(const std::vector<std::string> &hidden)
{
    for (const std::string &path : hidden) {
        struct stat status {};
        if (::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode))
            ::mount("tarnbolt-hidden", path.c_str(), "tmpfs", MS_RDONLY | MS_NOSUID | MS_NODEV, "size=4k,mode=0500");
    }
}

// The init of a run allowed outside, once its program ended with processes
// left running: waits for the caller's word on `release` (see the
// opening comment) or for them to end, and does what it says. `realTrees`
// holds, for each place, a copy of its real mount tree (-1: none).
void handOver(int release, int children, const std::vector<int> &realTrees, const std::vector<std::string> &places,
              const std::vector<std::string> &hidden)
{
    std::string word;
    bool said = false;
    while (!said) {
        struct pollfd waiting[] = {{release, POLLIN, 0}, {children, POLLIN, 0}};
        if (::poll(waiting, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (waiting[1].revents & POLLIN) {
            struct signalfd_siginfo info {};
            (void)!::read(children, &info, sizeof info);
            while (::waitpid(-1, nullptr, WNOHANG) > 0) {
            }
            if (::kill(-1, 0) != 0)
                return; // ended meanwhile (a signal from outside)
        }
        if (waiting[0].revents & POLLIN) {
            char buffer[64];
            const ssize_t got = ::read(release, buffer, sizeof buffer);
            if (got > 0)
                word.append(buffer, static_cast<std::size_t>(got));
            said = got == 0 || word.find('\n') != std::string::npos || word.size() > 16;
        } else if (waiting[0].revents & (POLLHUP | POLLERR | POLLNVAL)) {
            said = true; // the caller went without a word
        }
    }
    ::close(release);
    word = word.substr(0, word.find('\n'));
    if (word == "discard") {
        ::kill(-1, SIGKILL);
        return;
    }
    if (word == "apply") {
        for (std::size_t n = 0; n < places.size() && n < realTrees.size(); ++n) {
            if (realTrees[n] >= 0)
                ::syscall(SYS_move_mount, realTrees[n], "", AT_FDCWD, places[n].c_str(), MOVE_MOUNT_F_EMPTY_PATH);
        }
        hideAll(hidden);
    }
}

} // namespace

int main(int argc, char **argv)
{
    std::string run;
    std::vector<std::string> places;
    std::vector<std::string> hidden;
    std::vector<std::string> passed;
    bool fuseOnly = false;
    bool outside = false;
    unsigned long long cap = 0;
    int programAt = -1;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--") {
            programAt = i + 1;
            break;
        }
        if (argument == "--fuse") {
            fuseOnly = true;
        } else if (argument == "--outside") {
            outside = true;
        } else if (i + 1 < argc && argument == "--cap") {
            cap = std::strtoull(argv[++i], nullptr, 10);
        } else if (i + 1 < argc && argument == "--run") {
            run = argv[++i];
        } else if (i + 1 < argc && argument == "--place") {
            places.emplace_back(argv[++i]);
        } else if (i + 1 < argc && argument == "--hide") {
            hidden.emplace_back(argv[++i]);
        } else if (i + 1 < argc && argument == "--pass") {
            passed.emplace_back(argv[++i]);
        } else {
            cannotContain("unknown argument " + argument);
        }
    }
    if (run.empty() || programAt < 0 || programAt >= argc)
        cannotContain("usage: tarnbolt-contain --run DIR [--place PATH]... [--hide PATH]... [--fuse] [--outside] [--cap BYTES] "
                      "[--pass PATH]... -- PROGRAM ARGS...");

    // The working folder is entered again once the overlays stand, so that
    // relative paths go through them.
    char workingFolder[4096];
    const bool hasWorkingFolder = ::getcwd(workingFolder, sizeof workingFolder) != nullptr;

    const uid_t uid = ::getuid();
    const gid_t gid = ::getgid();
    std::string why;
    // The desktop's sockets, seen from the caller's network namespace.
    const OutsideSockets desktopSockets = outsideSockets();
    // Opened on the caller's own mounts: a file open for writing on the
    // run's would keep them from turning read-only.
    makeFolders(run);
    const int report = ::open((run + "/outside").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (report < 0)
        cannotContain(errorText("the run's report"));
    // The caller's word on what the program of a run allowed outside left running.
    int release = -1;
    if (outside) {
        const std::string fifo = run + "/release";
        if (::mkfifo(fifo.c_str(), 0600) != 0 && errno != EEXIST)
            cannotContain(errorText("the run's release"));
        release = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (release < 0)
            cannotContain(errorText("the run's release"));
    }
    // The caller's own view of the tree and of the run's folder, for the
    // tidying at the end.
    const int callerRoot = ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
    const int callerRun = ::open(run.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    // The watcher's hold on the run's folder (read-only: it keeps no mount from turning read-only).
    const int watched = ::open(run.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (watched < 0)
        cannotContain(errorText("the run's folder " + run));
    unsigned long long freeAtStart = freeBytes(watched);
    // The caller's terminals, IPC objects and keys, read before the run
    // has its own.
    IpcStandIns ipc;
    std::set<int> terminals;
    Channels channels;
    if (!outside) {
        ipc.read();
        terminals = terminalNumbers();
        channels.keys = outsideKeys();
    }
    // The places that hold mounts of the caller's (the run's own folder
    // aside), and the own folders of those the caller may take (see
    // ownFolderOf): before the run's user namespace locks them.
    std::vector<std::vector<std::string>> callerMounts(places.size());
    std::vector<bool> holdsMounts(places.size(), false);
    std::vector<int> ownFolders(places.size(), -1);
    for (std::size_t n = 0; n < places.size(); ++n) {
        for (const std::string &point : mountsBelow(places[n])) {
            if (point != run && point.rfind(run + "/", 0) != 0) {
                callerMounts[n].push_back(point);
                noteIfReadOnly(point);
            }
        }
        holdsMounts[n] = !callerMounts[n].empty();
        if (holdsMounts[n] && !fuseOnly)
            ownFolders[n] = ownFolderOf(places[n]);
    }
    if (!enterUserNamespace(uid, gid, why, !outside))
        cannotContain(why);
    if (!outside)
        ipc.make();
    if (!outside && !loopbackUp())
        cannotContain(errorText("the loopback of the run's network"));
    std::vector<std::pair<int, std::string>> heldSockets =
        outside ? holdSocketsIn(desktopSockets, places) : std::vector<std::pair<int, std::string>>{};
    if (outside) {
        for (const auto &pipe : holdPipes(passed))
            heldSockets.push_back(pipe);
    }
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        cannotContain(errorText("private mounts"));
    // The real places as they are, for what the run allowed outside leaves
    // running once its layers are applied.
    std::vector<int> realTrees;
    for (const std::string &place : outside ? places : std::vector<std::string>{})
        realTrees.push_back(static_cast<int>(
            ::syscall(SYS_open_tree, AT_FDCWD, place.c_str(), OPEN_TREE_CLONE | OPEN_TREE_CLOEXEC | AT_RECURSIVE)));

    for (std::size_t n = 0; n < places.size(); ++n) {
        const std::string upper = run + "/" + std::to_string(n) + "/upper";
        makeFolders(upper);
        makeFolders(run + "/" + std::to_string(n) + "/work");
        // The merged folder shows the upper folder's mode: the place's own
        // (/tmp stays open to everyone, with its sticky bit).
        struct stat place {};
        if (::stat(places[n].c_str(), &place) == 0)
            ::chmod(upper.c_str(), place.st_mode & 07777);
    }
    // The whole tree read-only; the run's folder (a mount of its own for
    // this) stays writable while the overlays are made, which keep their own
    // hold on it; the overlays then stand on the tree writable.
    if (::mount(run.c_str(), run.c_str(), nullptr, MS_BIND, nullptr) != 0)
        cannotContain(errorText("the run's folder " + run));
    MountAttr readOnly{MOUNT_ATTR_RDONLY, 0, 0, 0};
    MountAttr writable{0, MOUNT_ATTR_RDONLY, 0, 0};
    if (::syscall(SYS_mount_setattr, AT_FDCWD, "/", AT_RECURSIVE, &readOnly, sizeof readOnly) != 0
        || ::syscall(SYS_mount_setattr, AT_FDCWD, run.c_str(), 0, &writable, sizeof writable) != 0)
        cannotContain(errorText("a read-only system"));

    // The run's folder is reached through a descriptor from here on: an
    // overlay on a place that holds it (the home folder) must not stand
    // between the next overlays and their upper folders.
    const int runFolder = ::open(run.c_str(), O_PATH | O_DIRECTORY);
    if (runFolder < 0)
        cannotContain(errorText("the run's folder " + run));
    const std::string reached = "/proc/self/fd/" + std::to_string(runFolder);

    // The place that holds the run's folder is overlaid last (fuse-overlayfs
    // reaches its layers by their paths).
    std::vector<std::size_t> order;
    for (std::size_t n = 0; n < places.size(); ++n) {
        if (run.rfind(places[n] + "/", 0) != 0)
            order.push_back(n);
    }
    for (std::size_t n = 0; n < places.size(); ++n) {
        if (run.rfind(places[n] + "/", 0) == 0)
            order.push_back(n);
    }

    // With --fuse every place goes to fuse-overlayfs: it starts on each
    // first, in a mount namespace where no overlay stands yet, so that its
    // daemon comes up while the other places are made; it is asked whether
    // it serves only once they stand.
    std::vector<pid_t> early(places.size(), -1);
    std::vector<std::string> earlyWhy(places.size());
    for (std::size_t n : order) {
        // Its own folder, where the helper took it, at DIR/<n>/lower in the run.
        if (ownFolders[n] >= 0) {
            const std::string lower = std::to_string(n) + "/lower";
            if (::mkdirat(runFolder, lower.c_str(), 0700) != 0
                || ::syscall(SYS_move_mount, ownFolders[n], "", runFolder, lower.c_str(), MOVE_MOUNT_F_EMPTY_PATH) != 0) {
                ::close(ownFolders[n]);
                ownFolders[n] = -1;
            }
        }
        if (fuseOnly)
            early[n] = fuseOverlay(places[n], run + "/" + std::to_string(n) + "/upper",
                                   run + "/" + std::to_string(n) + "/work", uid, gid, earlyWhy[n]);
    }

    std::vector<pid_t> daemons;
    std::vector<std::string> fusePlaces;
    // In the order the daemons started (they end the other way round): the
    // early ones first.
    std::size_t earlyFused = 0;
    const auto fused = [&](std::size_t n, pid_t daemon) {
        const std::size_t at = early[n] == daemon ? earlyFused++ : daemons.size();
        daemons.insert(daemons.begin() + static_cast<std::ptrdiff_t>(at), daemon);
        fusePlaces.insert(fusePlaces.begin() + static_cast<std::ptrdiff_t>(at), places[n]);
        // The reader takes ".wh." names for whiteouts only in fuse-overlayfs's layers.
        const int marker = ::openat(runFolder, (std::to_string(n) + "/fuse").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        if (marker >= 0)
            ::close(marker);
    };
    // Shapes the place `n` (see overlayShaped); false where it cannot.
    const auto shaped = [&](std::size_t n, std::string &partsWhy) {
        const std::string &place = places[n];
        Shaping shaping{reached + "/" + std::to_string(n), mountsBelow(place), hidden};
        shaping.keepOut.push_back(run);
        // The shapes live in memory, in a file system of the run's own
        // that ends with it: nothing of them to write or to discard.
        const std::string shapes = shaping.scratch + "/shape";
        ::mkdir(shapes.c_str(), 0700);
        const int real = shaping.mounts.empty()
                || ::mount("tarnbolt-shapes", shapes.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=64m,mode=0700") != 0
            ? -1
            : ::open(place.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        const bool done = real >= 0
            && overlayShaped(place, "/proc/self/fd/" + std::to_string(real), reached + "/" + std::to_string(n) + "/upper",
                             shaping, partsWhy);
        if (real >= 0)
            ::close(real);
        return done;
    };
    for (std::size_t n : order) {
        const std::string &place = places[n];
        const std::string upper = reached + "/" + std::to_string(n) + "/upper";
        const std::string work = reached + "/" + std::to_string(n) + "/work";
        if (early[n] >= 0 || fuseOnly)
            continue; // served below
        if (!holdsMounts[n] && kernelOverlay(place, upper, work, why))
            continue;
        // Where the helper could not take the place's own folder (a user), a
        // server of its own shows it at DIR/<n>/lower.
        const pid_t server = holdsMounts[n] && ownFolders[n] < 0 && ::mkdirat(runFolder, (std::to_string(n) + "/lower").c_str(), 0700) == 0
            ? ownFolderServed(place, reached + "/" + std::to_string(n) + "/lower", uid, gid, why)
            : -1;
        if (ownFolders[n] >= 0 || server > 0) {
            if (ownFolders[n] >= 0)
                ::close(ownFolders[n]);
            const int real = ::open(place.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
            const bool overlaid = real >= 0
                && overlayBelowMounts(place, "/proc/self/fd/" + std::to_string(real), reached + "/" + std::to_string(n) + "/lower",
                                      upper, reached + "/" + std::to_string(n), callerMounts[n], why);
            if (real >= 0)
                ::close(real);
            // The overlay holds a copy of its own. Where a place holds the
            // run's folder, its overlay covers DIR/<n>/lower; elsewhere it
            // goes, so that the run never meets the place's own folder there
            // (unmounting waits for the kernel's readers: some milliseconds
            // on a busy machine, which the usual road spares). Where the
            // overlay could not stand, it goes too (a server then ends).
            const bool covered = std::any_of(places.begin(), places.end(), [&run](const std::string &other) {
                return run.rfind(other + "/", 0) == 0;
            });
            if (!covered || !overlaid)
                ::umount2((reached + "/" + std::to_string(n) + "/lower").c_str(), MNT_DETACH);
            if (overlaid)
                continue;
        }
        // The kernel refused the place for another reason: fuse-overlayfs
        // now, which opens its layers by path as it starts, before its mount
        // stands: the plain path of the run's folder (this place, which may
        // hold it, comes last). Never for a place that holds mounts: the
        // daemon crosses into each mount below its lower folder as into a
        // folder and tells files apart by their inode numbers alone, which
        // two file systems share (with a tmpfs below a tmpfs /tmp, an
        // AppImage's mount, a file of the mount read as a file of /tmp, and a
        // write there would copy the wrong bytes up); a read-only mount became
        // writable in its view, and a mount inside another showed empty. Such
        // a place is shaped.
        std::string fuseWhy = earlyWhy[n];
        const pid_t daemon = holdsMounts[n] ? -1
                                            : fuseOverlay(place, run + "/" + std::to_string(n) + "/upper",
                                                          run + "/" + std::to_string(n) + "/work", uid, gid, fuseWhy);
        std::string partsWhy;
        if (daemon >= 0 && fuseServes(place, daemon, fuseWhy)) {
            fused(n, daemon);
            continue;
        }
        if (!shaped(n, partsWhy))
            cannotContain((holdsMounts[n] ? "mounts below " + place : why) + "; " + fuseWhy
                          + (partsWhy.empty() ? "" : "; " + partsWhy));
    }
    for (std::size_t n : order) {
        if (early[n] < 0 && !fuseOnly)
            continue;
        std::string partsWhy;
        if (early[n] >= 0 && fuseServes(places[n], early[n], earlyWhy[n])) {
            fused(n, early[n]);
            continue;
        }
        if (fuseOnly || !shaped(n, partsWhy))
            cannotContain(fuseOnly ? earlyWhy[n] : "mounts below " + places[n] + "; " + earlyWhy[n]
                              + (partsWhy.empty() ? "" : "; " + partsWhy));
    }
    // Where the run's folder lies outside every place, the command sees it
    // read-only (fuse-overlayfs writes its layers in a mount namespace of its
    // own, which neither this nor the hiding below reaches).
    ::syscall(SYS_mount_setattr, runFolder, "", AT_EMPTY_PATH, &readOnly, sizeof readOnly);
    // Inside an overlay a hidden path is the merged view.
    hideAll(hidden);
    std::vector<int> terminalMasters;
    if (outside) {
        passSocketsThrough(heldSockets);
    } else {
        coverOutsideSockets(desktopSockets);
        channels.terminals = ownTerminals(terminals, terminalMasters);
        IpcStandIns::mountOwnQueues();
        channels.places = places;
        channels.runFolder = callerRun;
        channels.cap = cap;
    }

    ::close(runFolder);
    if (hasWorkingFolder && ::chdir(workingFolder) != 0)
        (void)!::chdir("/");

    if (::unshare(CLONE_NEWPID) != 0)
        cannotContain(errorText("a process namespace"));
    int statusPipe[2];
    if (::pipe2(statusPipe, O_CLOEXEC) != 0)
        cannotContain(errorText("pipe"));
    ignoreEndingSignals();

    // The init learns of its children through a descriptor, beside the
    // filter's listener; the program gets the mask back.
    sigset_t childSignal;
    ::sigemptyset(&childSignal);
    ::sigaddset(&childSignal, SIGCHLD);
    ::sigprocmask(SIG_BLOCK, &childSignal, nullptr);

    const pid_t init = ::fork();
    if (init < 0)
        cannotContain(errorText("fork"));
    if (init == 0) {
        // The first process of the new PID namespace: its /proc, the lock on
        // the mounts, then the program as its only child.
        ::close(statusPipe[0]);
        ::mount(nullptr, "/proc", nullptr, MS_REC | MS_PRIVATE, nullptr);
        if (::mount("proc", "/proc", "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr) != 0)
            cannotContain(errorText("the process namespace's /proc"));
        // The kernel's settings and its magic keys stay read-only: a user
        // who is root would otherwise change them for the whole machine.
        for (const char *path : {"/proc/sys", "/proc/sysrq-trigger"}) {
            if (::access(path, F_OK) == 0
                && (::mount(path, path, nullptr, MS_BIND | MS_REC, nullptr) != 0
                    || ::syscall(SYS_mount_setattr, AT_FDCWD, path, AT_RECURSIVE, &readOnly, sizeof readOnly) != 0))
                cannotContain(errorText(std::string("a read-only ") + path));
        }
        if (!enterUserNamespace(uid, gid, why))
            cannotContain(why);
        // The program says which descriptor its filter's listener has; the
        // init takes a copy and answers before the program lets go of it.
        int listenerPipe[2];
        int takenPipe[2];
        if (::pipe2(listenerPipe, O_CLOEXEC) != 0 || ::pipe2(takenPipe, O_CLOEXEC) != 0)
            cannotContain(errorText("pipe"));
        const pid_t program = ::fork();
        if (program < 0)
            cannotContain(errorText("fork"));
        if (program == 0) {
            ::close(statusPipe[1]);
            ::sigprocmask(SIG_UNBLOCK, &childSignal, nullptr);
            if (cap > 0) {
                const struct rlimit fileSize {cap, cap};
                if (::setrlimit(RLIMIT_FSIZE, &fileSize) != 0)
                    cannotContain(errorText("the limit of a file's size"));
            }
            if (!outside) {
                // A session keyring of the run's own (the filter keeps it from the caller's keys).
                ::syscall(SYS_keyctl, KEYCTL_JOIN_SESSION_KEYRING, nullptr);
                const int listener = installFilter(cap);
                if (listener < 0)
                    cannotContain(errorText("the filter of calls that reach out"));
                char taken = 0;
                if (::write(listenerPipe[1], &listener, sizeof listener) != static_cast<ssize_t>(sizeof listener)
                    || ::read(takenPipe[0], &taken, 1) != 1)
                    cannotContain("the init did not take the filter's listener");
                ::close(listener);
            }
            struct sigaction plain {};
            plain.sa_handler = SIG_DFL;
            for (int signal : {SIGTERM, SIGINT, SIGHUP, SIGQUIT})
                ::sigaction(signal, &plain, nullptr);
            keepOnlyStandardStreams();
            ::execvp(argv[programAt], argv + programAt);
            const std::string line = std::string("tarnbolt-contain: ") + argv[programAt] + ": "
                + std::strerror(errno) + "\n";
            (void)!::write(STDERR_FILENO, line.data(), line.size());
            ::_exit(127);
        }
        int listener = -1;
        if (!outside) {
            int number = -1;
            const pid_t handle = static_cast<pid_t>(::syscall(SYS_pidfd_open, program, 0));
            if (::read(listenerPipe[0], &number, sizeof number) == static_cast<ssize_t>(sizeof number) && handle >= 0)
                listener = static_cast<int>(::syscall(SYS_pidfd_getfd, handle, number, 0));
            if (handle >= 0)
                ::close(handle);
            if (listener >= 0) {
                // The caller waits on every open: wake this process on its CPU
                // (a kernel before 6.6 lacks it, and wakes it as ever).
                ::ioctl(listener, SECCOMP_IOCTL_NOTIF_SET_FLAGS, std::uint64_t(SECCOMP_USER_NOTIF_FD_SYNC_WAKE_UP));
                (void)!::write(takenPipe[1], "!", 1);
            }
        }
        ::close(listenerPipe[0]);
        ::close(listenerPipe[1]);
        ::close(takenPipe[0]);
        ::close(takenPipe[1]);
        Supervisor supervisor(desktopSockets, channels, report);
        const int children = ::signalfd(-1, &childSignal, SFD_CLOEXEC);
        // Answers the filter and reaps everything orphaned into the
        // namespace until the program ends.
        int status = 0;
        bool ended = false;
        while (!ended) {
            for (;;) {
                int reaped = 0;
                const pid_t pid = ::waitpid(-1, &reaped, WNOHANG);
                if (pid == program) {
                    status = reaped;
                    ended = true;
                }
                if (pid <= 0)
                    break;
            }
            if (ended)
                break;
            std::vector<struct pollfd> waiting = {{children, POLLIN, 0}, {listener, POLLIN, 0}};
            for (const FakeBus &bus : supervisor.buses())
                waiting.push_back({bus.fd(), POLLIN, 0});
            if (::poll(waiting.data(), waiting.size(), -1) < 0 && errno != EINTR) {
                status = 1 << 8;
                break;
            }
            if (waiting[0].revents & POLLIN) {
                struct signalfd_siginfo info {};
                (void)!::read(children, &info, sizeof info);
            }
            // The bus's connections first (latest first: a closed one goes).
            for (std::size_t n = waiting.size(); n-- > 2;) {
                if (waiting[n].revents & (POLLIN | POLLHUP | POLLERR))
                    supervisor.serveBus(n - 2);
            }
            if ((waiting[1].revents & POLLIN) && !supervisor.answerOne(listener))
                listener = -1;
            else if (waiting[1].revents & (POLLHUP | POLLERR | POLLNVAL))
                listener = -1; // no caller is left under the filter
        }
        // A run allowed outside: what the program left running waits for
        // the caller's word.
        int left = 0;
        if (outside) {
            while (::waitpid(-1, nullptr, WNOHANG) > 0) {
            }
            left = ::kill(-1, 0) == 0 ? 1 : 0;
        }
        // Then what it left running, and whether it went past the cap.
        const int word = left | (supervisor.pastTheCap() ? 2 : 0);
        (void)!::write(statusPipe[1], &status, sizeof status);
        (void)!::write(statusPipe[1], &word, sizeof word);
        if (left) {
            // The run the user allowed: what the program left running (the
            // clipboard's owner after `xclip`, a server it started) goes on
            // as it would have without the containment. The init, which the
            // namespace ends with, stays with it until the last one has
            // ended, holding none of the caller's streams.
            ::close(statusPipe[1]);
            const int nothing = ::open("/dev/null", O_RDWR | O_CLOEXEC);
            for (int stream : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO})
                ::dup2(nothing, stream);
            handOver(release, children, realTrees, places, hidden);
            while (::waitpid(-1, nullptr, 0) > 0 || errno == EINTR) {
            }
        }
        ::_exit(0); // the kernel ends whatever is left in the namespace
    }

    ::close(statusPipe[1]);
    int initStatus = 0;
    bool capped = false;
    if (cap > 0) {
        // The watcher: the program's end (its status, or the init's end), or the cap.
        for (;;) {
            struct pollfd ending = {statusPipe[0], POLLIN, 0};
            if (::poll(&ending, 1, 2) > 0)
                break;
            const unsigned long long now = freeBytes(watched);
            if (freeAtStart <= now || freeAtStart - now <= cap)
                continue;
            unsigned long long largest = 0;
            const unsigned long long used = usedBytes(watched, largest);
            if (used > cap) {
                capped = true;
                ::kill(init, SIGKILL); // the whole PID namespace ends with it
                break;
            }
            freeAtStart = now + used; // others wrote the rest: count from here
        }
    }
    int status = 0;
    ssize_t got = -1;
    do {
        got = ::read(statusPipe[0], &status, sizeof status);
    } while (got < 0 && errno == EINTR);
    // The init ends with the program, but where it stays with what the
    // program left running (--outside): that goes on after this helper.
    int word = 0;
    const bool said = got == static_cast<ssize_t>(sizeof status) && !capped
        && ::read(statusPipe[0], &word, sizeof word) == static_cast<ssize_t>(sizeof word);
    const bool lingers = said && (word & 1) != 0;
    while (::waitpid(init, &initStatus, lingers ? WNOHANG : 0) < 0 && errno == EINTR) {
    }
    // The init's own failure (no status written): end as it ended.
    if (got != static_cast<ssize_t>(sizeof status))
        status = initStatus;
    // A file's limit ended the program (a shell gives its child's signal as
    // 128 + it), or a file stands at the limit (its writer was stopped
    // there), or a call set a file's size or wrote past it (the filter saw
    // it; the limit refused it), or the layers hold more than the cap at
    // the end.
    if (cap > 0 && !capped) {
        unsigned long long largest = 0;
        const unsigned long long used = usedBytes(watched, largest);
        capped = used > cap || largest >= cap || (said && (word & 2) != 0)
            || (got == static_cast<ssize_t>(sizeof status)
                && ((WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ)
                    || (WIFEXITED(status) && WEXITSTATUS(status) == 128 + SIGXFSZ)));
    }

    // fuse-overlayfs gets what the kernel still caches for it (the sync: a
    // later daemon's own mount namespace holds a copy of the mount, so that
    // unmounting it here need not), then ends with its mount, the latest
    // first. Where the program
    // left processes running, the daemon serves them until the last has
    // ended (the init's namespace holds the mount till then).
    // The helper's own working folder (the command's) would hold a place's
    // mount, and with it the daemon, until the helper ends.
    if (!daemons.empty())
        (void)!::chdir("/");
    for (std::size_t n = daemons.size(); n-- > 0;) {
        const std::string &place = fusePlaces[n];
        const int fd = ::open(place.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd >= 0) {
            ::syncfs(fd);
            ::close(fd);
        }
        if (lingers) {
            ::umount2(place.c_str(), MNT_DETACH);
            continue;
        }
        // Synced and unmounted, the daemon has answered every call on the
        // mount: nothing is left for it to do, and it is ended at once
        // rather than left to tidy its memory. A mount still busy goes
        // lazily, and its daemon gets a second to serve what holds it.
        const bool unmounted = ::umount2(place.c_str(), 0) == 0;
        if (!unmounted) {
            ::umount2(place.c_str(), MNT_DETACH);
            const int handle = static_cast<int>(::syscall(SYS_pidfd_open, daemons[n], 0));
            struct pollfd ending = {handle, POLLIN, 0};
            if (handle >= 0) {
                while (::poll(&ending, 1, 1000) < 0 && errno == EINTR) {
                }
                ::close(handle);
            }
        }
        ::kill(daemons[n], SIGKILL);
        ::waitpid(daemons[n], nullptr, 0);
    }
    // What the run did to the stand-ins of the caller's IPC objects.
    if (!outside)
        ipc.report(report);
    for (std::size_t n = partFolders.size(); n-- > 0;) {
        const auto &[partUpper, real] = partFolders[n];
        // The reader takes an empty one for no change.
        const std::string line = "part " + real + "\n";
        (void)!::write(report, line.data(), line.size());
        struct stat realStatus {};
        if (::fstatat(callerRoot, real.c_str() + 1, &realStatus, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT)
            ::unlinkat(callerRun, partUpper.substr(reached.size() + 1).c_str(), AT_REMOVEDIR);
    }
    for (const std::string &path : readOnlyEntries) {
        const std::string line = "readonly " + path + "\n";
        (void)!::write(report, line.data(), line.size());
    }
    if (capped) {
        const std::string line = "capped " + std::to_string(cap) + "\n";
        (void)!::write(report, line.data(), line.size());
        ::_exit(1);
    }
    endLike(status);
}
