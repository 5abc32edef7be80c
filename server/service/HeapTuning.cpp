/*
 * Puts the cache setting into GLIBC_TUNABLES and starts the program over in the same process. The
 * restarted program finds the count already set, gets an empty result from withoutThreadCache and
 * returns at once, which is what keeps it from restarting forever.
 */
#include "server/service/HeapTuning.h"

#include <QList>

#include <cstdlib>

#include <unistd.h>

namespace tarnbolt::server {

namespace {
constexpr char kCacheCount[] = "glibc.malloc.tcache_count=";
}

QByteArray withoutThreadCache(const QByteArray &current)
{
    for (const QByteArray &tunable : current.split(':'))
        if (tunable.startsWith(kCacheCount))
            return {};
    const QByteArray off = QByteArray(kCacheCount) + '0';
    return current.isEmpty() ? off : current + ':' + off;
}

void restartWithoutThreadCache(char **argv)
{
    const char *before = std::getenv("GLIBC_TUNABLES");
    // A copy, because setenv may invalidate the text getenv points to, and a failed execv needs
    // the old value to put back.
    const QByteArray current = before ? QByteArray(before) : QByteArray();
    const QByteArray tunables = withoutThreadCache(current);
    if (tunables.isEmpty())
        return;
    if (setenv("GLIBC_TUNABLES", tunables.constData(), 1) != 0)
        return;
    execv("/proc/self/exe", argv);
    // Not replaced: go on as we are, with the environment as it was.
    if (before)
        setenv("GLIBC_TUNABLES", current.constData(), 1);
    else
        unsetenv("GLIBC_TUNABLES");
}

} // namespace tarnbolt::server
