// A small program for the crash-diagnostics test: it arms the fatal-signal
// handler the way the application does (into TARNBOLT_DATA_DIR), prints the
// offset of the function that will crash from the start of its binary, and
// crashes the way its one argument says: segv, bus, ill, fpe, abort or overflow.

#include "platform/crash/SignalCrashDiagnostics.h"

#include <QCoreApplication>
#include <QDir>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

volatile int g_zero = 0;
volatile int g_sink = 0;
int *volatile g_nowhere = nullptr;

[[gnu::noinline]] void writeThroughNull()
{
    *g_nowhere = 1;
}

[[gnu::noinline]] void divideByZero()
{
    g_sink = (g_sink + 7) / g_zero;
}

[[gnu::noinline]] void executeTrap()
{
    __builtin_trap();
}

[[gnu::noinline]] void callAbort()
{
    std::abort();
}

[[gnu::noinline]] void touch(volatile char *pad)
{
    pad[1] = static_cast<char>(pad[0] + 1);
}

[[gnu::noinline]] void recurseForever(int depth)
{
    volatile char pad[512];
    pad[0] = static_cast<char>(depth);
    if (g_zero == 0)
        recurseForever(depth + 1);
    touch(pad); // keeps the call from becoming a loop
}

[[gnu::noinline]] void readFrom(const volatile char *page)
{
    g_sink = page[0];
}

// Reads a page of a file that was cut to nothing after it was mapped. The
// read itself is in a small function of its own, the one the test looks for.
[[gnu::noinline]] void readBeyondTheFile()
{
    const QByteArray path = QDir(qEnvironmentVariable("TARNBOLT_DATA_DIR")).filePath("shrunk").toLocal8Bit();
    const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    if (fd < 0 || ::ftruncate(fd, 4096) != 0)
        std::exit(4);
    auto *page = static_cast<volatile char *>(::mmap(nullptr, 4096, PROT_READ, MAP_SHARED, fd, 0));
    if (page == MAP_FAILED || ::ftruncate(fd, 0) != 0)
        std::exit(4);
    readFrom(page);
}

void printOffset(const void *function)
{
    Dl_info info {};
    if (::dladdr(function, &info) == 0)
        std::exit(5);
    std::printf("%lx\n", static_cast<unsigned long>(static_cast<const char *>(function)
                                                    - static_cast<const char *>(info.dli_fbase)));
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    // No core files from the crashes the test asks for.
    const struct rlimit noCore {0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);

    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationVersion(QStringLiteral("1.4"));
    app.setProperty(tarnbolt::platform::ProgramVersion::kBuildVersionProperty, QStringLiteral("27"));

    tarnbolt::platform::SignalCrashDiagnosticManager manager;
    if (argc != 2 || !manager.installHandler())
        return 2;

    const struct {
        const char *name;
        void (*crash)();
        const void *crashingFunction; // where the crash happens
    } ways[] = {
        {"segv", writeThroughNull, reinterpret_cast<const void *>(&writeThroughNull)},
        {"bus", readBeyondTheFile, reinterpret_cast<const void *>(&readFrom)},
        {"ill", executeTrap, reinterpret_cast<const void *>(&executeTrap)},
        {"fpe", divideByZero, reinterpret_cast<const void *>(&divideByZero)},
        {"abort", callAbort, reinterpret_cast<const void *>(&callAbort)},
        {"overflow", [] { recurseForever(0); }, reinterpret_cast<const void *>(&recurseForever)},
    };
    for (const auto &way : ways) {
        if (std::strcmp(argv[1], way.name) != 0)
            continue;
        printOffset(way.crashingFunction);
        way.crash();
        return 3; // still alive: the crash did not happen
    }
    return 2;
}
