// tarnbolt-contain: runs one program contained, for the program's contained
// first run of a shell command (platform/containment/Containment.h).
//
//   tarnbolt-contain --run DIR [--place PATH]... [--hide PATH]... [--fuse] -- PROGRAM ARGS...
//
// In a user and mount namespace of its own (the user keeps their own user and
// group ids), every place is mounted as an overlay whose upper layer is
// DIR/<n>/upper (work folder DIR/<n>/work, n counting the places from 0), with
// the kernel's overlay file system (`userxattr`) or, where the kernel refuses,
// fuse-overlayfs (always with --fuse). Everything else is made read-only. Each
// --hide path (the program's scratch folders) is covered with an empty
// read-only folder. The program then runs in a PID namespace of its own, with
// its own /proc, as the second process of that namespace (the first is this
// helper's small init), inside one more user and mount namespace that locks
// those mounts, so that not even a user mapped to root can take them away.
// The network is the user's own.
//
// When the program ends, everything else in its PID namespace ends with it,
// and this helper ends the way the program ended (the same exit status, or
// the same signal). It stays in the caller's process group, so that a signal
// to the group reaches the program; the helper and its init ignore SIGTERM,
// SIGINT and SIGHUP while they wait.
//
// When the containment cannot be set up, nothing runs: the helper writes one
// line "tarnbolt-contain: cannot contain: <reason>" to standard error and
// exits with 125.
//
// Plain POSIX and Linux calls only (no Qt): it runs for every contained command.

#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#ifndef MOUNT_ATTR_RDONLY
#define MOUNT_ATTR_RDONLY 0x00000001
#endif
#ifndef AT_RECURSIVE
#define AT_RECURSIVE 0x8000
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

bool writeFile(const char *path, const std::string &text)
{
    const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    return written;
}

