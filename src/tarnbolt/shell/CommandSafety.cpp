#include "tarnbolt/shell/CommandSafety.h"

#include "tarnbolt/shell/CommandEffects.h"
#include "tarnbolt/shell/CommandReadOnly.h"
#include "tarnbolt/shell/CommandReader.h"
#include "tarnbolt/shell/CommandRights.h"

#include <QDir>

#include <QList>
#include <QRegularExpression>
#include <QSet>

namespace tarnbolt::AgentTools {

namespace {

QList<QRegularExpression> compile(std::initializer_list<const char *> patterns, bool ignoreCase = true)
{
    QList<QRegularExpression> compiled;
    for (const char *pattern : patterns) {
        compiled.append(QRegularExpression(QString::fromUtf8(pattern),
                                           ignoreCase ? QRegularExpression::CaseInsensitiveOption
                                                      : QRegularExpression::NoPatternOption));
        Q_ASSERT(compiled.last().isValid());
    }
    return compiled;
}

bool anyMatches(const QList<QRegularExpression> &patterns, const QString &text)
{
    for (const QRegularExpression &pattern : patterns) {
        if (pattern.match(text).hasMatch())
            return true;
    }
    return false;
}

// A deleting tool called by its path or with its alias suppressed
// (/bin/rm, ./shred, \rm), which the word patterns below do not see.
constexpr const char *kDeleterByPath = R"((^|[\s;&|(])(\\|[^\s;&|()'"]*/)(rm|rmdir|unlink|srm|shred|trash)\s)";

const QList<QRegularExpression> &deletePatterns()
{
    static const QList<QRegularExpression> patterns = compile({
        R"((^|[\s;&|(])(rm|rmdir|unlink|srm|shred|trash)\s)",
        R"(\bfind\b.*\s-(delete|exec\s+rm)\b)",
        R"(\brsync\b.*\s--delete)",
        R"(empty\s+(the\s+)?trash)",
        R"(\.Trash\b)",
        R"(\bdelete\b.*\b(file|folder|item|alias|POSIX))",
        R"(\b(file|folder|item)s?\b.*\bdelete\b)",
        R"(\bgit\s+clean\s)",
        R"(\btmutil\s+delete)",
        R"(diskutil\s+(erase|zero|secureErase))",
        R"(\bremoveItem\b)",
        R"(\bos\.(remove|unlink|rmdir)\b)",
        R"(\bshutil\.rmtree\b)",
        kDeleterByPath,
    });
    return patterns;
}

// Removed before the destructive test, each match replaced by a space:
// redirections into scratch places (never a path that climbs out with "..",
// and never running on into a second redirection), and the stop of the
// program's own background job: the marker, optionally followed by one plain
// job key, and nothing else inside the quotes.
const QList<QRegularExpression> &harmlessParts()
{
    static const QList<QRegularExpression> patterns = compile(
        {
            R"([0-9]?>>?\s*["']?(?![^\s;&|<>]*\.\.)(/tmp/|/private/tmp/|/private/var/folders/|\$TMPDIR|\$\{TMPDIR\}|/dev/null|(~|\$HOME|\$\{HOME\})/\.tarnbolt/)[^\s;&|<>]*["']?)",
            R"(pkill\s+-f\s+(["'])\[t\]arnbolt-job( [A-Za-z0-9_.:-]+)?\1(?=$|[\s;&|)]))",
        },
        /*ignoreCase=*/false);
    return patterns;
}

const QList<QRegularExpression> &destructivePatterns()
{
    static const QList<QRegularExpression> patterns = compile({
        R"((^|[\s;&|(])rm\s)",
        R"((^|[\s;&|(])rmdir\s)",
        R"(\bsrm\b)",
        R"(\bshred\b)",
        R"(empty\s+(the\s+)?trash)",
        R"(diskutil\s+(erase|zero|secureErase))",
        R"(\bmv\s+-f\b)",
        R"(\bcp\s+-f\b)",
        R"(\bfind\b.*\s-delete\b)",
        R"((^|[\s;&|(])unlink\s)",
        R"(\brsync\b.*\s--delete)",
        R"(\bgit\s+(clean\s|reset\s+--hard))",
        R"(\bxcrun\s+simctl\s+(delete|erase)\b)",
        R"(\btmutil\s+delete)",
        R"(application\s+\\?"(Mail|Messages|Microsoft Outlook)\\?".*\bsend\b)",
        R"((^|[\s;&|(])(kill|pkill)\s)",
        R"((^|[\s;&|(])killall\s+(-9\s+)?(?!Finder\b|Dock\b|SystemUIServer\b|cfprefsd\b))",
        R"(\btruncate\b)",
        kDeleterByPath,
    });
    return patterns;
}

