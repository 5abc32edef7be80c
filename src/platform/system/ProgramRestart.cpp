#include "platform/system/ProgramRestart.h"

#include "platform/system/ProcFs.h"
#include "util/Shared.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <qcoro/qcorotimer.h>

#include <signal.h>

namespace tarnbolt::platform {

namespace {

// A NUL-separated kernel file (cmdline, environ) as its entries.
QStringList nulSeparated(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList entries;
    for (const QByteArray &entry : file.readAll().split('\0')) {
        if (!entry.isEmpty())
            entries.append(QString::fromLocal8Bit(entry));
    }
    return entries;
}

constexpr std::chrono::milliseconds kEndPoll{100};

} // namespace

ProgramRestart &ProgramRestart::shared()
{
    return Shared<ProgramRestart>::get();
}

std::unique_ptr<ProgramRestart> ProgramRestart::makeDefault()
{
    return std::make_unique<LinuxProgramRestart>();
}

LinuxProgramRestart::LinuxProgramRestart(QString procRoot)
    : m_procRoot(std::move(procRoot))
{
}

std::optional<StartedCommand> LinuxProgramRestart::startedCommand(qint64 pid)
{
    if (pid <= 0)
        return std::nullopt;
    const QString folder = m_procRoot + QLatin1Char('/') + QString::number(pid);
    const std::optional<ProcessProgram> program = ProcFs(m_procRoot).program(qint32(pid));
    // Another user's process tells no program file, and its environment
    // cannot be read.
    if (!program || program->arguments.isEmpty() || program->executable.isEmpty())
        return std::nullopt;
    StartedCommand command;
    QStringList arguments = program->arguments;
    // A program that writes its title over its command line (Chromium's
    // main process does) leaves one string, its words apart by spaces.
    if (arguments.size() == 1 && arguments.first().startsWith(program->executable + u' '))
        arguments = arguments.first().split(u' ', Qt::SkipEmptyParts);
    command.program = arguments.first();
    command.arguments = arguments.mid(1);
    command.environment = nulSeparated(folder + QStringLiteral("/environ"));
    command.workingDirectory = QFileInfo(folder + QStringLiteral("/cwd")).symLinkTarget();
    return command;
}

bool LinuxProgramRestart::hasEnded(qint64 pid) const
{
    QFile stat(m_procRoot + QLatin1Char('/') + QString::number(pid) + QStringLiteral("/stat"));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    // "pid (name) S ...": the state follows the name's closing parenthesis.
    const QByteArray line = stat.readAll();
    const qsizetype close = line.lastIndexOf(')');
    return close < 0 || line.mid(close + 2, 1) == "Z" || line.mid(close + 2, 1) == "X";
}

QCoro::Task<std::optional<qint64>> LinuxProgramRestart::restart(qint64 pid, StartedCommand command)
{
    // The number must still be that program's: one given out again names
    // another, which is left alone.
    const std::optional<StartedCommand> running = startedCommand(pid);
    if (!running || running->program != command.program)
        co_return std::nullopt;
    if (::kill(pid_t(pid), SIGTERM) != 0)
        co_return std::nullopt;
    for (auto waited = std::chrono::milliseconds(0); !hasEnded(pid); waited += kEndPoll) {
        if (waited >= kEndWait)
            co_return std::nullopt;
        co_await QCoro::sleepFor(kEndPoll);
    }
    QProcess process;
    process.setProgram(command.program);
    process.setArguments(command.arguments);
    if (!command.environment.isEmpty())
        process.setEnvironment(command.environment);
    if (!command.workingDirectory.isEmpty() && QFileInfo(command.workingDirectory).isDir())
        process.setWorkingDirectory(command.workingDirectory);
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    qint64 started = 0;
    if (!process.startDetached(&started))
        co_return std::nullopt;
    co_return started;
}

} // namespace tarnbolt::platform