// A user namespace (with a mount namespace) in which the caller keeps its own
// user and group ids.
bool enterUserNamespace(uid_t uid, gid_t gid, std::string &why)
{
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) {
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

bool kernelOverlay(const std::string &place, const std::string &upper, const std::string &work, std::string &why)
{
    const std::string data = "lowerdir=" + escaped(place) + ",upperdir=" + escaped(upper) + ",workdir="
        + escaped(work) + ",userxattr";
    if (::mount("overlay", place.c_str(), "overlay", 0, data.c_str()) == 0)
        return true;
    why = errorText("the overlay on " + place);
    return false;
}

// fuse-overlayfs in the foreground, as a child of the helper, serving a
// mount the helper makes on `place` itself; answers its process id once it
// serves it, or -1. The daemon lives in a mount namespace of its own where
// `place` stays the plain folder (and /proc its own): what it does on its
// layers, which may lie inside `place` (the scratch in the home folder or
// /tmp), never comes back through its own mount and waits for itself.
pid_t fuseOverlay(const std::string &place, const std::string &upper, const std::string &work, uid_t uid, gid_t gid,
                  std::string &why)
{
    const int device = ::open("/dev/fuse", O_RDWR); // the daemon's, passed on by number
    if (device < 0) {
        why = errorText("/dev/fuse");
        return -1;
    }
    int unshared[2];
    int mounted[2];
    if (::pipe2(unshared, O_CLOEXEC) != 0 || ::pipe2(mounted, O_CLOEXEC) != 0) {
        why = errorText("pipe");
        return -1;
    }
    const std::string options = "lowerdir=" + escaped(place) + ",upperdir=" + escaped(upper) + ",workdir="
        + escaped(work);
    const pid_t daemon = ::fork();
    if (daemon < 0) {
        why = errorText("fork");
        return -1;
    }
    if (daemon == 0) {
        // A group of its own: a signal to the command's group must not end it.
        ::setpgid(0, 0);
        if (::unshare(CLONE_NEWNS) != 0)
            ::_exit(127);
        char go = 0;
        (void)!::write(unshared[1], &go, 1);
        if (::read(mounted[0], &go, 1) != 1)
            ::_exit(127);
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
    ::close(unshared[1]);
    ::close(mounted[0]);
    const auto fail = [&](const std::string &reason) {
        why = reason;
        ::close(device);
        ::close(unshared[0]);
        ::close(mounted[1]);
        ::kill(daemon, SIGKILL);
        ::waitpid(daemon, nullptr, 0);
        return pid_t(-1);
    };
    char go = 0;
    if (::read(unshared[0], &go, 1) != 1)
        return fail("fuse-overlayfs could not have a mount namespace of its own");
    const std::string data = "default_permissions,allow_other,fd=" + std::to_string(device)
        + ",rootmode=40000,user_id=" + std::to_string(uid) + ",group_id=" + std::to_string(gid);
    if (::mount("fuse-overlayfs", place.c_str(), "fuse.fuse-overlayfs", MS_NODEV | MS_NOSUID, data.c_str()) != 0)
        return fail(errorText("the fuse mount on " + place));
    (void)!::write(mounted[1], &go, 1);
    ::close(mounted[1]);
    ::close(unshared[0]);
    ::close(device); // the daemon holds it: the mount ends when it does
    // Served once the daemon answers (a daemon that ended aborts the mount).
    struct stat served {};
    if (::stat(place.c_str(), &served) != 0) {
        why = "fuse-overlayfs could not serve " + place;
        ::umount2(place.c_str(), MNT_DETACH);
        ::kill(daemon, SIGKILL);
        ::waitpid(daemon, nullptr, 0);
        return -1;
    }
    return daemon;
}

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

} // namespace

int main(int argc, char **argv)
{
    std::string run;
    std::vector<std::string> places;
    std::vector<std::string> hidden;
    bool fuseOnly = false;
    int programAt = -1;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--") {
            programAt = i + 1;
            break;
        }
        if (argument == "--fuse") {
            fuseOnly = true;
        } else if (i + 1 < argc && argument == "--run") {
            run = argv[++i];
        } else if (i + 1 < argc && argument == "--place") {
            places.emplace_back(argv[++i]);
        } else if (i + 1 < argc && argument == "--hide") {
            hidden.emplace_back(argv[++i]);
        } else {
            cannotContain("unknown argument " + argument);
        }
    }
    if (run.empty() || programAt < 0 || programAt >= argc)
        cannotContain("usage: tarnbolt-contain --run DIR [--place PATH]... [--hide PATH]... [--fuse] -- PROGRAM ARGS...");

    // The working folder is entered again once the overlays stand, so that
    // relative paths go through them.
    char workingFolder[4096];
    const bool hasWorkingFolder = ::getcwd(workingFolder, sizeof workingFolder) != nullptr;

    const uid_t uid = ::getuid();
    const gid_t gid = ::getgid();
    std::string why;
    if (!enterUserNamespace(uid, gid, why))
        cannotContain(why);
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        cannotContain(errorText("private mounts"));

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

    std::vector<pid_t> daemons;
    std::vector<std::string> fusePlaces;
    for (std::size_t n : order) {
        const std::string &place = places[n];
        const std::string upper = reached + "/" + std::to_string(n) + "/upper";
        const std::string work = reached + "/" + std::to_string(n) + "/work";
        if (!fuseOnly && kernelOverlay(place, upper, work, why))
            continue;
        std::string fuseWhy;
        // fuse-overlayfs opens its layers by path as it starts, before its
        // mount stands: the plain path of the run's folder.
        const pid_t daemon = fuseOverlay(place, run + "/" + std::to_string(n) + "/upper",
                                         run + "/" + std::to_string(n) + "/work", uid, gid, fuseWhy);
        if (daemon < 0)
            cannotContain(fuseOnly ? fuseWhy : why + "; " + fuseWhy);
        daemons.push_back(daemon);
        fusePlaces.push_back(place);
        // The reader takes ".wh." names for whiteouts only in fuse-overlayfs's layers.
        const int marker = ::openat(runFolder, (std::to_string(n) + "/fuse").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        if (marker >= 0)
            ::close(marker);
    }
    // Where the run's folder lies outside every place, the command sees it
    // read-only (fuse-overlayfs writes its layers in a mount namespace of its
    // own, which neither this nor the hiding below reaches).
    ::syscall(SYS_mount_setattr, runFolder, "", AT_EMPTY_PATH, &readOnly, sizeof readOnly);
    for (const std::string &path : hidden) {
        // Only where the path exists (inside an overlay it is the merged view).
        struct stat status {};
        if (::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode))
            ::mount("tarnbolt-hidden", path.c_str(), "tmpfs", MS_RDONLY | MS_NOSUID | MS_NODEV, "size=4k,mode=0500");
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
        if (!enterUserNamespace(uid, gid, why))
            cannotContain(why);
        const pid_t program = ::fork();
        if (program < 0)
            cannotContain(errorText("fork"));
        if (program == 0) {
            ::close(statusPipe[1]);
            struct sigaction plain {};
            plain.sa_handler = SIG_DFL;
            for (int signal : {SIGTERM, SIGINT, SIGHUP, SIGQUIT})
                ::sigaction(signal, &plain, nullptr);
            ::execvp(argv[programAt], argv + programAt);
            const std::string line = std::string("tarnbolt-contain: ") + argv[programAt] + ": "
                + std::strerror(errno) + "\n";
            (void)!::write(STDERR_FILENO, line.data(), line.size());
            ::_exit(127);
        }
        // Reaps everything orphaned into the namespace until the program ends.
        int status = 0;
        for (;;) {
            int reaped = 0;
            const pid_t pid = ::waitpid(-1, &reaped, 0);
            if (pid == program) {
                status = reaped;
                break;
            }
            if (pid < 0 && errno != EINTR) {
                status = 1 << 8;
                break;
            }
        }
        (void)!::write(statusPipe[1], &status, sizeof status);
        ::_exit(0); // the kernel ends whatever is left in the namespace
    }

    ::close(statusPipe[1]);
    int initStatus = 0;
    while (::waitpid(init, &initStatus, 0) < 0 && errno == EINTR) {
    }
    int status = 0;
    ssize_t got = -1;
    do {
        got = ::read(statusPipe[0], &status, sizeof status);
    } while (got < 0 && errno == EINTR);
    // The init's own failure (no status written): end as it ended.
    if (got != static_cast<ssize_t>(sizeof status))
        status = initStatus;

    // fuse-overlayfs gets what the kernel still caches for it, then ends
    // with its mount, the latest first: a daemon's own mount namespace holds
    // the mounts made before it, which end only with it.
    for (std::size_t n = daemons.size(); n-- > 0;) {
        const std::string &place = fusePlaces[n];
        const int fd = ::open(place.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd >= 0) {
            ::syncfs(fd);
            ::close(fd);
        }
        if (::umount2(place.c_str(), 0) != 0)
            ::umount2(place.c_str(), MNT_DETACH);
        int daemonStatus = 0;
        for (int round = 0; round < 200 && ::waitpid(daemons[n], &daemonStatus, WNOHANG) == 0; ++round)
            ::usleep(5000);
        ::kill(daemons[n], SIGKILL);
        ::waitpid(daemons[n], nullptr, 0);
    }
    endLike(status);
}