const QList<QRegularExpression> &movePatterns()
{
    static const QList<QRegularExpression> patterns = compile({
        R"((^|[\s;&|(])mv\s)",
        R"(\bmove\b.*\bto\b)",
        R"(\brename\b)",
        R"(\bmoveItem\b)",
        R"(\bos\.rename\b)",
        R"(\bshutil\.move\b)",
        R"(\bset name of\b)",
    });
    return patterns;
}

const QList<QRegularExpression> &keystrokePatterns()
{
    // xdotool is how typing into other windows is scripted on X11.
    static const QList<QRegularExpression> patterns = compile({
        R"(\b(keystroke|key code)\b)",
        R"(\bxdotool\b.*\b(type|key|keydown|keyup)\b)",
    });
    return patterns;
}

bool destructiveText(const QString &text)
{
    QString cleaned = text;
    for (const QRegularExpression &harmless : harmlessParts())
        cleaned.replace(harmless, QStringLiteral(" "));
    return anyMatches(destructivePatterns(), cleaned);
}

// ---------------------------------------------------------------------------
// Rules for one simple command as the reader found it.

using CommandReader::SimpleCommand;

QString lowerProgram(const SimpleCommand &command)
{
    return command.program.toLower();
}

// The text the patterns read for one command. A word that is only an
// argument, or inside quotes, to a program that neither runs nor evaluates
// it (echo, printf, grep, man, …: `takesArgumentsAsData`) is no command:
// "printf '%s' rm -rf", "man rm" and "grep -rn 'shutil.rmtree' ~/x" name rm
// and rmtree without running them, so of such a command only the program
// name is read. Every other command is read whole, arguments included, as
// its program may run them (osascript -e, python -c, find -exec, …) or take
// them as places (mv into the trash).
QString judgedText(const SimpleCommand &command)
{
    return takesArgumentsAsData(command) ? command.program : CommandReader::render(command);
}

// The whole line is read as text too where the reading cannot see what
// runs: an unreadable line, a program named by an expansion, a program that
// runs what its standard input holds (a here-document's body).
bool lineTextCounts(const CommandReader::Reading &reading)
{
    return !reading.readable || std::any_of(reading.commands.cbegin(), reading.commands.cend(), [](const SimpleCommand &c) {
               return c.dynamicProgram || c.runsInputAsCode;
           });
}

// kill -0 (also -s 0, -n 0, --signal 0) sends nothing: it asks whether the process is there.
bool sendsNoSignal(const QStringList &args)
{
    for (qsizetype k = 0; k < args.size(); ++k) {
        const QString &a = args[k];
        if (a == QLatin1String("-0") || a == QLatin1String("-s0") || a == QLatin1String("-n0")
            || a == QLatin1String("--signal=0"))
            return true;
        if ((a == QLatin1String("-s") || a == QLatin1String("-n") || a == QLatin1String("--signal")) && k + 1 < args.size())
            return args[k + 1] == QLatin1String("0");
        if (!a.startsWith(u'-'))
            break;
    }
    return false;
}

