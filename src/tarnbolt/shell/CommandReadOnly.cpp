#include "tarnbolt/shell/CommandReadOnly.h"

#include <QDir>
#include <QHash>
#include <QRegularExpression>
#include <QSet>

#include <optional>

namespace tarnbolt::AgentTools {

namespace {

using CommandReader::SimpleCommand;
using Words = ReadOnlyProgram::Words;

QStringList wordList(std::initializer_list<const char *> list)
{
    QStringList all;
    for (const char *word : list)
        all.append(QString::fromLatin1(word));
    return all;
}

ReadOnlyProgram row(const char *name, Words words, const char *flags, const char *withValue,
                    std::initializer_list<const char *> longFlags, std::initializer_list<const char *> longWithValue,
                    std::initializer_list<const char *> refused = {})
{
    ReadOnlyProgram program;
    program.name = QString::fromLatin1(name);
    program.words = words;
    program.flags = QString::fromLatin1(flags);
    program.withValue = QString::fromLatin1(withValue);
    program.longFlags = wordList(longFlags);
    program.longWithValue = wordList(longWithValue);
    program.refused = wordList(refused);
    return program;
}

QList<ReadOnlyProgram> makeTable()
{
    QList<ReadOnlyProgram> rows;

    // Processes: a contained run sees only its own.
    ReadOnlyProgram ps = row("ps", Words::special, "AeadNFfHjlMPycLmTVw", "CGgpqstuUOo",
                             {"deselect", "forest", "context", "headers", "no-headers", "cumulative", "version"},
                             {"Group", "group", "pid", "ppid", "quick-pid", "sid", "tty", "user", "User", "format",
                              "cols", "columns", "width", "rows", "lines", "sort", "help"});
    ps.bsdFlags = QStringLiteral("arTxfjlZsuvXHmceLnSVw");
    ps.bsdWithValue = QStringLiteral("pqtUOok");
    rows << ps;
    rows << row("pgrep", Words::operands, "lavwcfinoxhVAL", "dgGOPstuUFr",
                {"list-name", "list-full", "inverse", "lightweight", "count", "full", "ignore-case", "newest",
                 "oldest", "exact", "ignore-ancestors", "logpidfile", "help", "version"},
                {"delimiter", "pgroup", "group", "older", "parent", "session", "terminal", "euid", "uid", "pidfile",
                 "runstates", "ns", "nslist", "cgroup"});
    rows << row("pidof", Words::operands, "csqxnz", "od", {}, {});

    // Identity: a contained run maps only the user's own ids. A user named
    // as an operand is looked up in a directory that may lie elsewhere.
    rows << row("id", Words::none, "aZgGnruz", "",
                {"context", "group", "groups", "name", "real", "user", "zero", "help", "version"}, {});
    rows << row("groups", Words::none, "", "", {"help", "version"}, {});
    rows << row("whoami", Words::none, "", "", {"help", "version"}, {});

    // The network and the disks: a contained run has a network and mounts of
    // its own. Not -b/--boot, -F/--file, nor an operand: they set the name.
    rows << row("hostname", Words::none, "aAdfiIsyVh", "",
                {"alias", "all-fqdns", "domain", "fqdn", "long", "ip-address", "all-ip-addresses", "short", "yp",
                 "nis", "help", "version"},
                {}, {"-b", "--boot", "-F", "--file"});
    rows << row("df", Words::operands, "ahHiklPTv", "Btx",
                {"all", "human-readable", "si", "inodes", "local", "no-sync", "sync", "output", "portability", "total",
                 "print-type", "help", "version"},
                {"block-size", "type", "exclude-type"});
    rows << row("lsblk", Words::operands, "abdDzfhiJlnmpPrsStTOyAMV", "eEIowx",
                {"all", "bytes", "nodeps", "discard", "noempty", "zoned", "fs", "help", "json", "list", "noheadings",
                 "merge", "paths", "pairs", "raw", "inverse", "scsi", "topology", "tree", "output-all", "perms",
                 "ascii", "shell", "dedup", "version"},
                {"exclude", "include", "output", "width", "sort", "sysroot"});

    // The desktop's readers and its opener (a contained run reaches no bus
    // and no display), each checked word by word.
    ReadOnlyProgram gsettings =
        row("gsettings", Words::special, "", "", {"version"}, {"schemadir"}, {"set", "reset", "reset-recursively"});
    gsettings.commands = wordList({"help", "list-schemas", "list-relocatable-schemas", "list-keys", "list-children",
                                   "list-recursively", "range", "describe", "get", "writable", "monitor"});
    rows << gsettings;
    // xclip takes its options with one dash and any unique beginning of
    // them: only these spellings, each of which it reads one way only.
    ReadOnlyProgram xclip = row("xclip", Words::special, "", "", {}, {},
                                {"-i", "-in", "-f", "-filter", "-l", "-loops", "-d", "-display", "-sensitive"});
    xclip.commands = wordList({"-o", "-out", "-selection", "-sel", "-target", "-t", "-rmlastnl", "-r", "-noutf8",
                               "-quiet", "-q", "-silent", "-verbose", "-version", "-help", "-h"});
    rows << xclip;
    // Output only: not -i/--input, -a/--append, -f/--follow, -c/--clear,
    // -d/--delete, -k/--keep, -x/--exchange, -z/--zeroflush, -l/--logfile
    // (writes a file), --display (another X server).
    rows << row("xsel", Words::special, "opsbnvh", "t",
                {"output", "primary", "secondary", "clipboard", "nodetach", "verbose", "help", "version"},
                {"selectionTimeout"},
                {"-a", "--append", "-f", "--follow", "-i", "--input", "-c", "--clear", "-d", "--delete", "-x",
                 "--exchange", "-k", "--keep", "-l", "--logfile", "--display", "-z", "--zeroflush"});
    // xdotool runs the commands it is given one after another; only its
    // getters read, given these options.
    ReadOnlyProgram xdotool =
        row("xdotool", Words::special, "f", "",
            {"shell", "class", "classname", "name", "role", "title", "onlyvisible", "sync", "all", "any"},
            {"maxdepth", "pid", "screen", "desktop", "limit"},
            {"key", "keydown", "keyup", "type", "mousemove", "mousemove_relative", "click", "mousedown", "mouseup",
             "windowfocus", "windowmap", "windowminimize", "windowraise", "windowreparent", "windowsize",
             "windowmove", "windowactivate", "windowkill", "windowclose", "windowquit", "windowunmap", "windowstate",
             "set_window", "set_desktop", "set_desktop_viewport", "set_num_desktops", "set_desktop_for_window",
             "selectwindow", "behave", "behave_screen_edge", "exec", "sleep", "--clearmodifiers", "--delay",
             "--repeat", "--window", "--polar", "--relative", "--usehints", "--overrideredirect", "--urgency",
             "--icon-name", "--quiesce"});
    xdotool.commands = wordList({"getactivewindow", "getwindowfocus", "getwindowname", "getwindowpid",
                                 "getwindowgeometry", "getmouselocation", "getdisplaygeometry",
                                 "get_desktop", "get_num_desktops", "get_desktop_viewport", "get_desktop_for_window",
                                 "search", "version", "help"});
    rows << xdotool;
    rows << row("xdg-open", Words::special, "", "", {"help", "manual", "version"}, {});
    ReadOnlyProgram gio = row("gio", Words::special, "", "", {}, {},
                              {"cat", "copy", "info", "launch", "list", "mime", "mkdir", "monitor", "mount", "move",
                               "rename", "remove", "save", "set", "trash", "tree"});
    gio.commands = wordList({"open", "help", "version"});
    rows << gio;

    // The filters those listings are piped through.
    rows << row("cat", Words::operands, "AbeEnstTuv", "",
                {"show-all", "number-nonblank", "show-ends", "number", "squeeze-blank", "show-tabs",
                 "show-nonprinting", "help", "version"},
                {});
    ReadOnlyProgram grep =
        row("grep", Words::operands, "EFGPiwxzsvVbnHhoqaIrRLlcTZU", "efmABCDd",
            {"extended-regexp", "fixed-strings", "basic-regexp", "perl-regexp", "ignore-case", "no-ignore-case",
             "word-regexp", "line-regexp", "null-data", "no-messages", "invert-match", "version", "help",
             "byte-offset", "line-number", "line-buffered", "with-filename", "no-filename", "only-matching", "quiet",
             "silent", "text", "recursive", "dereference-recursive", "files-without-match", "files-with-matches",
             "count", "initial-tab", "null", "binary", "color", "colour", "no-group-separator"},
            {"regexp", "file", "max-count", "label", "binary-files", "devices", "directories", "exclude",
             "exclude-from", "exclude-dir", "include", "before-context", "after-context", "context",
             "group-separator"});
    grep.numericOption = true;
    rows << grep;
    for (const char *name : {"egrep", "fgrep"}) {
        ReadOnlyProgram alias = grep; // grep -E and grep -F
        alias.name = QString::fromLatin1(name);
        rows << alias;
    }
    ReadOnlyProgram head = row("head", Words::operands, "qvz", "cn",
                               {"quiet", "silent", "verbose", "zero-terminated", "help", "version"}, {"bytes", "lines"});
    head.numericOption = true;
    rows << head;
    ReadOnlyProgram tail =
        row("tail", Words::operands, "fFqvz", "cns",
            {"follow", "quiet", "silent", "retry", "verbose", "zero-terminated", "help", "version"},
            {"bytes", "lines", "max-unchanged-stats", "pid", "sleep-interval"});
    tail.numericOption = true;
    rows << tail;
    rows << row("wc", Words::operands, "cmlLw", "",
                {"bytes", "chars", "lines", "max-line-length", "words", "help", "version"},
                {"files0-from"});
    // Not -o/--output (writes a file), -T/--temporary-directory (writes
    // there), --compress-program (runs a program).
    rows << row("sort", Words::operands, "bdfgiMhnRrVcCmsuz", "ktS",
                {"ignore-leading-blanks", "dictionary-order", "ignore-case", "general-numeric-sort",
                 "ignore-nonprinting", "month-sort", "human-numeric-sort", "numeric-sort", "random-sort", "reverse",
                 "version-sort", "check", "merge", "stable", "unique", "zero-terminated", "debug", "help", "version"},
                {"random-source", "sort", "batch-size", "files0-from", "key", "buffer-size", "field-separator",
                 "parallel"},
                {"-o", "--output", "-T", "--temporary-directory", "--compress-program"});
    // Its second word is the file it writes.
    rows << row("uniq", Words::atMostOne, "cdDiuz", "fsw",
                {"count", "repeated", "all-repeated", "ignore-case", "unique", "zero-terminated", "group", "help",
                 "version"},
                {"skip-fields", "skip-chars", "check-chars"});
    rows << row("cut", Words::operands, "nsz", "bcdf",
                {"complement", "only-delimited", "zero-terminated", "help", "version"},
                {"bytes", "characters", "delimiter", "fields", "output-delimiter"});
    rows << row("tr", Words::operands, "cCdst", "",
                {"complement", "delete", "squeeze-repeats", "truncate-set1", "help", "version"}, {});
    rows << row("sleep", Words::operands, "", "", {"help", "version"}, {});

    // The shell's own builtins (zsh runs them itself).
    rows << row("echo", Words::operands, "neE", "", {}, {});
    rows << row("printf", Words::operands, "", "v", {}, {});
    rows << row("cd", Words::operands, "qsLP", "", {}, {});
    for (const char *data : {"true", "false", ":", "test", "[", "wait", "disown"})
        rows << row(data, Words::data, "", "", {}, {});

    // Wrappers: their own options, then the command they run, judged on its own.
    rows << row("nohup", Words::command, "", "", {"help", "version"}, {});
    rows << row("setsid", Words::command, "cfwhV", "", {"ctty", "fork", "wait", "help", "version"}, {});
    rows << row("nice", Words::command, "", "n", {"help", "version"}, {"adjustment"});
    rows << row("timeout", Words::commandAfterOne, "v", "ks",
                {"foreground", "preserve-status", "verbose", "help", "version"}, {"kill-after", "signal"});
    // Not -o/--output nor -a/--append: they write its report into a file.
    rows << row("time", Words::command, "pvqhV", "f", {"portability", "verbose", "quiet", "help", "version"},
                {"format"}, {"-o", "--output", "-a", "--append"});
    rows << row("stdbuf", Words::command, "", "ioe", {"help", "version"}, {"input", "output", "error"});
    // Not -p/--pid, -P/--pgid, -u/--uid: they change other processes.
    rows << row("ionice", Words::command, "thV", "cn", {"ignore", "help", "version"}, {"class", "classdata"},
                {"-p", "--pid", "-P", "--pgid", "-u", "--uid"});
    // Not -S/--split-string (a command line of its own), nor a variable set
    // (checked below).
    rows << row("env", Words::command, "i0v", "uC",
                {"ignore-environment", "null", "debug", "block-signal", "default-signal", "ignore-signal",
                 "list-signal-handling", "help", "version"},
                {"unset", "chdir"}, {"-S", "--split-string"});

    // A reminder's notification: never part of a read-only line.
    ReadOnlyProgram notify = row("notify-send", Words::operands, "?epwv", "utaichrA",
                                 {"help", "transient", "print-id", "wait", "version"},
                                 {"urgency", "expire-time", "app-name", "icon", "category", "hint", "replace-id",
                                  "action"});
    notify.readsOnly = false;
    rows << notify;
    return rows;
}

const ReadOnlyProgram *rowOf(const QString &program)
{
    static const QHash<QString, const ReadOnlyProgram *> rows = [] {
        QHash<QString, const ReadOnlyProgram *> byName;
        for (const ReadOnlyProgram &one : readOnlyTable())
            byName.insert(one.name, &one);
        return byName;
    }();
    return rows.value(program, nullptr);
}

// The words of `arguments` that are no options, when every option is one
// the row lists, spelled whole; nullopt otherwise. A wrapper's options end
// at its first such word, where the command it runs begins: that word and
// all after it are returned.
std::optional<QStringList> operandsIfListed(const QStringList &arguments, const ReadOnlyProgram &row)
{
    const bool wrapper = row.words == Words::command || row.words == Words::commandAfterOne;
    static const QRegularExpression count(QStringLiteral("^-[0-9]+$"));
    QStringList operands;
    for (qsizetype k = 0; k < arguments.size(); ++k) {
        const QString &argument = arguments[k];
        if (argument == QLatin1String("--")) {
            operands.append(arguments.mid(k + 1));
            break;
        }
        if (argument.size() < 2 || !argument.startsWith(u'-')) {
            if (wrapper) {
                operands.append(arguments.mid(k));
                break;
            }
            operands.append(argument);
            continue;
        }
        if (argument.startsWith(QLatin1String("--"))) {
            const qsizetype equals = argument.indexOf(u'=');
            const QString name = argument.mid(2, equals < 0 ? -1 : equals - 2);
            if (row.longWithValue.contains(name)) {
                if (equals < 0)
                    ++k;
                continue;
            }
            if (!row.longFlags.contains(name))
                return std::nullopt;
            continue;
        }
        if (row.numericOption && count.match(argument).hasMatch())
            continue;
        for (qsizetype c = 1; c < argument.size(); ++c) {
            const QChar letter = argument[c];
            if (row.withValue.contains(letter)) {
                if (c + 1 == argument.size())
                    ++k;
                break;
            }
            if (!row.flags.contains(letter))
                return std::nullopt;
        }
    }
    return operands;
}

// Whether the word is one option of the row that takes its value from the
// next word (a short cluster ending in such a letter, or a long option
// without "=").
bool valueInNextWord(const QString &argument, const ReadOnlyProgram &row)
{
    if (argument.startsWith(QLatin1String("--")))
        return !argument.contains(u'=') && row.longWithValue.contains(argument.mid(2));
    for (qsizetype c = 1; c < argument.size(); ++c)
        if (row.withValue.contains(argument[c]))
            return c + 1 == argument.size();
    return false;
}

// ps: options with a dash, clusters without one (ps aux), lists of process
// ids, and the values of the options that take one.
bool psListed(const QStringList &arguments, const ReadOnlyProgram &row)
{
    static const QRegularExpression ids(QStringLiteral("^[0-9][0-9,]*$"));
    for (qsizetype k = 0; k < arguments.size(); ++k) {
        const QString &argument = arguments[k];
        if (argument.size() > 1 && argument.startsWith(u'-')) {
            const std::optional<QStringList> rest = operandsIfListed({argument}, row);
            if (!rest || !rest->isEmpty())
                return false;
            if (valueInNextWord(argument, row))
                ++k;
            continue;
        }
        if (ids.match(argument).hasMatch())
            continue;
        if (argument.isEmpty())
            return false;
        for (qsizetype c = 0; c < argument.size(); ++c) {
            if (row.bsdWithValue.contains(argument[c])) {
                if (c + 1 == argument.size())
                    ++k;
                break;
            }
            if (!row.bsdFlags.contains(argument[c]))
                return false;
        }
    }
    return true;
}

// xclip: its listed spellings only, -o among them: output only, onto this display.
bool xclipListed(const QStringList &arguments, const ReadOnlyProgram &row)
{
    bool output = false;
    for (qsizetype k = 0; k < arguments.size(); ++k) {
        const QString &argument = arguments[k];
        if (!row.commands.contains(argument))
            return false;
        output = output || argument == QLatin1String("-o") || argument == QLatin1String("-out");
        if (argument == QLatin1String("-selection") || argument == QLatin1String("-sel")
            || argument == QLatin1String("-target") || argument == QLatin1String("-t"))
            ++k;
    }
    return output;
}

// xdotool: a chain of getters, each with its listed options and a window
// (%1, %@, an id), search with one pattern.
bool xdotoolListed(const QStringList &arguments, const ReadOnlyProgram &row)
{
    static const QRegularExpression window(QStringLiteral("^(%([0-9]+|@)|[0-9]+|0x[0-9A-Fa-f]+)$"));
    qsizetype k = 0;
    if (arguments.isEmpty())
        return false;
    while (k < arguments.size()) {
        const QString &command = arguments[k++];
        if (!row.commands.contains(command))
            return false;
        bool pattern = command == QLatin1String("search");
        while (k < arguments.size() && !row.commands.contains(arguments[k])) {
            const QString &argument = arguments[k];
            if (argument.size() > 1 && argument.startsWith(u'-')) {
                const std::optional<QStringList> rest = operandsIfListed({argument}, row);
                if (!rest || !rest->isEmpty())
                    return false;
                k += valueInNextWord(argument, row) ? 2 : 1;
                continue;
            }
            if (pattern) {
                pattern = false;
                ++k;
                continue;
            }
            if (!window.match(argument).hasMatch())
                return false;
            ++k;
        }
    }
    return true;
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
    if (path.isEmpty() || path.contains(u'$') || path.contains(u'`') || path.startsWith(u'-'))
        return false;
    const QString name = path.section(u'/', -1);
    if (name.isEmpty() || !name.contains(u'.') || name.startsWith(u'.'))
        return true; // a folder, or a file without a kind of its own
    static const QSet<QString> documents = [] {
        QSet<QString> kinds;
        for (const char *kind :
             {"pdf", "txt", "md", "rst", "log", "csv", "tsv", "json", "xml", "yaml", "yml", "odt", "ods", "odp", "odg",
              "doc", "docx", "xls", "xlsx", "ppt", "pptx", "rtf", "epub", "djvu", "png", "jpg", "jpeg", "gif", "bmp",
              "webp", "svg", "tif", "tiff", "heic", "ico", "mp3", "ogg", "oga", "flac", "wav", "m4a", "opus", "mp4",
              "mkv", "webm", "avi", "mov", "m4v", "zip", "tar", "gz", "tgz", "bz2", "xz", "7z"})
            kinds.insert(QString::fromLatin1(kind));
        return kinds;
    }();
    return documents.contains(name.section(u'.', -1).toLower());
}

// The desktop's programs, word by word.
bool desktopListed(const QString &program, const QStringList &arguments, const ReadOnlyProgram &row)
{
    if (program == QLatin1String("xclip"))
        return xclipListed(arguments, row);
    if (program == QLatin1String("xdotool"))
        return xdotoolListed(arguments, row);
    if (program == QLatin1String("xsel")) {
        const std::optional<QStringList> operands = operandsIfListed(arguments, row);
        return operands && operands->isEmpty()
            && std::any_of(arguments.begin(), arguments.end(), [&row](const QString &argument) {
                   if (argument.startsWith(QLatin1String("--")) || !argument.startsWith(u'-'))
                       return argument == QLatin1String("--output");
                   for (qsizetype c = 1; c < argument.size() && !row.withValue.contains(argument[c]); ++c)
                       if (argument[c] == u'o')
                           return true;
                   return false;
               });
    }
    if (program == QLatin1String("gsettings")) {
        // gsettings [--schemadir DIR] COMMAND [ARGS…], or gsettings --version.
        qsizetype k = 0;
        if (!arguments.isEmpty() && arguments.first() == QLatin1String("--version"))
            return arguments.size() == 1;
        if (!arguments.isEmpty() && arguments.first() == QLatin1String("--schemadir"))
            k = 2;
        else if (!arguments.isEmpty() && arguments.first().startsWith(QLatin1String("--schemadir=")))
            k = 1;
        return k < arguments.size() && row.commands.contains(arguments[k]);
    }
    if (program == QLatin1String("gio")) {
        if (arguments.isEmpty() || !row.commands.contains(arguments.first()))
            return false;
        if (arguments.first() != QLatin1String("open"))
            return true; // help, version
        return arguments.size() >= 2 && std::all_of(arguments.begin() + 1, arguments.end(), openableLocally);
    }
    if (program == QLatin1String("xdg-open")) {
        if (arguments.size() != 1)
            return false;
        const QString &argument = arguments.first();
        if (argument.startsWith(QLatin1String("--")))
            return row.longFlags.contains(argument.mid(2));
        return openableLocally(argument);
    }
    return false;
}

// A shell given its commands with -c, which the reading reads and judges
// one by one (`sh -c 'sleep 1; ls'`): the shell itself adds nothing. Not a
// shell running a script file, nor one given other options first (-i and
// -l read start-up files).
bool shellRunningItsPayload(const SimpleCommand &command)
{
    static const QSet<QString> shells = {QStringLiteral("sh"), QStringLiteral("bash"), QStringLiteral("dash"),
                                         QStringLiteral("zsh")};
    return shells.contains(command.program) && command.arguments.size() >= 2
        && command.arguments.first() == QLatin1String("-c");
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

// The command is a program of the table given only what its row lists
// (`reminder`: notify-send's row counts too).
bool listed(const SimpleCommand &command, bool reminder)
{
    if (command.dynamicProgram || command.runsInputAsCode || !systemProgramWord(command.word))
        return false;
    if (shellRunningItsPayload(command))
        return true;
    const ReadOnlyProgram *row = rowOf(command.program);
    if (!row || (!row->readsOnly && !reminder))
        return false;
    const QStringList &arguments = command.arguments;
    switch (row->words) {
    case Words::data:
        return true;
    case Words::special:
        return command.program == QLatin1String("ps") ? psListed(arguments, *row)
                                                      : desktopListed(command.program, arguments, *row);
    default:
        break;
    }
    const std::optional<QStringList> operands = operandsIfListed(arguments, *row);
    if (!operands)
        return false;
    switch (row->words) {
    case Words::none:
        return operands->isEmpty();
    case Words::atMostOne:
        return operands->size() <= 1;
    case Words::command:
    case Words::commandAfterOne: {
        // env's words before the command set variables (what the command
        // loads may change with them), and "-" is -i.
        const qsizetype first = row->words == Words::commandAfterOne ? 1 : 0;
        return first >= operands->size() || command.program != QLatin1String("env")
            || !(operands->at(first).contains(u'=') || operands->at(first) == QLatin1String("-"));
    }
    default:
        return true;
    }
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

// A variable set in front of a command can change what it loads or runs.
bool assignsVariable(const CommandReader::Reading &reading)
{
    return std::any_of(reading.commands.begin(), reading.commands.end(),
                       [](const SimpleCommand &command) { return command.assigns; });
}

// A reminder: sleep, desktop notifications and the job marker's no-op, with
// nothing written anywhere.
bool remindsOnly(const CommandReader::Reading &reading)
{
    static const QSet<QString> reminding = {QStringLiteral("sleep"), QStringLiteral("notify-send"), QStringLiteral(":"),
                                            QStringLiteral("true"),  QStringLiteral("nohup"),       QStringLiteral("setsid"),
                                            QStringLiteral("disown")};
    if (!reading.readable || reading.commands.isEmpty() || assignsVariable(reading))
        return false;
    bool notifies = false;
    for (const SimpleCommand &command : reading.commands) {
        if (!(reminding.contains(command.program) || shellRunningItsPayload(command)) || !listed(command, true)
            || !redirectionsReadOnly(command))
            return false;
        notifies = notifies || command.program == QLatin1String("notify-send");
    }
    return notifies;
}

} // namespace

const QList<ReadOnlyProgram> &readOnlyTable()
{
    static const QList<ReadOnlyProgram> table = makeTable();
    return table;
}

bool provablyReadOnly(const CommandReader::Reading &reading, const QString &line)
{
    if (line.trimmed().isEmpty() || assignsVariable(reading) || !reading.readable || reading.commands.isEmpty())
        return false;
    return std::all_of(reading.commands.begin(), reading.commands.end(),
                       [](const SimpleCommand &command) { return listed(command, false) && redirectionsReadOnly(command); });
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
    static const QSet<QString> detaching = {QStringLiteral("nohup"), QStringLiteral("setsid"), QStringLiteral("disown"),
                                            QStringLiteral("at"),    QStringLiteral("batch"),  QStringLiteral("daemonize")};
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
    return startsBackgroundJob(reading, line) && !provablyReadOnly(reading, line) && !remindsOnly(reading);
}

bool startsUnseenBackgroundJob(const QString &command)
{
    return startsUnseenBackgroundJob(CommandReader::read(command), command);
}

} // namespace tarnbolt::AgentTools
