#pragma once

#include <QByteArray>

// The service's heap gives back what a busy spell took. glibc keeps a cache
// of freed small blocks per thread (up to seven of each size); after 200
// sessions at once the main thread's cache alone pins about a megabyte of
// pages that malloc_trim cannot release, because the blocks in it count as in
// use. That cache can only be switched off through the GLIBC_TUNABLES
// environment variable, read before main runs, so the service starts itself
// again once with glibc.malloc.tcache_count=0 added. Small allocations then go
// straight to the shared heap's bins: a little slower, unnoticed beside a
// model's answer.

namespace tarnbolt::server {

// The tunable added to `current` (a GLIBC_TUNABLES value, possibly empty);
// empty when `current` already sets the count, whatever its value (the
// operator's own choice holds).
QByteArray withoutThreadCache(const QByteArray &current);

// First thing in main: when the environment does not yet switch the cache
// off, sets it and replaces the process with /proc/self/exe and the same
// arguments. Returns only when nothing was to be done or exec failed (the
// service then runs with the cache, as before).
void restartWithoutThreadCache(char **argv);

} // namespace tarnbolt::server
