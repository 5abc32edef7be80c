#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <memory>
#include <optional>
#include <vector>

namespace tarnbolt::platform {

// Time the processors spent, summed over all of them, in the kernel's clock
// ticks, from the "cpu" line of /proc/stat.
struct CpuTimes {
    quint64 total = 0;  // user, nice, system, idle, iowait, irq, softirq and steal
    quint64 idle = 0;   // of those, idle and iowait
    int processors = 0; // the "cpuN" lines: processors online
};

// From /proc/meminfo, in KB.
struct MemoryInfo {
    quint64 totalKB = 0;     // MemTotal
    quint64 availableKB = 0; // MemAvailable: what new work can get without swapping
};

// One process from /proc/<pid>/stat.
struct ProcessStat {
    qint32 pid = 0;
    qint32 ppid = 0;
    quint64 cpuTicks = 0; // user and system time of all its threads, clock ticks
    quint64 rssKB = 0;    // resident memory
};

// What a process runs, from /proc/<pid>/exe and /proc/<pid>/cmdline.
struct ProcessProgram {
    QString executable;    // the program file's path; empty when the kernel does not say (another user's process)
    QStringList arguments; // its command line, the program as it was named first; empty for a kernel thread
};

// Reads the kernel's process file system. Every call reads anew; nothing is
// cached, so the class is safe on any thread. A file that is missing or
// does not read as the kernel writes it gives no value; nothing throws.
class ProcFs {
public:
    static inline constexpr const char *kRoot = "/proc";

    // `root` stands for /proc (tests point it at a tree of their own);
    // `pageSize` is the size in bytes of the pages that resident memory is
    // counted in, this machine's page size unless given.
    explicit ProcFs(QString root = QString::fromLatin1(kRoot), std::optional<qint64> pageSize = std::nullopt);

    std::optional<CpuTimes> cpuTimes() const;

    // Nothing unless both MemTotal (not 0) and MemAvailable read.
    std::optional<MemoryInfo> memory() const;

    // Every process whose stat file reads, in the order of the folder
    // listing. A process that ends while the table is read is left out.
    std::vector<ProcessStat> processes() const;

    // What process `pid` runs; nothing when there is no such process.
    std::optional<ProcessProgram> program(qint32 pid) const;

    const QString &root() const { return m_root; }

    static ProcFs &shared();
    static std::unique_ptr<ProcFs> makeDefault();

private:
    QString m_root;
    qint64 m_pageSize;
};

} // namespace tarnbolt::platform
