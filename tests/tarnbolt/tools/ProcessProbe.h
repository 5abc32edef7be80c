#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <signal.h>

namespace tarnbolt::test {

// Whether a process runs: alive and not merely waiting to be reaped.
inline bool isAlive(qint64 pid)
{
    if (::kill(static_cast<pid_t>(pid), 0) != 0)
        return false;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray text = stat.readAll();
    return !text.mid(text.lastIndexOf(')') + 2, 1).startsWith('Z');
}

} // namespace tarnbolt::test
