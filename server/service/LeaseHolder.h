#pragma once

// The names a process signs its leases with (a session it works on), so that
// another process on the same host can tell when the holder is gone: a
// process that died mid-step leaves its lease to run out, which makes a
// resent step wait the whole lease; a holder known to be gone frees it at once.
//
//   "<boot id>/<pid namespace>/<pid>/<start time>/<random>"
//
// The boot id and the pid namespace say whether the holder ran on this host
// in this process space (a shared PostgreSQL may be used from other hosts
// and containers, whose holders are never judged); the pid and its start
// time (in clock ticks since boot, from /proc) tell the holder from a later
// process that got the same pid.

#include <QString>

namespace tarnbolt::server {

// A new holder name for this process (each call a different random part).
QString newLeaseHolder();

// True when `holder` names a process of this host and process space that is
// no longer running. Any other name (another host's, an older form) is never
// judged gone.
bool leaseHolderIsGone(const QString &holder);

} // namespace tarnbolt::server