// dd writes a file outside the scratch places and the null device with of=
// (what it writes over an existing file CommandEffects judges as well).
bool ddWritesOutsideScratch(const QStringList &args)
{
    static const QRegularExpression scratch(QStringLiteral(
        "^(?!.*\\.\\.)(/tmp/|/var/tmp/|/dev/shm/|\\$TMPDIR/|\\$\\{TMPDIR\\}/|~/\\.tarnbolt/|"
        "/dev/(null|stdout|stderr)$)"));
    const QString tmpdir = qEnvironmentVariable("TMPDIR");
    for (const QString &a : args) {
        if (!a.startsWith(QLatin1String("of=")))
            continue;
        const QString target = a.mid(3);
        if (scratch.match(target).hasMatch()
            || (!tmpdir.isEmpty() && !target.contains(QLatin1String("..")) && target.startsWith(tmpdir + u'/')))
            continue;
        return true;
    }
    return false;
}

// The arguments that are no options (after "--", everything).
QStringList operands(const QStringList &arguments)
{
    QStringList result;
    bool optionsEnd = false;
    for (const QString &a : arguments) {
        if (!optionsEnd && a == QLatin1String("--")) {
            optionsEnd = true;
            continue;
        }
        if (optionsEnd || a.size() < 2 || !a.startsWith(u'-'))
            result.append(a);
    }
    return result;
}

// A short option cluster holding `letter` (-rf holds f), or the long option.
bool hasOption(const QStringList &arguments, QChar letter, QLatin1String longName = {})
{
    for (const QString &a : arguments) {
        if (a == QLatin1String("--"))
            return false;
        if (a.startsWith(QLatin1String("--"))) {
            if (longName.size() && (a == longName || a.startsWith(longName + u'=')))
                return true;
        } else if (a.size() > 1 && a[0] == u'-' && a.mid(1).contains(letter)) {
            return true;
        }
    }
    return false;
}

// git's subcommand, after its global options (-C path, -c name=value, …).
QString gitSubcommand(const QStringList &arguments)
{
    for (qsizetype k = 0; k < arguments.size(); ++k) {
        const QString &a = arguments[k];
        if (a == QLatin1String("-C") || a == QLatin1String("-c") || a == QLatin1String("--git-dir")
            || a == QLatin1String("--work-tree") || a == QLatin1String("--namespace")
            || a == QLatin1String("--exec-path") || a == QLatin1String("--config-env")) {
            ++k;
            continue;
        }
        if (!a.startsWith(u'-'))
            return a.toLower();
    }
    return {};
}

// The code an interpreter runs from its command line (perl -e, python -c,
// node -e, …), with the language's deleting calls; nullopt for no one-liner.
struct OneLiner {
    QString code;
    const QRegularExpression *deletes = nullptr;
};

std::optional<OneLiner> oneLiner(const SimpleCommand &command)
{
    static const QRegularExpression perl(QStringLiteral("\\b(unlink|rmtree|remove_tree|rmdir)\\b"));
    static const QRegularExpression python(
        QStringLiteral("\\b(remove|unlink|rmdir|removedirs|rmtree|send2trash)\\b"));
    static const QRegularExpression node(QStringLiteral("\\b(rm|rmSync|rmdir|rmdirSync|unlink|unlinkSync)\\b"));
    static const QRegularExpression ruby(QStringLiteral(
        "\\b(rm|rm_r|rm_rf|rm_f|remove|remove_dir|remove_entry|remove_entry_secure|remove_file|delete|unlink|"
        "rmdir|rmtree|safe_unlink)\\b"));
    static const QRegularExpression php(QStringLiteral("\\b(unlink|rmdir)\\b"));

    const QString program = lowerProgram(command);
    const QRegularExpression *deletes = nullptr;
    QString letters;
    QStringList longNames;
    if (program.startsWith(QLatin1String("perl"))) {
        deletes = &perl;
        letters = QStringLiteral("eE");
    } else if (program.startsWith(QLatin1String("python")) || program.startsWith(QLatin1String("pypy"))) {
        deletes = &python;
        letters = QStringLiteral("c");
    } else if (program == QLatin1String("node") || program == QLatin1String("nodejs") || program == QLatin1String("bun")
               || program == QLatin1String("deno")) {
        deletes = &node;
        letters = QStringLiteral("ep");
        longNames = {QStringLiteral("--eval"), QStringLiteral("--print")};
    } else if (program.startsWith(QLatin1String("ruby"))) {
        deletes = &ruby;
        letters = QStringLiteral("e");
    } else if (program.startsWith(QLatin1String("php"))) {
        deletes = &php;
        letters = QStringLiteral("r");
    } else {
        return std::nullopt;
    }
    QStringList code;
    const QStringList &args = command.arguments;
    for (qsizetype k = 0; k < args.size(); ++k) {
        const QString &a = args[k];
        if (a == QLatin1String("--"))
            break;
        bool takesNext = false;
        for (const QString &name : longNames) {
            if (a == name)
                takesNext = true;
            else if (a.startsWith(name + u'='))
                code.append(a.mid(name.size() + 1));
        }
        if (!a.startsWith(QLatin1String("--")) && a.size() > 1 && a[0] == u'-') {
            for (qsizetype c = 1; c < a.size(); ++c) {
                if (letters.contains(a[c])) {
                    if (c + 1 < a.size())
                        code.append(a.mid(c + 1));
                    else
                        takesNext = true;
                    break;
                }
            }
        }
        if (takesNext && k + 1 < args.size())
            code.append(args[++k]);
    }
    if (code.isEmpty())
        return std::nullopt;
    return OneLiner{code.join(u'\n'), deletes};
}

