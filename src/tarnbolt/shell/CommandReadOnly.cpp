#include "tarnbolt/shell/CommandReadOnly.h"

#include <QDir>
#include <QHash>
#include <QRegularExpression>
#include <QSet>

#include <optional>

namespace tarnbolt::AgentTools {

namespace {

using CommandReader::SimpleCommand;

// Programs that write no file, start no other program, change nothing of the
// system and reach no other machine, whatever their arguments, apart from
// the ones with an option table below and the few checked by hand.
const QSet<QString> &readingPrograms()
{
    static const QSet<QString> programs = {
        QStringLiteral("ls"),       QStringLiteral("cat"),      QStringLiteral("head"),     QStringLiteral("tail"),
        QStringLiteral("wc"),       QStringLiteral("grep"),     QStringLiteral("egrep"),    QStringLiteral("fgrep"),
        QStringLiteral("stat"),     QStringLiteral("file"),     QStringLiteral("du"),       QStringLiteral("df"),
        QStringLiteral("pwd"),      QStringLiteral("echo"),     QStringLiteral("printf"),   QStringLiteral("date"),
        QStringLiteral("uname"),    QStringLiteral("whoami"),   QStringLiteral("id"),       QStringLiteral("hostname"),
        QStringLiteral("uptime"),   QStringLiteral("free"),     QStringLiteral("ps"),       QStringLiteral("which"),
        QStringLiteral("basename"), QStringLiteral("dirname"),  QStringLiteral("realpath"), QStringLiteral("readlink"),
        QStringLiteral("cut"),      QStringLiteral("tr"),       QStringLiteral("sort"),     QStringLiteral("uniq"),
        QStringLiteral("nl"),       QStringLiteral("tac"),      QStringLiteral("rev"),      QStringLiteral("comm"),
        QStringLiteral("diff"),     QStringLiteral("cmp"),      QStringLiteral("md5sum"),   QStringLiteral("sha1sum"),
        QStringLiteral("sha256sum"), QStringLiteral("sha512sum"), QStringLiteral("b2sum"),  QStringLiteral("cksum"),
        QStringLiteral("true"),     QStringLiteral("false"),    QStringLiteral("test"),     QStringLiteral("["),
        QStringLiteral("seq"),      QStringLiteral("lsblk"),    QStringLiteral("lscpu"),    QStringLiteral("find"),
        QStringLiteral("od"),       QStringLiteral("strings"),  QStringLiteral("jq"),       QStringLiteral("tar"),
        QStringLiteral("nproc"),    QStringLiteral("pgrep"),    QStringLiteral("pidof"),    QStringLiteral("printenv"),
        QStringLiteral("locale"),   QStringLiteral("groups"),   QStringLiteral("sleep"),    QStringLiteral("paste"),
        QStringLiteral("join"),     QStringLiteral("fold"),     QStringLiteral("base64"),   QStringLiteral("cd"),
        QStringLiteral("whereis"),  QStringLiteral("type"),     QStringLiteral("expr"),     QStringLiteral("cal"),
        QStringLiteral("lsusb"),    QStringLiteral("lspci"),    QStringLiteral("tty"),      QStringLiteral("numfmt"),
        QStringLiteral(":"),
        // Wrappers that only run the command after them (judged on its own)
        // differently: later, detached, slower, for a limited time.
        QStringLiteral("nohup"),    QStringLiteral("setsid"),   QStringLiteral("disown"),   QStringLiteral("wait"),
        QStringLiteral("nice"),     QStringLiteral("timeout"),  QStringLiteral("time"),
        // The desktop's readers and its opener, checked below.
        QStringLiteral("gsettings"), QStringLiteral("xclip"),   QStringLiteral("xsel"),     QStringLiteral("xdotool"),
        QStringLiteral("xdg-open"), QStringLiteral("gio"),
    };
    return programs;
}

// The harmless options of a program that also has options that write a
// file, run a program or change the system. Those are simply absent: an
// option not listed here, spelled whole, makes the command not read-only.
struct OptionTable {
    QLatin1String flags;          // short options taking no value
    QLatin1String withValue;      // short options taking a value: the rest of the word, or the next word
    QSet<QString> longFlags;      // long options (without "--"), a value allowed only after "="
    QSet<QString> longWithValue;  // long options taking "=value" or the next word
    QLatin1String attached = QLatin1String(""); // short options whose value, if any, is the rest of the word
};

QSet<QString> names(std::initializer_list<const char *> list)
{
    QSet<QString> set;
    for (const char *name : list)
        set.insert(QString::fromLatin1(name));
    return set;
}

const QHash<QString, OptionTable> &optionTables()
{
    static const QHash<QString, OptionTable> tables = {
        // Not -o/--output (writes a file), -T/--temporary-directory (writes
        // there), --compress-program (runs a program).
        {QStringLiteral("sort"),
         {QLatin1String("bdfgiMhnRrVcCmsuz"), QLatin1String("ktS"),
          names({"ignore-leading-blanks", "dictionary-order", "ignore-case", "general-numeric-sort",
                 "ignore-nonprinting", "month-sort", "human-numeric-sort", "numeric-sort", "random-sort", "reverse",
                 "version-sort", "check", "merge", "stable", "unique", "zero-terminated", "debug", "help", "version"}),
          names({"random-source", "sort", "batch-size", "files0-from", "key", "buffer-size", "field-separator",
                 "parallel"})}},
        // Its second operand is the file it writes (checked by hand).
        {QStringLiteral("uniq"),
         {QLatin1String("cdDiuz"), QLatin1String("fsw"),
          names({"count", "repeated", "all-repeated", "ignore-case", "unique", "zero-terminated", "group", "help",
                 "version"}),
          names({"skip-fields", "skip-chars", "check-chars"})}},
        // Not -s/--set, nor an operand that is no +format (both set the clock).
        {QStringLiteral("date"),
         {QLatin1String("Ru"), QLatin1String("dfr"),
          names({"debug", "universal", "utc", "uct", "rfc-email", "rfc-2822", "iso-8601", "rfc-3339", "resolution",
                 "help", "version"}),
          names({"date", "file", "reference"}), QLatin1String("I")}},
        // Not -F/--file, -b/--boot nor an operand (they set the name).
        {QStringLiteral("hostname"),
         {QLatin1String("adfAiIsyvhV"), QLatin1String(""),
          names({"alias", "domain", "fqdn", "long", "all-fqdns", "ip-address", "all-ip-addresses", "short", "nis",
                 "yp", "verbose", "help", "version"}),
          {}}},
        // Not -C/--compile (writes a compiled magic file), nor -p/--preserve-date.
        {QStringLiteral("file"),
         {QLatin1String("bcdEhiIkLlNn0rsSvzZ"), QLatin1String("efFmP"),
          names({"apple", "brief", "checking-printout", "debug", "extension", "keep-going", "list", "mime",
                 "mime-type", "mime-encoding", "dereference", "no-dereference", "no-buffer", "no-pad", "print0", "raw",
                 "special-files", "uncompress", "uncompress-noreport", "help", "version"}),
          names({"exclude", "exclude-quiet", "files-from", "separator", "magic-file", "parameter"})}},
        // Listing only: not -I/--use-compress-program, --to-command, the
        // checkpoint actions, the volume scripts, nor anything that extracts
        // or writes an archive.
        {QStringLiteral("tar"),
         {QLatin1String("tvzjJaZ"), QLatin1String("fC"),
          names({"list", "verbose", "gzip", "gunzip", "ungzip", "bzip2", "xz", "lzma", "lzip", "lzop", "zstd",
                 "auto-compress", "force-local", "numeric-owner", "full-time", "utc", "wildcards", "no-wildcards",
                 "anchored", "no-anchored", "ignore-case", "null", "help", "version"}),
          names({"file", "directory", "exclude"})}},
        // Output only: not -i/--input, -a/--append, -f/--follow, -c/--clear,
        // -d/--delete, -k/--keep, -x/--exchange, -l/--logfile (writes a file),
        // --display (another X server).
        {QStringLiteral("xsel"),
         {QLatin1String("opsbnvh"), QLatin1String("t"),
          names({"output", "primary", "secondary", "clipboard", "nodetach", "verbose", "trim", "help", "version"}),
          names({"selectionTimeout"})}},
    };
    return tables;
}

// The operands of a command whose every option is in `table`; nullopt when
// some option is not (a writing option, an abbreviation, an unknown one).
std::optional<QStringList> operandsIfHarmless(const QStringList &arguments, const OptionTable &table)
{
    QStringList operands;
    for (qsizetype k = 0; k < arguments.size(); ++k) {
        const QString &argument = arguments[k];
        if (argument == QLatin1String("--")) {
            operands.append(arguments.mid(k + 1));
            break;
        }
        if (argument.startsWith(QLatin1String("--"))) {
            const qsizetype equals = argument.indexOf(u'=');
            const QString name = argument.mid(2, equals < 0 ? -1 : equals - 2);
            if (table.longWithValue.contains(name)) {
                if (equals < 0)
                    ++k;
                continue;
            }
            if (!table.longFlags.contains(name))
                return std::nullopt;
            continue;
        }
        if (argument.size() < 2 || !argument.startsWith(u'-')) {
            operands.append(argument);
            continue;
        }
        for (qsizetype c = 1; c < argument.size(); ++c) {
            const QChar letter = argument[c];
            if (table.attached.contains(letter))
                break;
            if (table.withValue.contains(letter)) {
                if (c + 1 == argument.size())
                    ++k;
                break;
            }
            if (!table.flags.contains(letter))
                return std::nullopt;
        }
    }
    return operands;
}

// The value of an option of the command (-f value, -fvalue, --file=value,
// --file value) for the short letter or the long name; all of them.
QStringList optionValues(const QStringList &arguments, QChar letter, const QString &longName,
                         const OptionTable &table)
{
    QStringList values;
    for (qsizetype k = 0; k < arguments.size(); ++k) {
        const QString &argument = arguments[k];
        if (argument == QLatin1String("--"))
            break;
        if (argument.startsWith(QLatin1String("--"))) {
            const qsizetype equals = argument.indexOf(u'=');
            const QString name = argument.mid(2, equals < 0 ? -1 : equals - 2);
            const bool takes = table.longWithValue.contains(name);
            const QString value = equals >= 0 ? argument.mid(equals + 1) : (k + 1 < arguments.size() ? arguments[k + 1] : QString());
            if (name == longName)
                values.append(value);
            if (takes && equals < 0)
                ++k;
            continue;
        }
        if (argument.size() < 2 || !argument.startsWith(u'-'))
            continue;
        for (qsizetype c = 1; c < argument.size(); ++c) {
            if (!table.withValue.contains(argument[c]))
                continue;
            const bool next = c + 1 == argument.size();
            const QString value = next ? (k + 1 < arguments.size() ? arguments[k + 1] : QString()) : argument.mid(c + 1);
            if (argument[c] == letter)
                values.append(value);
            if (next)
                ++k;
            break;
        }
    }
    return values;
}

bool hasLongOrShort(const QStringList &arguments, QChar letter, const QString &longName)
{
    for (const QString &argument : arguments) {
        if (argument == QLatin1String("--"))
            return false;
        if (argument == QLatin1String("--") + longName)
            return true;
        if (!argument.startsWith(QLatin1String("--")) && argument.size() > 1 && argument.startsWith(u'-')
            && argument.mid(1).contains(letter))
            return true;
    }
    return false;
}

// A command word with a `/` names a program in one of the system's own
// program folders, which only the system may write.
bool systemProgramWord(const QString &word)
{
    if (!word.contains(u'/'))
        return true;
    static const QStringList folders = {QStringLiteral("/usr/bin"), QStringLiteral("/bin"), QStringLiteral("/usr/sbin"),
                                        QStringLiteral("/sbin")};
    const qsizetype slash = word.lastIndexOf(u'/');
    return QDir::cleanPath(word) == word && folders.contains(word.left(slash));
}

// A path the desktop's opener shows in the program that views its kind: a
// local document, picture, sound, film, archive or a folder, never a URL
// (the browser goes out to the network), a launcher (.desktop, whose Exec
// line the opener runs) or a program or script of any kind.
bool openableLocally(const QString &operand)
{
    static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*:"));
    QString path = operand;
    if (path.startsWith(QLatin1String("file://")))
        path = path.mid(7);
    else if (scheme.match(path).hasMatch())
        return false;
    if (path.isEmpty() || path.contains(u'$') || path.contains(u'`'))
        return false;
    const QString name = path.section(u'/', -1);
    if (name.isEmpty() || !name.contains(u'.') || name.startsWith(u'.'))
        return true; // a folder, or a file without a kind of its own
    static const QSet<QString> documents = names({
        "pdf", "txt", "md", "rst", "log", "csv", "tsv", "json", "xml", "yaml", "yml", "odt", "ods", "odp", "odg",
        "doc", "docx", "xls", "xlsx", "ppt", "pptx", "rtf", "epub", "djvu", "png", "jpg", "jpeg", "gif", "bmp", "webp",
        "svg", "tif", "tiff", "heic", "ico", "mp3", "ogg", "oga", "flac", "wav", "m4a", "opus", "mp4", "mkv", "webm",
        "avi", "mov", "m4v", "zip", "tar", "gz", "tgz", "bz2", "xz", "7z",
    });
    return documents.contains(name.section(u'.', -1).toLower());
}

// xclip takes any unique beginning of its single-dash options (-o, -out,
// -sel c): output only, onto this display.
bool xclipOutputOnly(const QStringList &arguments)
{
    static const QStringList harmless = {QStringLiteral("-out"),     QStringLiteral("-selection"), QStringLiteral("-target"),
                                         QStringLiteral("-rmlastnl"), QStringLiteral("-noutf8"),   QStringLiteral("-quiet"),
                                         QStringLiteral("-silent"),  QStringLiteral("-verbose"),   QStringLiteral("-version"),
                                         QStringLiteral("-help")};
    static const QStringList acting = {QStringLiteral("-in"), QStringLiteral("-filter"), QStringLiteral("-loops"),
                                       QStringLiteral("-display"), QStringLiteral("-sensitive")};
    const auto begins = [](const QString &argument, const QStringList &options) {
        return std::any_of(options.begin(), options.end(),
                           [&argument](const QString &option) { return option.startsWith(argument); });
    };
    bool output = false;
    for (qsizetype k = 0; k < arguments.size(); ++k) {
        const QString &argument = arguments[k];
        if (argument.size() < 2 || !argument.startsWith(u'-') || begins(argument, acting) || !begins(argument, harmless))
            return false;
        output = output || QStringLiteral("-out").startsWith(argument);
        if (QStringLiteral("-selection").startsWith(argument) || QStringLiteral("-target").startsWith(argument))
            ++k;
    }
    return output;
}

// xdotool runs the commands it is given one after another; only its getters
// read. Any word that names one of its other commands (windowkill, type,
// key, exec, a script file first) makes the line more than a getter.
bool xdotoolGettersOnly(const QStringList &arguments)
{
    static const QSet<QString> getters = names({
        "getactivewindow", "getwindowfocus", "getwindowname", "getwindowpid", "getwindowgeometry",
        "getwindowclassname", "getmouselocation", "getdisplaygeometry", "get_desktop", "get_num_desktops",
        "get_desktop_viewport", "get_desktop_for_window", "search", "version", "help",
    });
    static const QSet<QString> acting = names({
        "key", "keydown", "keyup", "type", "mousemove", "mousemove_relative", "click", "mousedown", "mouseup",
        "windowfocus", "windowmap", "windowminimize", "windowraise", "windowreparent", "windowsize", "windowmove",
        "windowactivate", "windowkill", "windowclose", "windowquit", "windowunmap", "windowstate", "set_window",
        "set_desktop", "set_desktop_viewport", "set_num_desktops", "set_desktop_for_window", "selectwindow", "behave",
        "behave_screen_edge", "exec", "sleep",
    });
    if (arguments.isEmpty() || !getters.contains(arguments.first()))
        return false;
    return std::none_of(arguments.begin(), arguments.end(),
                        [](const QString &argument) { return acting.contains(argument.toLower()); });
}

bool gsettingsReadsOnly(const QStringList &arguments)
{
    static const QSet<QString> reading = names({"get", "range", "describe", "writable", "monitor", "list-schemas",
                                                "list-relocatable-schemas", "list-keys", "list-children",
                                                "list-recursively", "help", "--version", "--help"});
    qsizetype k = 0;
    if (!arguments.isEmpty() && arguments.first() == QLatin1String("--schemadir"))
        k = 2;
    return k < arguments.size() && reading.contains(arguments[k]);
}

// A shell given its commands with -c, which the reading reads and judges
// one by one (`sh -c 'sleep 1; ls'`): the shell itself adds nothing. Not a
// shell running a script file, nor one given other options first (-i and
// -l read start-up files).
bool shellRunningItsPayload(const SimpleCommand &command)
{
    static const QSet<QString> shells = names({"sh", "bash", "dash", "zsh"});
    return shells.contains(command.program) && command.arguments.size() >= 2
        && command.arguments.first() == QLatin1String("-c");
}

bool readsOnly(const SimpleCommand &command)
{
    if (command.dynamicProgram || command.runsInputAsCode || !systemProgramWord(command.word))
        return false;
    const QString program = command.program;
    if (program.isEmpty())
        return command.arguments.isEmpty(); // a redirection alone, judged below
    if (shellRunningItsPayload(command))
        return true;
    if (!readingPrograms().contains(program))
        return false;
    QStringList arguments = command.arguments;
    // tar's old style: the first word is a cluster of letters without a dash (tar tvf a.tar).
    if (program == QLatin1String("tar") && !arguments.isEmpty() && !arguments.first().startsWith(u'-'))
        arguments.first().prepend(u'-');
    std::optional<QStringList> operands;
    if (const auto table = optionTables().constFind(program); table != optionTables().constEnd()) {
        operands = operandsIfHarmless(arguments, *table);
        if (!operands)
            return false;
    }
    if (program == QLatin1String("find")) {
        // find takes its actions spelled whole only.
        static const QSet<QString> acting = names(
            {"-delete", "-exec", "-execdir", "-ok", "-okdir", "-fprint", "-fprint0", "-fprintf", "-fls"});
        return std::none_of(arguments.begin(), arguments.end(),
                            [](const QString &argument) { return acting.contains(argument); });
    }
    if (program == QLatin1String("uniq"))
        return operands->size() <= 1; // a second operand is the output file
    if (program == QLatin1String("date"))
        return std::all_of(operands->begin(), operands->end(),
                           [](const QString &operand) { return operand.startsWith(u'+'); });
    if (program == QLatin1String("hostname"))
        return operands->isEmpty();
    if (program == QLatin1String("tar")) {
        // An archive named host:path is read over the network (rsh).
        const QStringList archives =
            optionValues(arguments, u'f', QStringLiteral("file"), optionTables().value(program));
        return hasLongOrShort(arguments, u't', QStringLiteral("list"))
            && std::none_of(archives.begin(), archives.end(),
                            [](const QString &archive) { return archive.contains(u':'); });
    }
    if (program == QLatin1String("xsel"))
        return hasLongOrShort(arguments, u'o', QStringLiteral("output"));
    if (program == QLatin1String("id") || program == QLatin1String("groups"))
        return std::none_of(arguments.begin(), arguments.end(), [](const QString &argument) {
            return !argument.startsWith(u'-'); // a user looked up in a directory that may lie elsewhere
        });
    if (program == QLatin1String("xclip"))
        return xclipOutputOnly(arguments);
    if (program == QLatin1String("xdotool"))
        return xdotoolGettersOnly(arguments);
    if (program == QLatin1String("gsettings"))
        return gsettingsReadsOnly(arguments);
    if (program == QLatin1String("xdg-open"))
        return arguments.size() == 1 && openableLocally(arguments.first());
    if (program == QLatin1String("gio"))
        return arguments.size() >= 2 && arguments.first() == QLatin1String("open")
            && std::all_of(arguments.begin() + 1, arguments.end(), openableLocally);
    return true;
}

bool redirectionReadsOnly(const CommandReader::Redirection &redirection)
{
    const QString &op = redirection.op;
    if (op == QLatin1String("<<") || op == QLatin1String("<<-") || op == QLatin1String("<<<"))
        return true;
    if (op == QLatin1String("<")) {
        // bash connects to a host for /dev/tcp/host/port and /dev/udp/…
        return !redirection.dynamicTarget && !redirection.target.startsWith(QLatin1String("/dev/tcp/"))
            && !redirection.target.startsWith(QLatin1String("/dev/udp/"));
    }
    if (redirection.target == QLatin1String("/dev/null") && !redirection.dynamicTarget)
        return true;
    // A duplication onto another descriptor (2>&1, >&2) writes no file.
    return (op == QLatin1String(">&") || op == QLatin1String("<&")) && !redirection.truncates();
}

bool redirectionsReadOnly(const SimpleCommand &command)
{
    return std::all_of(command.redirections.begin(), command.redirections.end(), redirectionReadsOnly);
}

bool assignsVariable(const QString &line)
{
    // A variable set in front of a command can change what it loads or runs.
    static const QRegularExpression assignment(
        QStringLiteral(R"((^|[\s;&|(`])[A-Za-z_][A-Za-z0-9_]*(\[[^\]]*\])?\+?=)"));
    return assignment.match(line).hasMatch();
}

// A reminder: sleep, desktop notifications and the job marker's no-op, with
// nothing written anywhere.
bool remindsOnly(const CommandReader::Reading &reading, const QString &line)
{
    static const QSet<QString> reminding = names({"sleep", "notify-send", ":", "true", "nohup", "setsid", "disown"});
    if (!reading.readable || reading.commands.isEmpty() || assignsVariable(line))
        return false;
    bool notifies = false;
    for (const SimpleCommand &command : reading.commands) {
        if (command.dynamicProgram || command.runsInputAsCode || !systemProgramWord(command.word)
            || !(reminding.contains(command.program) || shellRunningItsPayload(command))
            || !redirectionsReadOnly(command))
            return false;
        notifies = notifies || command.program == QLatin1String("notify-send");
    }
    return notifies;
}

} // namespace

bool provablyReadOnly(const CommandReader::Reading &reading, const QString &line)
{
    if (line.trimmed().isEmpty() || assignsVariable(line) || !reading.readable || reading.commands.isEmpty())
        return false;
    return std::all_of(reading.commands.begin(), reading.commands.end(),
                       [](const SimpleCommand &command) { return readsOnly(command) && redirectionsReadOnly(command); });
}

bool provablyReadOnly(const QString &command)
{
    return provablyReadOnly(CommandReader::read(command), command);
}

bool startsBackgroundJob(const CommandReader::Reading &reading, const QString &line)
{
    // A lone & (not &&, &>, >&, |&, <&) that ends the line leaves its command
    // running after the line; one inside the line is waited for or ends
    // with it (the contained run ends what the line leaves behind).
    static const QRegularExpression lone(QStringLiteral(R"((^|[^&|<>])&[!|]?\s*$)"));
    static const QRegularExpression marker(QStringLiteral(R"(tarnbolt-job)"));
    if (marker.match(line).hasMatch() || lone.match(line).hasMatch())
        return true;
    static const QSet<QString> detaching = names({"nohup", "setsid", "disown", "at", "batch", "daemonize"});
    return std::any_of(reading.commands.begin(), reading.commands.end(),
                       [](const SimpleCommand &simple) { return detaching.contains(simple.program); });
}

bool startsBackgroundJob(const QString &command)
{
    return startsBackgroundJob(CommandReader::read(command), command);
}

bool startsUnseenBackgroundJob(const CommandReader::Reading &reading, const QString &line)
{
    // The one exception: a reminder (sleep, then a desktop notification)
    // starts unasked, as the program's own marked reminders always have;
    // it writes nothing and shows only a notification.
    return startsBackgroundJob(reading, line) && !provablyReadOnly(reading, line) && !remindsOnly(reading, line);
}

bool startsUnseenBackgroundJob(const QString &command)
{
    return startsUnseenBackgroundJob(CommandReader::read(command), command);
}

} // namespace tarnbolt::AgentTools
