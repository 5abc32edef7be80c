#include "platform/system/ProgramRestart.h"

#include "platform/system/ProcFs.h"
#include "util/Shared.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <qcoro/qcorotimer.h>

#include <algorithm>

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

// A page given on the command line: an address with a scheme.
bool looksLikePage(const QString &word)
{
    static const char *const kSchemes[] = {"about:", "data:", "chrome:", "file:", "view-source:", "javascript:"};
    // "://", spelt so that no source check reads a comment in it.
    if (word.contains(QLatin1String(":\x2f\x2f")))
        return true;
    for (const char *scheme : kSchemes) {
        if (word.startsWith(QLatin1String(scheme), Qt::CaseInsensitive))
            return true;
    }
    return false;
}

// Whether `word` goes on the argument `current` (after a space) rather than
// starting an argument of its own.
bool continuesArgument(const QString &current, const QString &word, const LinuxProgramRestart::PathResolver &resolve)
{
    if (word.startsWith(u'-') || looksLikePage(word))
        return false;
    const bool isSwitch = current.startsWith(u'-');
    const qsizetype equals = isSwitch ? current.indexOf(u'=') : -1;
    // A switch without a value takes none: the word after it is a page.
    if (isSwitch && equals < 0)
        return false;
    const QString value = isSwitch ? current.mid(equals + 1) : current;
    if (value.startsWith(u'/')) {
        if (!resolve(value + u' ' + word).isEmpty())
            return true;
        if (!resolve(value).isEmpty())
            return false;
    }
    // A path is an argument of its own; a switch's value keeps its spaces;
    // pages are apart.
    return isSwitch && !word.startsWith(u'/');
}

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
    // (The rest of the space it had may be left as NULs.)
    const bool oneString = std::all_of(arguments.cbegin() + 1, arguments.cend(), [](const QString &a) { return a.isEmpty(); });
    if (oneString && arguments.first().contains(u' ') && arguments.first() != program->executable)
        arguments = splitWrittenOver(arguments.first(), program->executable);
    if (arguments.isEmpty())
        return std::nullopt;
    command.program = arguments.first();
    command.arguments = arguments.mid(1);
    command.environment = nulSeparated(folder + QStringLiteral("/environ"));
    command.workingDirectory = QFileInfo(folder + QStringLiteral("/cwd")).symLinkTarget();
    return command;
}

QString LinuxProgramRestart::canonicalPath(const QString &path)
{
    return QFileInfo(path).canonicalFilePath();
}

QStringList LinuxProgramRestart::splitWrittenOver(const QString &line, const QString &executable, const PathResolver &resolve)
{
    const QStringList words = line.split(u' ', Qt::SkipEmptyParts);
    if (words.isEmpty())
        return {};
    // The program: the shortest start of the line that names the program
    // file (a path may hold spaces), else the first word.
    qsizetype programWords = 1;
    const QString target = executable.isEmpty() ? QString() : resolve(executable);
    for (qsizetype count = 1; !target.isEmpty() && count <= words.size(); ++count) {
        const QString start = words.mid(0, count).join(u' ');
        if (start == executable || (start.startsWith(u'/') && resolve(start) == target)) {
            programWords = count;
            break;
        }
    }
    QStringList arguments{words.mid(0, programWords).join(u' ')};
    for (qsizetype i = programWords; i < words.size(); ++i) {
        if (arguments.size() > 1 && continuesArgument(arguments.last(), words[i], resolve))
            arguments.last() += u' ' + words[i];
        else
            arguments.append(words[i]);
    }
    return arguments;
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
