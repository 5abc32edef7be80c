#include "server/service/LeaseHolder.h"

#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QUuid>

#include <unistd.h>

namespace tarnbolt::server {

namespace {

QString bootId()
{
    QFile file(QStringLiteral("/proc/sys/kernel/random/boot_id"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromLatin1(file.readAll().trimmed());
}

// "pid:[4026531836]" -> "4026531836"
QString pidNamespace()
{
    const QString link = QFileInfo(QStringLiteral("/proc/self/ns/pid")).symLinkTarget();
    const QString name = link.isEmpty() ? QFile::symLinkTarget(QStringLiteral("/proc/self/ns/pid")) : link;
    const qsizetype open = name.indexOf(u'[');
    const qsizetype close = name.indexOf(u']');
    return open >= 0 && close > open ? name.mid(open + 1, close - open - 1) : QString();
}

// The process's start time in clock ticks since boot (field 22 of its stat
// line); empty when there is no such process.
QString startTime(qint64 pid)
{
    QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray line = file.readAll();
    // The command name (field 2) is in parentheses and may hold spaces.
    const qsizetype after = line.lastIndexOf(')');
    if (after < 0)
        return {};
    const QList<QByteArray> fields = line.mid(after + 2).split(' ');
    // fields[0] is field 3 (the state), so field 22 is fields[19].
    return fields.size() > 19 ? QString::fromLatin1(fields[19]) : QString();
}

} // namespace

QString newLeaseHolder()
{
    const qint64 pid = getpid();
    return QStringList{bootId(), pidNamespace(), QString::number(pid), startTime(pid),
                       QUuid::createUuid().toString(QUuid::WithoutBraces)}
        .join(u'/');
}

bool leaseHolderIsGone(const QString &holder)
{
    const QStringList parts = holder.split(u'/');
    if (parts.size() != 5 || parts[0].isEmpty() || parts[1].isEmpty() || parts[3].isEmpty())
        return false;
    if (parts[0] != bootId() || parts[1] != pidNamespace())
        return false;
    bool ok = false;
    const qint64 pid = parts[2].toLongLong(&ok);
    if (!ok || pid <= 0)
        return false;
    return startTime(pid) != parts[3];
}

} // namespace tarnbolt::server