bool commandDeletes(const SimpleCommand &command)
{
    static const QSet<QString> deleters = {
        QStringLiteral("rm"),        QStringLiteral("rmdir"),     QStringLiteral("unlink"),
        QStringLiteral("srm"),       QStringLiteral("shred"),     QStringLiteral("trash"),
        QStringLiteral("trash-put"), QStringLiteral("trash-rm"),  QStringLiteral("trash-empty"),
        QStringLiteral("gvfs-rm"),   QStringLiteral("gvfs-trash"), QStringLiteral("wipe"),
    };
    const QString program = lowerProgram(command);
    if (deleters.contains(program))
        return true;
    if (program == QLatin1String("gio")) {
        const QStringList rest = operands(command.arguments);
        if (!rest.isEmpty() && (rest[0] == QLatin1String("remove") || rest[0] == QLatin1String("trash")))
            return true;
    }
    if (program == QLatin1String("find") && command.arguments.contains(QStringLiteral("-delete")))
        return true;
    if (program == QLatin1String("rsync")) {
        for (const QString &a : command.arguments)
            if (a.startsWith(QLatin1String("--del")) || a == QLatin1String("--remove-source-files"))
                return true;
    }
    if (program == QLatin1String("git") && gitSubcommand(command.arguments) == QLatin1String("clean"))
        return true;
    if (const std::optional<OneLiner> code = oneLiner(command); code && code->deletes->match(code->code).hasMatch())
        return true;
    return anyMatches(deletePatterns(), judgedText(command));
}

bool isJobStop(const SimpleCommand &command)
{
    static const QRegularExpression marker(QStringLiteral("^\\[t\\]arnbolt-job( [A-Za-z0-9_.:-]+)?$"));
    return command.arguments.size() == 2 && command.arguments[0] == QLatin1String("-f")
        && marker.match(command.arguments[1]).hasMatch();
}

bool isPlainRestart(const SimpleCommand &command)
{
    static const QSet<QString> restartable = {QStringLiteral("finder"), QStringLiteral("dock"),
                                              QStringLiteral("systemuiserver"), QStringLiteral("cfprefsd")};
    // A plain restart sends the ordinary signal: `killall -9 Finder` kills
    // without letting it save, and asks.
    const QStringList &names = command.arguments;
    if (names.isEmpty())
        return false;
    for (const QString &name : names)
        if (!restartable.contains(name.toLower()))
            return false;
    return true;
}

