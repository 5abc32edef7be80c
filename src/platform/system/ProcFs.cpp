#include "platform/system/ProcFs.h"

#include "util/Shared.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <unistd.h>

namespace tarnbolt::platform {

namespace {

// The whole of a small kernel file; nothing when it cannot be read. The
// files of /proc report a size of 0, so this reads until the end.
std::optional<QByteArray> readFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QByteArray data = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    return data;
}

std::optional<quint64> toUnsigned(const QByteArray &text)
{
    bool ok = false;
    const quint64 value = text.toULongLong(&ok);
    return ok ? std::optional(value) : std::nullopt;
}

} // namespace

ProcFs::ProcFs(QString root, std::optional<qint64> pageSize)
    : m_root(std::move(root))
    , m_pageSize(pageSize.value_or(qint64(::sysconf(_SC_PAGESIZE))))
{
}

std::optional<CpuTimes> ProcFs::cpuTimes() const
{
    const auto data = readFile(m_root + QStringLiteral("/stat"));
    if (!data)
        return std::nullopt;
    std::optional<CpuTimes> times;
    int processors = 0;
    for (const QByteArray &line : data->split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        const QByteArray &label = fields.front();
        if (label == "cpu" && !times) {
            // user nice system idle [iowait irq softirq steal [guest guest_nice]];
            // guest time is already counted in user and nice.
            if (fields.size() < 5)
                return std::nullopt;
            CpuTimes sum;
            for (qsizetype i = 1; i < fields.size() && i <= 8; ++i) {
                const auto value = toUnsigned(fields[i]);
                if (!value)
                    return std::nullopt;
                sum.total += *value;
                if (i == 4 || i == 5)
                    sum.idle += *value;
            }
            times = sum;
        } else if (label.size() > 3 && label.startsWith("cpu") && toUnsigned(label.mid(3))) {
            ++processors;
        }
    }
    if (times)
        times->processors = processors;
    return times;
}

std::optional<MemoryInfo> ProcFs::memory() const
{
    const auto data = readFile(m_root + QStringLiteral("/meminfo"));
    if (!data)
        return std::nullopt;
    std::optional<quint64> total;
    std::optional<quint64> available;
    for (const QByteArray &line : data->split('\n')) {
        const qsizetype colon = line.indexOf(':');
        if (colon < 0)
            continue;
        const QByteArray key = line.left(colon);
        if (key != "MemTotal" && key != "MemAvailable")
            continue;
        // "MemTotal:       16318480 kB"
        const QList<QByteArray> value = line.mid(colon + 1).simplified().split(' ');
        if (value.size() > 2 || (value.size() == 2 && value[1] != "kB"))
            continue;
        (key == "MemTotal" ? total : available) = toUnsigned(value[0]);
    }
    if (!total || *total == 0 || !available)
        return std::nullopt;
    return MemoryInfo{*total, *available};
}

std::vector<ProcessStat> ProcFs::processes() const
{
    std::vector<ProcessStat> table;
    const QStringList entries = QDir(m_root).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::NoSort);
    table.reserve(std::size_t(entries.size()));
    for (const QString &entry : entries) {
        bool isPid = false;
        const qint32 pid = entry.toInt(&isPid);
        if (!isPid || pid <= 0)
            continue;
        const auto data = readFile(m_root + QLatin1Char('/') + entry + QStringLiteral("/stat"));
        if (!data)
            continue;
        // "pid (comm) state ppid ...": the command name may hold spaces and
        // parentheses itself, so the fields start after the last ")".
        const qsizetype close = data->lastIndexOf(')');
        if (close < 0)
            continue;
        const QList<QByteArray> fields = data->mid(close + 1).simplified().split(' ');
        // Counted from the state (field 3 of proc(5)): ppid 1, utime 11,
        // stime 12, rss 21 (in pages).
        if (fields.size() < 22)
            continue;
        bool ppidOk = false;
        const qint32 ppid = fields[1].toInt(&ppidOk);
        const auto utime = toUnsigned(fields[11]);
        const auto stime = toUnsigned(fields[12]);
        bool rssOk = false;
        const qint64 rssPages = fields[21].toLongLong(&rssOk);
        if (!ppidOk || !utime || !stime || !rssOk || rssPages < 0)
            continue;
        table.push_back(ProcessStat{pid, ppid, *utime + *stime, quint64(rssPages) * quint64(m_pageSize) / 1024});
    }
    return table;
}

ProcFs &ProcFs::shared()
{
    return Shared<ProcFs>::get();
}

std::unique_ptr<ProcFs> ProcFs::makeDefault()
{
    return std::make_unique<ProcFs>();
}

std::optional<ProcessProgram> ProcFs::program(qint32 pid) const
{
    if (pid <= 0)
        return std::nullopt;
    const QString folder = m_root + QLatin1Char('/') + QString::number(pid);
    const auto commandLine = readFile(folder + QStringLiteral("/cmdline"));
    if (!commandLine)
        return std::nullopt;
    ProcessProgram program;
    // The arguments end in a NUL each.
    for (const QByteArray &argument : commandLine->split('\0'))
        program.arguments.append(QString::fromLocal8Bit(argument));
    if (!program.arguments.isEmpty() && program.arguments.back().isEmpty())
        program.arguments.removeLast();
    QString executable = QFileInfo(folder + QStringLiteral("/exe")).symLinkTarget();
    // A program replaced on disk while it runs (an upgrade) still names its file.
    const QString deleted = QStringLiteral(" (deleted)");
    if (executable.endsWith(deleted))
        executable.chop(deleted.size());
    program.executable = executable;
    return program;
}

} // namespace tarnbolt::platform
