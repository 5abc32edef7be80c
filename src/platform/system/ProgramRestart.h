#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace tarnbolt::platform {

// How a running program was started: the program file as its command line
// names it, the rest of that command line, its environment and its working
// folder.
struct StartedCommand {
    QString program;
    QStringList arguments;
    QStringList environment; // NAME=value
    QString workingDirectory;

    bool operator==(const StartedCommand &) const = default;
};

// Restarts a program the user runs: reads how it was started, ends it the
// way the desktop's log-out does (it closes its windows and keeps its
// session as its own Quit would) and starts it again, not as a child of this
// program. It is never killed: a program that does not end in time is left
// running.
class ProgramRestart {
public:
    virtual ~ProgramRestart() = default;

    // How process `pid` was started; nothing when there is no such process
    // or it is not this user's.
    virtual std::optional<StartedCommand> startedCommand(qint64 pid) = 0;
    // Ends process `pid`, when it still runs `command.program`, and waits
    // until it has ended (at most `kEndWait`); then starts `command`.
    // Answers the new process's id; nothing when the old one was another
    // program, did not end in time, or the new one did not start.
    virtual QCoro::Task<std::optional<qint64>> restart(qint64 pid, StartedCommand command) = 0;

    static constexpr std::chrono::milliseconds kEndWait{20000};

    static ProgramRestart &shared();
    static std::unique_ptr<ProgramRestart> makeDefault();
};

// Reads /proc/<pid>/cmdline, environ and cwd; ends the process with SIGTERM
// and watches /proc until it is gone (or only a zombie is left for its
// parent).
class LinuxProgramRestart final : public ProgramRestart {
public:
    // `procRoot` stands for /proc (tests point it at a tree of their own).
    explicit LinuxProgramRestart(QString procRoot = QStringLiteral("/proc"));

    std::optional<StartedCommand> startedCommand(qint64 pid) override;
    QCoro::Task<std::optional<qint64>> restart(qint64 pid, StartedCommand command) override;

    // A path's canonical form on disk; empty when nothing is there.
    using PathResolver = std::function<QString(const QString &)>;
    static QString canonicalPath(const QString &path);

    // The words of a command line that a program wrote over as one string
    // (Chromium's main process puts its title there: its program and
    // arguments joined by spaces), `executable` being its program file. The
    // program is the shortest start that names `executable` on disk (a path
    // with spaces in it), else the first word. An argument starts at each
    // word that starts with "-"; a switch's value ("--name=value") keeps the
    // words that follow it, spaces and all, up to the next switch, a page
    // ("scheme://...", "about:..."), a path ("/...") or, where the value is
    // a path, the word that would make it name nothing on disk while it
    // names something without it; a word that makes a path name something
    // on disk goes on it. Any other word is an argument of its own (a page).
    static QStringList splitWrittenOver(const QString &line, const QString &executable,
                                        const PathResolver &resolve = canonicalPath);

private:
    // Whether process `pid` has ended: no longer listed, or a zombie.
    bool hasEnded(qint64 pid) const;

    QString m_procRoot;
};

// For tests: answers from `commands` and records each restart, answering
// `newPid` (nothing when 0).
class FakeProgramRestart final : public ProgramRestart {
public:
    struct Restart {
        qint64 pid = 0;
        StartedCommand command;
        bool operator==(const Restart &) const = default;
    };

    std::optional<StartedCommand> startedCommand(qint64 pid) override
    {
        for (const auto &[known, command] : commands) {
            if (known == pid)
                return command;
        }
        return std::nullopt;
    }
    QCoro::Task<std::optional<qint64>> restart(qint64 pid, StartedCommand command) override
    {
        restarts.append({pid, command});
        co_return newPid ? std::optional<qint64>(newPid) : std::nullopt;
    }

    QList<std::pair<qint64, StartedCommand>> commands;
    QList<Restart> restarts;
    qint64 newPid = 0;
};

} // namespace tarnbolt::platform