bool commandIsDestructive(const SimpleCommand &command)
{
    // Writes (redirections, tee, dd of=, copies onto existing files) are
    // judged by what they change, in CommandEffects.
    if (command.dynamicProgram || command.runsInputAsCode)
        return true;

    const QString program = lowerProgram(command);
    const QStringList &args = command.arguments;
    static const QSet<QString> killers = {QStringLiteral("kill"), QStringLiteral("pkill"), QStringLiteral("killall"),
                                          QStringLiteral("skill"), QStringLiteral("xkill"), QStringLiteral("killall5")};
    if (killers.contains(program)) {
        if (program == QLatin1String("kill") && sendsNoSignal(args))
            return false;
        if (program == QLatin1String("pkill") && isJobStop(command))
            return false;
        if (program == QLatin1String("killall") && isPlainRestart(command))
            return false;
        return true;
    }
    static const QSet<QString> erasers = {QStringLiteral("wipefs"), QStringLiteral("blkdiscard"),
                                          QStringLiteral("truncate")};
    if (erasers.contains(program) || program.startsWith(QLatin1String("mkfs")))
        return true;
    if ((program == QLatin1String("cp") || program == QLatin1String("mv"))
        && hasOption(args, u'f', QLatin1String("--force")))
        return true;
    if (program == QLatin1String("dd") && ddWritesOutsideScratch(args))
        return true;
    if (program == QLatin1String("git")) {
        const QString sub = gitSubcommand(args);
        if (sub == QLatin1String("reset") && args.contains(QStringLiteral("--hard")))
            return true;
    }
    if (const std::optional<OneLiner> code = oneLiner(command)) {
        static const QRegularExpression startsPrograms(QStringLiteral(
            "\\b(system|exec[lv]?p?e?|popen|subprocess|spawn|spawnSync|execSync|execFile|execFileSync|check_output|"
            "check_call|Popen|getoutput|getstatusoutput|IO\\.popen|Open3|fork|qx|shell_exec|passthru|proc_open|"
            "child_process)\\b|`|%x"));
        if (startsPrograms.match(code->code).hasMatch())
            return true;
    }
    return destructiveText(judgedText(command));
}

bool commandMoves(const SimpleCommand &command)
{
    const QString program = lowerProgram(command);
    if (program == QLatin1String("mv") || program == QLatin1String("rename") || program == QLatin1String("gvfs-move"))
        return true;
    if (program == QLatin1String("gio")) {
        const QStringList rest = operands(command.arguments);
        if (!rest.isEmpty() && (rest[0] == QLatin1String("move") || rest[0] == QLatin1String("rename")))
            return true;
    }
    return anyMatches(movePatterns(), judgedText(command));
}

template<typename Rule>
bool anyCommand(const CommandReader::Reading &reading, Rule rule)
{
    return std::any_of(reading.commands.cbegin(), reading.commands.cend(), rule);
}

} // namespace

bool deletesFiles(const QString &command)
{
    const CommandReader::Reading reading = CommandReader::read(command);
    return (lineTextCounts(reading) && anyMatches(deletePatterns(), command)) || anyCommand(reading, commandDeletes);
}

CommandPlace CommandPlace::current()
{
    return CommandPlace{QDir::homePath(), QDir::currentPath()};
}

bool looksDestructive(const QString &command)
{
    return looksDestructive(command, CommandPlace::current());
}

bool looksDestructive(const QString &command, const CommandPlace &place)
{
    // Every command the line runs is judged on its own (a line whose text
    // alone counts is unreadable or runs what the reading cannot see, and
    // asks for that); a connection to another machine asks too, and so does
    // a background job that does more than read or remind.
    const CommandReader::Reading reading = CommandReader::read(command);
    if (!reading.readable || anyCommand(reading, [](const SimpleCommand &c) {
            return commandDeletes(c) || commandIsDestructive(c);
        }))
        return true;
    return reachesAnotherMachine(reading) || startsUnseenBackgroundJob(reading, command)
        || effectsNeedTheOK(reading, command, place);
}

bool movesFiles(const QString &command)
{
    return anyMatches(movePatterns(), command) || anyCommand(CommandReader::read(command), commandMoves);
}

bool sendsKeystrokes(const QString &command)
{
    return anyMatches(keystrokePatterns(), command)
        || anyCommand(CommandReader::read(command), [](const SimpleCommand &c) {
               return anyMatches(keystrokePatterns(), CommandReader::render(c));
           });
}

bool raisesRights(const QString &command)
{
    return raisesRights(CommandReader::read(command), command);
}

} // namespace tarnbolt::AgentTools
