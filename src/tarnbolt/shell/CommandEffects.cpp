/*
 * Judges one shell command line, already split into simple commands, by what it would do to files,
 * settings and running systems, and answers whether it needs the user's OK. The entry function at
 * the end makes one Judge per line, which first scans the raw text for variable assignments and
 * self-calling functions, then walks the commands in order and stops at the first that needs the
 * OK. Order matters: a cd adds a folder that later names may start from, and files written or
 * linked earlier are remembered and count against a later command using them. Words become
 * absolute paths through paths(), and the write, extraction and script checks compare those with
 * the folder lists in Places. The disk is read through stat, glob and link targets, so the answer
 * depends on which files exist at that moment.
 */
#include "tarnbolt/shell/CommandEffects.h"

#include "platform/loginitem/LoginItem.h"
#include "util/paths/AppPaths.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QSet>

#include <glob.h>
#include <sys/stat.h>

namespace tarnbolt::AgentTools {

namespace {

using CommandReader::Redirection;
using CommandReader::SimpleCommand;

// How a write treats what is already there. With append, writeNeedsOK skips the test for an
// existing file but still checks the guarded places. Copies that keep existing files are passed as
// append for the same reason.
enum class Write { truncate, append };

// A comparison of text, so both paths must be absolute and cleaned beforehand. The folder counts
// as inside itself; callers that want its contents only add their own inequality test. A path such
// as /tmpfoo is not inside /tmp, because the character at index 4 is "f" and not a slash.
bool inside(const QString &path, const QString &folder)
{
    // Places::tmp stays empty when TMPDIR is not set, and an empty folder has to contain nothing;
    // otherwise each path would start with it.
    if (folder.isEmpty())
        return false;
    // The root already ends in the separator, so the general test below would look for a slash at
    // index 1 and find the "e" of /etc there.
    if (folder == QLatin1String("/"))
        return path.startsWith(u'/');
    return path == folder || (path.startsWith(folder) && path.size() > folder.size() && path[folder.size()] == u'/');
}

// The characters that can continue a shell variable's name, limited to ASCII because
// isLetterOrNumber also accepts letters of other scripts. paths() uses it to tell $HOME from a
// longer name such as $HOMEDIR.
bool isNameChar(QChar c)
{
    return c == u'_' || (c.unicode() < 128 && c.isLetterOrNumber());
}

// One such character is enough, so a plain name like a[1 is also treated as a pattern. That loses
// nothing, since paths() keeps the pattern itself among its results and the literal name is judged
// too.
bool hasGlob(const QString &text)
{
    return text.contains(u'*') || text.contains(u'?') || text.contains(u'[');
}

// Finds ".." as a whole path component, so "a..b" does not count. It has to be asked of the word
// as written: cleanPath removes the dots by text alone, while the system resolves link/.. from the
// folder the link points to, which can be somewhere else.
bool climbs(const QString &text)
{
    return text == QLatin1String("..") || text.startsWith(QLatin1String("../")) || text.contains(QLatin1String("/../"))
        || text.endsWith(QLatin1String("/.."));
}

// The options of one command: flags, option values, operands. Short options
// listed in `shortWithValue` take the rest of their cluster or the next word;
// long options listed in `longWithValue` take "=value" or the next word, other
// long options only "=value". Options may follow operands, until "--".
struct Parsed {
    // Words that are no option and no option's value, in the order given. A lone "-" lands here
    // too.
    QStringList operands;
    QSet<QString> flags;                        // letters and long names
    // Kept in command-line order with repeats, so callers can take last() for options where the
    // last one given wins.
    QList<std::pair<QString, QString>> values;  // option name, value

    // True whether the option came with a value or without: both --backup and --backup=numbered
    // answer to "backup". Names are given without their dashes, and single letters are
    // case-sensitive.
    bool has(std::initializer_list<const char *> names) const
    {
        for (const char *name : names) {
            const QString key = QString::fromLatin1(name);
            if (flags.contains(key))
                return true;
            for (const auto &value : values)
                if (value.first == key)
                    return true;
        }
        return false;
    }
    // The outer loop runs over the command line and not over the names, so for {"C", "directory"}
    // the result follows the order in which the user wrote them, whichever spelling was used. An
    // option that ended the line without its value is in flags and does not show up here.
    QStringList valuesOf(std::initializer_list<const char *> names) const
    {
        QStringList found;
        for (const auto &value : values)
            for (const char *name : names)
                if (value.first == QLatin1String(name))
                    found.append(value.second);
        return found;
    }
};

// With "f" and "C" listed as taking values, -xzf a.tar -C out gives the flags x and z, the values
// f = a.tar and C = out, and no operands. A word with one dash is read as a cluster of letters, so
// programs with long options behind a single dash are read word by word elsewhere.
Parsed parse(const QStringList &args, const char *shortWithValue, std::initializer_list<const char *> longWithValue = {})
{
    Parsed parsed;
    const QString withValue = QString::fromLatin1(shortWithValue);
    QSet<QString> longs;
    for (const char *name : longWithValue)
        longs.insert(QString::fromLatin1(name));
    for (qsizetype k = 0; k < args.size(); ++k) {
        const QString &a = args[k];
        if (a == QLatin1String("--")) {
            parsed.operands.append(args.mid(k + 1));
            break;
        }
        if (a.startsWith(QLatin1String("--"))) {
            const qsizetype eq = a.indexOf(u'=');
            // For --output=a.txt the equals sign is at index 8, so six characters from index 2
            // give "output". Without one, a length of -1 takes the rest of the word.
            const QString name = a.mid(2, eq < 0 ? -1 : eq - 2);
            if (eq >= 0)
                parsed.values.append({name, a.mid(eq + 1)});
            else if (longs.contains(name) && k + 1 < args.size())
                parsed.values.append({name, args[++k]});
            else
                parsed.flags.insert(name);
            continue;
        }
        // A lone "-" is shorter than two characters and counts as an operand, since programs
        // commonly use it for standard input or output.
        if (a.size() < 2 || a[0] != u'-') {
            parsed.operands.append(a);
            continue;
        }
        for (qsizetype c = 1; c < a.size(); ++c) {
            const QString letter(a[c]);
            // The first letter that takes a value ends the cluster: in -ofile the rest, "file", is
            // the value, and in -o file the next word is. Reading on would turn the letters of a
            // file name into flags.
            if (withValue.contains(a[c])) {
                if (c + 1 < a.size())
                    parsed.values.append({letter, a.mid(c + 1)});
                else if (k + 1 < args.size())
                    parsed.values.append({letter, args[++k]});
                else
                    parsed.flags.insert(letter);
                break;
            }
            parsed.flags.insert(letter);
        }
    }
    return parsed;
}

// ---------------------------------------------------------------------------
// Places.

struct Places {
    // Builds the lists once for one home. The home is cleaned before anything is joined to it,
    // because later comparisons are made on text and a trailing slash or a "./" would make them
    // miss.
    explicit Places(const CommandPlace &place)
        : home(QDir::cleanPath(place.home))
    {
        // Left empty when unset. The scratch test passes it to inside(), which treats an empty
        // folder as containing nothing, and paths() puts /tmp in its place when a word uses the
        // variable.
        const QString tmpdir = qEnvironmentVariable("TMPDIR");
        if (!tmpdir.isEmpty())
            tmp = QDir::cleanPath(tmpdir);
        // Single files matched by their exact path: start-up files of shells and sessions, which
        // run or configure programs later, and files that hold settings or credentials. Even an
        // append to one of them needs the OK.
        for (const char *file : {".bashrc", ".bash_profile", ".bash_login", ".bash_logout", ".bash_aliases", ".profile",
                                 ".zshrc", ".zshenv", ".zprofile", ".zlogin", ".zlogout", ".kshrc", ".mkshrc", ".cshrc",
                                 ".tcshrc", ".login", ".logout", ".xprofile", ".xinitrc", ".xsession", ".xsessionrc",
                                 ".Xsession", ".pam_environment", ".inputrc", ".vimrc", ".exrc", ".gvimrc", ".emacs",
                                 ".gitconfig", ".netrc", ".pgpass", ".my.cnf", ".npmrc", ".pypirc", ".wgetrc", ".curlrc",
                                 ".Xauthority", ".ICEauthority", ".selected_editor", ".config/mimeapps.list",
                                 ".local/share/applications/mimeapps.list", ".config/user-dirs.dirs"})
            guardedFiles.insert(home + u'/' + QLatin1String(file));
        // Folders guarded together with everything beneath them, whether or not they exist yet, so
        // that creating a new entry in the autostart folder counts as much as changing an old one.
        for (const char *folder : {".ssh", ".gnupg", ".config/autostart", ".config/systemd", ".local/share/systemd",
                                   ".config/environment.d", ".config/fish", ".config/git", ".config/nvim", ".vim",
                                   ".config/openbox", ".config/lxsession", ".config/plasma-workspace",
                                   ".local/share/applications", ".local/share/dbus-1", ".local/bin", "bin", ".zsh",
                                   ".oh-my-zsh", ".bashrc.d", ".profile.d", ".emacs.d", ".aws", ".kube", ".docker",
                                   ".config/gh", ".password-store", ".mozilla", ".config/chromium",
                                   ".config/google-chrome", ".local/share/keyrings", ".config/Tarnbolt",
                                   ".local/share/Tarnbolt"})
            guardedFolders.append(home + u'/' + QLatin1String(folder));
        // The program's own data, settings and autostart folders as they are resolved now. They
        // are added besides the fixed names above because environment variables can move them away
        // from their usual place under the home.
        for (const QString &folder : {platform::AppPaths::dataDir(), platform::AppPaths::configDir(),
                                      platform::XdgAutostartLoginItem::defaultFolder()})
            if (!folder.isEmpty())
                guardedFolders.append(QDir::cleanPath(folder));
        // The system's folders, but never one that holds the home (root's home is /root).
        for (const char *folder : {"/etc", "/boot", "/usr", "/bin", "/sbin", "/lib", "/lib32", "/lib64", "/opt",
                                   "/var/spool", "/var/lib", "/root", "/sys", "/proc/sys"})
            if (!inside(home, QLatin1String(folder)))
                guardedFolders.append(QLatin1String(folder));
    }

    // Compares the path as it is given and follows no link. Callers therefore ask twice, once with
    // the name as written and once with the result of followed().
    bool guarded(const QString &path) const
    {
        if (guardedFiles.contains(path))
            return true;
        for (const QString &folder : guardedFolders)
            if (inside(path, folder))
                return true;
        return false;
    }

    // Devices and already open descriptors, where a write replaces no named file on disk.
    // writeNeedsOK passes over these before it asks about guarded places and before it records the
    // path as written.
    bool stream(const QString &path) const
    {
        static const QSet<QString> streams = {
            QStringLiteral("/dev/null"), QStringLiteral("/dev/stdout"), QStringLiteral("/dev/stderr"),
            QStringLiteral("/dev/tty"),  QStringLiteral("/dev/zero"),   QStringLiteral("/dev/full"),
        };
        return streams.contains(path) || path.startsWith(QLatin1String("/dev/fd/"))
            || path.startsWith(QLatin1String("/proc/self/fd/"));
    }

    // Inside the home folder only ~/.tarnbolt/ is scratch (a home made in a
    // temporary folder is still a home).
    bool scratch(const QString &path) const
    {
        if (stream(path))
            return true;
        // The home is tested before the temporary folders, so with a home of /tmp/u the file
        // /tmp/u/a.txt is not scratch even though it lies under /tmp. The folder .tarnbolt itself
        // is left out too; only what is in it counts.
        if (inside(path, home))
            return inside(path, home + QLatin1String("/.tarnbolt")) && path != home + QLatin1String("/.tarnbolt");
        // The folder must differ from the path: a file in /tmp is scratch, while /tmp itself is
        // not, so a change of mode on the whole folder still needs the OK.
        for (const QString &folder : {QStringLiteral("/tmp"), QStringLiteral("/var/tmp"), QStringLiteral("/dev/shm"), tmp})
            if (inside(path, folder) && path != folder)
                return true;
        return false;
    }

    // Where the user's own scripts and the system's programs lie: anywhere
    // but the scratch places, the downloads, caches and trash, and removable
    // or runtime folders.
    bool trusted(const QString &path) const
    {
        // The home decides first here as well, so that a home located under /tmp or /mnt is judged
        // by its own exceptions and not by the system rules below. The answer is used for script
        // files that get run and for entries of search paths.
        if (inside(path, home)) {
            for (const char *untrusted : {"Downloads", ".tarnbolt", ".cache", ".local/share/Trash", ".Trash"})
                if (inside(path, home + u'/' + QLatin1String(untrusted)))
                    return false;
            return true;
        }
        // scratch() leaves out the temporary folders themselves, so they are tested once more.
        // Without that, PATH=/tmp would pass although PATH=/tmp/x would not.
        if (scratch(path) || inside(path, QStringLiteral("/tmp")) || inside(path, QStringLiteral("/var/tmp")))
            return false;
        for (const char *folder : {"/media", "/mnt", "/run", "/dev", "/proc", "/var/mail", "/var/crash"})
            if (inside(path, QLatin1String(folder)))
                return false;
        return true;
    }

    // Cleaned, so it can be joined with a slash and compared as text.
    QString home;
    // Empty when TMPDIR is not set.
    QString tmp;
    QSet<QString> guardedFiles;
    // Each entry guards itself and everything beneath it, as inside() defines it.
    QStringList guardedFolders;
};

// The places of a home, made once per thread for as long as the home and the
// variables that move the program's folders stay the same.
const Places &placesOf(const CommandPlace &place)
{
    // The returned reference points into this cache. It stays valid until a call on the same
    // thread comes with another home or other variables, which rebuilds the entry, so a Judge
    // holding the reference has to be finished by then.
    thread_local std::optional<std::pair<QString, Places>> cached;
    // The key joins the home and the current values of the variables with newlines. A change to
    // one of them during the program's life gives a different key and rebuilds the lists.
    QString key = place.home;
    for (const char *name : {"TMPDIR", "TARNBOLT_DATA_DIR", "TARNBOLT_CONFIG_DIR", "TARNBOLT_AUTOSTART_DIR",
                             "XDG_CONFIG_HOME", "XDG_DATA_HOME", "HOME"})
        key += u'\n' + qEnvironmentVariable(name);
    if (!cached || cached->first != key)
        cached.emplace(key, Places(place));
    return cached->second;
}

// `path` with every symbolic link on it followed (also a dangling one), as far
// as the links go.
QString followed(const QString &path)
{
    // The last component is followed first, then the folders above it. With /tmp/l linking to
    // /home/u/bin, the path /tmp/l/x is no link itself, but its parent resolves and the result is
    // /home/u/bin/x.
    QString p = path;
    // The bound ends the walk when links point at each other, as a to b and b to a. After sixteen
    // hops the path reached so far is used.
    for (int hop = 0; hop < 16; ++hop) {
        const QFileInfo info(p);
        if (!info.isSymLink())
            break;
        p = QDir::cleanPath(info.symLinkTarget());
    }
    const QFileInfo info(p);
    // Only the parent is canonicalised, because canonicalFilePath returns an empty string for a
    // file that does not exist, and a file about to be created is the common case here. If the
    // parent does not exist either, the path stays as it is.
    const QString parent = QFileInfo(info.absolutePath()).canonicalFilePath();
    // A parent of "/" is handled apart, since joining it with another slash would give "//name",
    // which would no longer compare equal to the guarded paths.
    if (!parent.isEmpty() && !info.fileName().isEmpty())
        p = parent == QLatin1String("/") ? u'/' + info.fileName() : parent + u'/' + info.fileName();
    return p;
}

// exists() follows links and is false for a dangling one, so the link itself is asked for
// separately. The name is taken even when its target is gone.
bool present(const QString &path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

// A file with another name elsewhere (a hard link): writing over it here
// writes over it there too.
bool sharedWithAnotherName(const QString &path)
{
    // Limited to regular files because folders usually have a link count above one anyway. If stat
    // fails, for example because the file does not exist yet, nothing is shared.
    struct stat status {};
    return ::stat(path.toLocal8Bit().constData(), &status) == 0 && S_ISREG(status.st_mode) && status.st_nlink > 1;
}

// ---------------------------------------------------------------------------
// The programs' own languages.

// Replaces the inside of '…' and "…" literals with underscores.
QString maskStrings(const QString &code)
{
    // The result has the same length as the input, and the quotes stay in place. That lets
    // awkNeedsOK find a match in the masked text and cut the same range out of the original: print
    // "a>b" becomes print "___", whose ">" no longer looks like a redirection.
    QString masked = code;
    QChar quote;
    for (qsizetype k = 0; k < masked.size(); ++k) {
        const QChar c = masked[k];
        if (quote.isNull()) {
            if (c == u'"' || c == u'\'')
                quote = c;
        } else if (c == u'\\' && k + 1 < masked.size()) {
            // An escaped character is masked together with its backslash, so an escaped quote does
            // not end the literal early. A literal that is never closed is masked to the end of
            // the code.
            masked[k] = u'_';
            masked[++k] = u'_';
        } else if (c == quote) {
            quote = QChar();
        } else {
            masked[k] = u'_';
        }
    }
    return masked;
}

// What a sed script does besides editing its stream: the files its w/W
// commands and s///w flags write, and whether it runs commands (e, s///e).
struct SedEffects {
    // File names as written in the script, not yet resolved; sedNeedsOK passes each one through
    // the write check.
    QStringList writes;
    bool runs = false;
};

// Walks the script command by command without running it. It only has to know how far each
// command's text reaches, so that the letters of a pattern, a label or inserted text are not
// mistaken for commands.
SedEffects sedEffects(const QString &script)
{
    SedEffects effects;
    const qsizetype n = script.size();
    qsizetype i = 0;
    // Takes everything up to the newline and moves past it. A file name after w runs to the end of
    // the line in sed, so in "w out;p" the name is "out;p" and no p command follows.
    const auto restOfLine = [&] {
        const qsizetype end = script.indexOf(u'\n', i);
        const QString rest = script.mid(i, end < 0 ? -1 : end - i).trimmed();
        i = end < 0 ? n : end + 1;
        return rest;
    };
    // Moves just past the next delimiter that has no backslash before it. For an unfinished script
    // the index can end up beyond the end, which is why the loops here test for "less than n" and
    // not for equality.
    const auto skipDelimited = [&](QChar delimiter) {
        while (i < n && script[i] != delimiter) {
            if (script[i] == u'\\')
                ++i;
            ++i;
        }
        ++i;
    };
    while (i < n) {
        // Separators, blocks, negation and the simple parts of an address carry no effect of their
        // own. Skipping them one at a time brings "1,5!w out" to its w.
        const QChar c = script[i];
        if (c.isSpace() || c == u';' || c == u'{' || c == u'}' || c == u'!' || c == u',' || c == u'$' || c == u'~'
            || c == u'+' || c.isDigit()) {
            ++i;
            continue;
        }
        if (c == u'/') { // an address
            ++i;
            skipDelimited(u'/');
            while (i < n && (script[i] == u'I' || script[i] == u'M'))
                ++i;
            continue;
        }
        // An address with a delimiter of its own choice, as in \%/etc%p, where the percent sign
        // takes the place of the slash.
        if (c == u'\\' && i + 1 < n) {
            const QChar delimiter = script[i + 1];
            i += 2;
            skipDelimited(delimiter);
            continue;
        }
        ++i;
        switch (c.unicode()) {
        case 's':
        case 'y': {
            if (i >= n)
                break;
            // The delimiter is whichever character follows the letter. In s|a|b|w out, the two
            // skips pass the pattern and the replacement, and the flag loop then meets w and takes
            // "out" as the file. The y command has the same shape but no flags, so it stops after
            // the skips.
            const QChar delimiter = script[i++];
            skipDelimited(delimiter);
            skipDelimited(delimiter);
            if (c == u'y')
                break;
            // Flags can be combined, as in "gpe", so each one is looked at until the command ends.
            // A w flag ends the loop itself because the rest of the line is its file name.
            while (i < n && script[i] != u';' && script[i] != u'\n' && script[i] != u'}') {
                const QChar flag = script[i++];
                if (flag == u'e')
                    effects.runs = true;
                if (flag == u'w') {
                    effects.writes.append(restOfLine());
                    break;
                }
            }
            break;
        }
        case 'w':
        case 'W':
            effects.writes.append(restOfLine());
            break;
        case 'e':
            // With text behind it, e runs that text as a command; alone it runs the pattern space.
            // Both count, and the text is skipped so that it is not read as sed commands.
            effects.runs = true;
            restOfLine();
            break;
        case 'a':
        case 'i':
        case 'c':
        case 'r':
        case 'R':
        case 'b':
        case 't':
        case 'T':
        case ':':
            // These take text, a file to read or a label up to the end of the line. Without the
            // skip, inserted text such as "a we" would be read as a write command.
            restOfLine();
            break;
        default:
            break;
        }
    }
    return effects;
}

// Interpreter code that writes files, by language.
struct Language {
    // The key into the table of writing calls in codeWritesFiles; it has to be spelled the same in
    // both places.
    QString name;
    // Each piece of code given on the command line, in order. It stays empty when the interpreter
    // is given a script file, which scriptOperand handles.
    QStringList code;
    bool inPlace = false; // perl -i, ruby -i
};

std::optional<Language> language(const SimpleCommand &command)
{
    // Lower case lets Rscript match "rscript". Version suffixes are accepted by the patterns
    // below, so python3.11 counts as python.
    const QString program = command.program.toLower();
    struct Shape {
        const char *name;
        // Letters whose value is program text, either the rest of the cluster or the next word.
        const char *codeLetters;
        const char *swallowing; // letters that take the rest of their cluster
        bool hasInPlace;
        const char *detached = ""; // of those, the ones that take the next word when alone
    };
    static const QRegularExpression pythonName(QStringLiteral("^(python|pypy)[0-9.]*$"));
    static const QRegularExpression perlName(QStringLiteral("^perl[0-9.]*$"));
    static const QRegularExpression rubyName(QStringLiteral("^ruby[0-9.]*$"));
    static const QRegularExpression phpName(QStringLiteral("^php[0-9.]*$"));
    static const QRegularExpression luaName(QStringLiteral("^(lua[0-9.]*|luajit)$"));
    Shape shape{};
    if (pythonName.match(program).hasMatch())
        shape = {"python", "c", "WXQm", false, "WX"};
    else if (perlName.match(program).hasMatch())
        shape = {"perl", "eE", "MmIxdDCl0FVi", true};
    else if (rubyName.match(program).hasMatch())
        shape = {"ruby", "e", "IrCEKTxi0F", true, "IrCE"};
    else if (program == QLatin1String("node") || program == QLatin1String("nodejs") || program == QLatin1String("bun")
             || program == QLatin1String("deno"))
        shape = {"node", "ep", "r", false, "r"};
    else if (phpName.match(program).hasMatch())
        shape = {"php", "rR", "dcn", false, "dc"};
    else if (luaName.match(program).hasMatch())
        shape = {"lua", "e", "l", false, "l"};
    else if (program == QLatin1String("rscript"))
        shape = {"r", "e", "", false};
    else
        return std::nullopt;

    Language result;
    result.name = QString::fromLatin1(shape.name);
    const QString codeLetters = QString::fromLatin1(shape.codeLetters);
    const QString swallowing = QString::fromLatin1(shape.swallowing);
    const QStringList &args = command.arguments;
    // Options are read only up to the first word that is not one. What comes after belongs to the
    // script, and a -c or -e there is the script's own argument.
    for (qsizetype k = 0; k < args.size(); ++k) {
        const QString &a = args[k];
        if (a == QLatin1String("--") || a.size() < 2 || a[0] != u'-')
            break;
        if (a.startsWith(QLatin1String("--"))) {
            for (const char *name : {"--eval", "--print", "--command"}) {
                if (a == QLatin1String(name) && k + 1 < args.size())
                    result.code.append(args[++k]);
                else if (a.startsWith(QLatin1String(name) + u'='))
                    result.code.append(a.mid(qstrlen(name) + 1));
            }
            continue;
        }
        for (qsizetype c = 1; c < a.size(); ++c) {
            // In python3 -Bc CODE the letter B has no meaning here and is passed over, and c
            // stands at the end of the cluster, so the next word is the code. In -cCODE the code
            // is the rest of the same word.
            if (codeLetters.contains(a[c])) {
                if (c + 1 < a.size())
                    result.code.append(a.mid(c + 1));
                else if (k + 1 < args.size())
                    result.code.append(args[++k]);
                break;
            }
            // Tested before the swallowing letters because those include i for some languages and
            // would end the cluster without noting it. The rest of the word is the backup suffix,
            // as in -i.bak, so reading stops there.
            if (shape.hasInPlace && a[c] == u'i') {
                result.inPlace = true;
                break;
            }
            // The rest of the cluster is this letter's value and must not be searched for code
            // letters. When the letter stands alone and is listed as detached, its value is the
            // next word, as in ruby -I lib, and that word is skipped so it does not end the option
            // loop.
            if (swallowing.contains(a[c])) {
                if (c + 1 == a.size() && QLatin1String(shape.detached).contains(a[c]))
                    ++k;
                break;
            }
        }
    }
    return result;
}

bool codeWritesFiles(const Language &language)
{
    // An open() call whose mode (a literal second argument, or mode=) writes.
    static const QRegularExpression openForWriting(QStringLiteral(
        "\\b(open|fopen|File\\.open|File\\.new|io\\.open|openSync)\\s*\\(?[^;)]*?,\\s*(mode\\s*=\\s*|flags\\s*:\\s*)?"
        "['\"][^'\"]*[waxc+][^'\"]*['\"]"));
    // Matched by name and not by parsing, so a plain mention counts as well: a Ruby variable
    // called method is enough to need the OK. Besides calls that write, the lists contain ways to
    // reach a call indirectly, such as eval or getattr, behind which the real name would not be
    // visible.
    static const QHash<QString, QRegularExpression> writers = {
        {QStringLiteral("python"),
         QRegularExpression(QStringLiteral(
             "\\.(write_text|write_bytes|touch|rename|symlink_to|hardlink_to|link_to|chmod|lchmod|mkfifo|"
             "to_csv|to_excel|to_json|to_parquet|to_pickle|savefig|save|savetxt|tofile|extractall|extract)\\s*\\(|"
             "\\bos\\.(rename|renames|replace|truncate|chmod|lchmod|chown|lchown|symlink|link|open|mkfifo|"
             "utime|fork|forkpty)\\b|\\bshutil\\.(copy\\w*|move|chown|make_archive|unpack_archive)\\b|"
             "\\bfileinput\\b|\\bpty\\b|\\b(eval|getattr|setattr|__import__|importlib|globals|vars|"
             "__builtins__|__dict__)\\b"))},
        {QStringLiteral("perl"),
         QRegularExpression(QStringLiteral(
             "\\b(sysopen|rename|truncate|chmod|chown|symlink|link|utime|mkfifo|fork)\\b|"
             "\\bFile::Copy\\b|\\b(copy|move)\\s*\\(|\\bqx\\b|\\beval\\b|&\\{|->\\s*\\$|\\bsyscall\\b"))},
        {QStringLiteral("ruby"),
         QRegularExpression(QStringLiteral(
             "\\b(File|IO)\\.(write|binwrite|rename|truncate|chmod|lchmod|chown|lchown|symlink|link|utime|mkfifo)\\b|"
             "\\bFileUtils\\b|\\bfork\\b|%x|\\bspawn\\b|\\b(eval|send|public_send|__send__|instance_eval|"
             "class_eval|method|const_get|syscall)\\b"))},
        {QStringLiteral("node"),
         QRegularExpression(QStringLiteral(
             "\\b(writeFile|writeFileSync|appendFile|appendFileSync|createWriteStream|copyFile|copyFileSync|cp|cpSync|"
             "rename|renameSync|truncate|truncateSync|ftruncate|ftruncateSync|chmod|chmodSync|lchmod|chown|chownSync|"
             "lchown|symlink|symlinkSync|link|linkSync|utimes|utimesSync|child_process|fork|eval|Function|"
             "process\\.binding|dlopen)\\b|\\[[^\\]]*\\+[^\\]]*\\]"))},
        {QStringLiteral("php"),
         QRegularExpression(QStringLiteral("\\b(file_put_contents|rename|copy|chmod|chown|chgrp|symlink|link|touch|"
                                           "ftruncate|shell_exec|passthru|proc_open|pcntl_exec|pcntl_fork|eval|assert|"
                                           "create_function|call_user_func\\w*)\\s*\\(|\\$\\w+\\s*\\("))},
        {QStringLiteral("lua"),
         QRegularExpression(QStringLiteral("\\bio\\.output\\b|\\bos\\.(rename|remove|execute|tmpname)\\b|\\bio\\.popen\\b"))},
        {QStringLiteral("r"),
         QRegularExpression(QStringLiteral("\\b(write\\w*|save\\w*|file\\.(rename|copy|create|append|symlink|link)|"
                                           "Sys\\.chmod|unlink|sink|system2?|cat\\s*\\(.*file\\s*=)\\b"))},
    };
    // Perl can put the mode in front of the file name, as in open(F, ">out"), and pipe to or from
    // a command through open. The general pattern expects a mode letter inside the quotes, so Perl
    // gets this additional test.
    static const QRegularExpression perlOpen(QStringLiteral("\\bopen\\b[^;]*?(>|\\+<|\\|)"));
    // Several -e pieces form one program and are searched together. The tests for open() see the
    // text unmasked because the mode is itself a string literal: in open("a.txt", "w") masking
    // would turn the "w" into an underscore.
    const QString code = language.code.join(u'\n');
    if (openForWriting.match(code).hasMatch() || (language.name == QLatin1String("perl") && perlOpen.match(code).hasMatch()))
        return true;
    // The names of writing calls outside string literals.
    const auto writer = writers.constFind(language.name);
    return writer != writers.cend() && writer->match(maskStrings(code)).hasMatch();
}

// A search for whole words in any letter case, not a parser. A column called updated_at does not
// match, since "update" is followed by another word character, while the word drop inside a quoted
// text does. One list serves SQL, backslash and dot commands of the shells, and the method and
// command names of document and key-value stores; the dot commands count only at the start of a
// line or after a semicolon.
bool sqlChanges(const QString &sql)
{
    static const QRegularExpression changes(
        QStringLiteral("\\b(drop|delete|truncate|update|alter|replace|merge|rename|grant|revoke|attach|detach|insert|"
                       "upsert|vacuum|reindex|copy|load\\s+data|into\\s+(out|dump)file|pragma\\s+\\w+\\s*=|system|"
                       "flushall|flushdb|deleteMany|deleteOne|remove|dropDatabase|bulkWrite|runCommand|"
                       "adminCommand|eval|load|shutdown\\w*)\\b|\\\\[!ow]|\\\\copy|(^|[;\\n])\\s*\\.(output|once|shell|"
                       "system|restore|save|backup|import|clone|excel|load|read|open|cd|log|trace)\\b"),
        QRegularExpression::CaseInsensitiveOption);
    return changes.match(sql).hasMatch();
}

// ---------------------------------------------------------------------------
// The judge of one line.

class Judge {
public:
    // An empty working directory means that of the running process. The folder is cleaned because
    // names are joined to it and compared as text afterwards.
    Judge(const CommandPlace &place, const QString &line)
        : m_places(placesOf(place))
        , m_line(line)
    {
        m_dirs.append(QDir::cleanPath(place.workingDirectory.isEmpty() ? QDir::currentPath() : place.workingDirectory));
    }

    bool needsTheOK(const CommandReader::Reading &reading)
    {
        // These two read the raw line and not the separate commands, so they run once, before the
        // walk.
        if (setsUnsafeVariables() || forkBomb(reading))
            return true;
        // A command run by xargs gets more operands from its input: one the
        // reading cannot know stands for them.
        int fedDepth = -1;
        // A value of -1 stands for "nothing is fed by xargs". It is set anew after each command,
        // so only the command directly following xargs or parallel, and one level deeper, is
        // treated as fed.
        for (const SimpleCommand &command : reading.commands) {
            if (command.depth == fedDepth) {
                SimpleCommand fed = command;
                // The dollar sign makes paths() answer "unknown" for this word. For xargs chmod +x
                // the files become the single word $XARGS, allScratch cannot resolve it, and the
                // command needs the OK, where without the extra operand there would be no file to
                // object to.
                fed.arguments.append(QStringLiteral("$XARGS"));
                if (judge(fed))
                    return true;
            } else if (judge(command)) {
                return true;
            }
            fedDepth = command.program == QLatin1String("xargs") || command.program == QLatin1String("parallel")
                ? command.depth + 1
                : -1;
        }
        return false;
    }

private:
    // The absolute paths `text` can name: one per working directory it may
    // start from, globs expanded; nullopt when the reading cannot know.
    std::optional<QStringList> paths(const QString &text) const
    {
        QString t = text;
        // Replaces one spelling of a variable at the start of the word. Chained with "or" below,
        // so the first spelling that fits ends the attempts.
        const auto leading = [&](QLatin1String written, const QString &as) {
            if (!t.startsWith(written))
                return false;
            // $HOMEDIR is another variable and must not be read as the home followed by "DIR". The
            // form in braces ends by itself and needs no such test.
            if (written.back() != u'}' && t.size() > written.size() && isNameChar(t[written.size()]))
                return false;
            t = as + t.mid(written.size());
            return true;
        };
        // Rewriting the home to "~" lets the tilde branch below do the joining: $HOME/a becomes
        // ~/a and then the home plus "/a". For TMPDIR the value is put in directly, or /tmp when
        // there is none.
        leading(QLatin1String("${HOME}"), QStringLiteral("~")) || leading(QLatin1String("$HOME"), QStringLiteral("~"))
            || leading(QLatin1String("${TMPDIR}"), m_places.tmp.isEmpty() ? QStringLiteral("/tmp") : m_places.tmp)
            || leading(QLatin1String("$TMPDIR"), m_places.tmp.isEmpty() ? QStringLiteral("/tmp") : m_places.tmp);
        // Comes after the rewriting, so that a dollar sign still present belongs to something
        // whose value is not known here. An empty word is unknown too.
        if (t.isEmpty() || t.contains(u'$') || t.contains(u'`') || t.contains(QLatin1String("{}")))
            return std::nullopt; // an expansion, or find's and xargs' place for a name
        // A relative name gives one candidate per folder the line may be in. Started in /home/u/a,
        // the line "cd ../b; echo x > f" yields /home/u/a/f and /home/u/b/f, and the caller has to
        // be content with both. A name in the form ~user is left unknown because that user's home
        // is not looked up.
        QStringList candidates;
        if (t == QLatin1String("~") || t.startsWith(QLatin1String("~/")))
            candidates.append(QDir::cleanPath(m_places.home + t.mid(1)));
        else if (t.startsWith(u'~'))
            return std::nullopt;
        else if (t.startsWith(u'/'))
            candidates.append(QDir::cleanPath(t));
        else if (m_dirUnknown)
            return std::nullopt;
        else
            for (const QString &dir : m_dirs)
                candidates.append(QDir::cleanPath(dir + u'/' + t));
        if (!hasGlob(t))
            return candidates;
        // A pattern over several folder levels could match without end: unknown.
        if (t.section(u'/', 0, -2).contains(u'*') || t.section(u'/', 0, -2).contains(u'?')
            || t.section(u'/', 0, -2).contains(u'['))
            return std::nullopt;
        // At most 512 matches per pattern are taken, which bounds the work for a pattern on a very
        // full folder.
        QStringList expanded;
        for (const QString &pattern : candidates) {
            glob_t found{};
            if (::glob(pattern.toLocal8Bit().constData(), GLOB_NOSORT, nullptr, &found) == 0) {
                for (size_t k = 0; k < found.gl_pathc && k < 512; ++k)
                    expanded.append(QDir::cleanPath(QString::fromLocal8Bit(found.gl_pathv[k])));
            }
            // Released after a failed call as well, since glob may have allocated part of its
            // result before failing.
            globfree(&found);
            // The pattern itself stays in the list. A shell such as bash passes it on unchanged
            // when nothing matches, so a write to it would create a file of that literal name.
            expanded.append(pattern);
        }
        return expanded;
    }

    // A write into the file `text` names: needs the OK when it lands in a
    // guarded place, or truncates an existing file outside the scratch places.
    bool writeNeedsOK(const QString &text, bool dynamic, Write kind)
    {
        // For options like "-o -" this stands for standard output, where no file is replaced. In
        // append mode the word is judged as an ordinary file name.
        if (text == QLatin1String("-") && kind == Write::truncate)
            return false;
        // A target built by an expansion cannot be known beforehand. A ".." is refused only when
        // truncating; an append goes on with the cleaned path, where the guarded places are still
        // checked.
        if (dynamic || (kind == Write::truncate && climbs(text)))
            return true;
        const std::optional<QStringList> targets = paths(text);
        if (!targets)
            return true;
        for (const QString &path : *targets) {
            // A link made earlier on the same line is not on the disk yet while the line is
            // judged, so followed() could not see where a write through it would land.
            if (m_linked.contains(path))
                return true;
            if (m_places.stream(path))
                continue;
            // Both names are checked: a link called ~/notes that points to ~/.bashrc shows the
            // guarded file only after following it, and a link placed inside a guarded folder
            // shows it only before.
            const QString final = followed(path);
            if (m_places.guarded(path) || m_places.guarded(final))
                return true;
            // Remembered for scriptNeedsOK. In "curl -o run.sh URL; sh run.sh" the download into a
            // new file passes by itself, and it is the later run that needs the OK, because the
            // contents cannot be looked at in advance.
            m_written.insert(path);
            m_written.insert(final);
            // Files in scratch places may be replaced without asking. The exception is a file with
            // a second hard link, whose other name may lie outside the scratch places and would
            // change along with it.
            if (m_places.scratch(final)) {
                if (kind == Write::truncate && m_places.stream(final) == false && sharedWithAnotherName(final))
                    return true;
                continue;
            }
            // Device and kernel files. The test follows the one for scratch because /dev/shm is an
            // ordinary temporary folder that must not be caught here.
            if (final.startsWith(QLatin1String("/dev/")) || final.startsWith(QLatin1String("/proc/")))
                return true;
            // What remains is an ordinary place: creating a new file and appending to an existing
            // one both pass, and only replacing something already there needs the OK.
            if (kind == Write::truncate && present(final))
                return true;
        }
        return false;
    }

    // Every path is inside a scratch place (for mode and owner changes).
    bool allScratch(const QStringList &texts) const
    {
        // An empty list gives true, as there is nothing to object to. Callers for which "no files"
        // is itself a reason to ask have to test for it, as sedNeedsOK does.
        for (const QString &text : texts) {
            if (climbs(text))
                return false;
            const std::optional<QStringList> targets = paths(text);
            if (!targets)
                return false;
            // The name and the place it leads to both have to be scratch; otherwise a link in /tmp
            // pointing into the home would let a mode change through.
            for (const QString &path : *targets)
                if (!m_places.scratch(path) || !m_places.scratch(followed(path)))
                    return false;
        }
        return true;
    }

    // Extracting into `folder` may write over files: it holds some, and is
    // no scratch place.
    bool extractionNeedsOK(const QString &folderText)
    {
        // No folder given means the current one, so the check runs against each folder the line
        // may be in.
        const std::optional<QStringList> folders = paths(folderText.isEmpty() ? QStringLiteral(".") : folderText);
        if (!folders)
            return true;
        for (const QString &folder : *folders) {
            const QString final = followed(folder);
            // The home itself is refused outright, even when empty: files extracted there can take
            // the names of the guarded start-up files, and the names inside the archive are not
            // known here.
            if (m_places.guarded(final) || m_places.guarded(folder) || final == m_places.home)
                return true;
            // A folder that does not exist yet holds nothing that could be replaced.
            if (m_places.scratch(final) || !QFileInfo(final).isDir())
                continue;
            // Hidden and system entries count, so a folder holding nothing but a .git is not
            // empty. Since the contents of the archive are not read, a single entry is enough to
            // ask.
            if (!QDir(final).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System))
                return true;
        }
        return false;
    }

    // Runs the script file `text` names.
    bool scriptNeedsOK(const QString &text)
    {
        const std::optional<QStringList> targets = paths(text);
        if (!targets)
            return true;
        // With several possible working folders the script usually exists in just one of them.
        // Missing candidates are therefore passed over, and only if none exists is the OK needed.
        bool found = false;
        for (const QString &path : *targets) {
            // The disk shows the file as it was before the line ran, so a script written or linked
            // earlier on the line cannot be judged by its present state.
            if (m_written.contains(path) || m_linked.contains(path))
                return true;
            const QString final = followed(path);
            if (m_written.contains(final))
                return true;
            if (!QFileInfo::exists(final))
                continue;
            found = true;
            // Tested on the followed path, so a link in the home that leads to a script in /tmp is
            // judged by /tmp.
            if (!m_places.trusted(final))
                return true;
        }
        return !found;
    }

    void changeDirectory(const SimpleCommand &command)
    {
        const Parsed parsed = parse(command.arguments, "");
        // cd without an operand goes to the home. Folders are added and not replaced, because the
        // cd may fail or may run in a subshell, and then later commands still start from the
        // earlier folder.
        if (parsed.operands.isEmpty()) {
            m_dirs.append(m_places.home);
            return;
        }
        if (parsed.operands[0] == QLatin1String("-"))
            return;
        const std::optional<QStringList> targets = paths(parsed.operands[0]);
        // Nothing sets this back: from here to the end of the line a relative name is unknown,
        // while absolute names and those under the home still resolve.
        if (!targets) {
            m_dirUnknown = true;
            return;
        }
        // Each folder adds a candidate to each later relative name, so repeats are left out.
        for (const QString &path : *targets)
            if (!m_dirs.contains(path))
                m_dirs.append(path);
    }

    // Copies, moves, installs and links: the files they write.
    bool copyNeedsOK(const SimpleCommand &command, const QString &program)
    {
        // Works out the files that would be written and passes each through writeNeedsOK. The
        // steps are: how existing files are treated, which operand is the target, whether it is a
        // folder, and then one destination per source.
        const bool isLink = program == QLatin1String("ln");
        const bool isInstall = program == QLatin1String("install") || program == QLatin1String("ginstall");
        // install has value options the others lack (mode, owner, group). If they were missing
        // here, the 755 in "install -m 755 a b" would be counted as a source.
        const Parsed parsed = isInstall ? parse(command.arguments, "tSmogg",
                                                {"target-directory", "suffix", "mode", "owner", "group", "strip-program"})
                                        : parse(command.arguments, "tS", {"target-directory", "suffix"});
        // In this form install makes folders and copies no file.
        if (isInstall && parsed.has({"d", "directory"}))
            return false;
        // Options that leave existing files alone or put them aside first. For ln the letter n
        // means something else (not to follow a link given as target), so it is left out there.
        const bool keeps = (!isLink && parsed.has({"n"})) || parsed.has({"no-clobber", "b", "backup"})
            || parsed.valuesOf({"update"}).contains(QStringLiteral("none"));
        // ln refuses a name that is already taken unless it is forced, whereas cp, mv and install
        // replace it by default.
        const bool overwrites = !keeps && (!isLink || parsed.has({"f", "force"}));
        const bool makesLinks = isLink || parsed.has({"s", "l", "symbolic-link", "link"});

        QStringList sources = parsed.operands;
        QString target;
        bool intoFolder = false;
        // With the target folder given as an option, the operands are all sources, so none is
        // taken off the end.
        if (const QStringList folders = parsed.valuesOf({"t", "target-directory"}); !folders.isEmpty()) {
            target = folders.last();
            intoFolder = true;
        } else if (sources.size() >= 2) {
            target = sources.takeLast();
            if (!parsed.has({"T", "no-target-directory"})) {
                const std::optional<QStringList> resolved = paths(target);
                if (!resolved)
                    return true;
                // One candidate being a folder is enough. The destinations are then built beneath
                // the target for each candidate alike.
                for (const QString &path : *resolved)
                    intoFolder |= QFileInfo(path).isDir();
            }
        } else if (isLink && sources.size() == 1) {
            // ln with one operand makes a link of the same name in the current folder.
            target = QStringLiteral(".");
            intoFolder = true;
        } else {
            return false;
        }
        // mv also removes the source, so taking a guarded file away needs the OK even when the
        // destination is harmless.
        if (program == QLatin1String("mv")) {
            for (const QString &source : sources) {
                const std::optional<QStringList> moved = paths(source);
                if (!moved)
                    return true;
                for (const QString &path : *moved)
                    if (m_places.guarded(path))
                        return true;
            }
        }
        QStringList destinations;
        if (!intoFolder) {
            destinations.append(target);
        } else {
            for (QString source : sources) {
                // QFileInfo gives an empty file name for "docs/", which would make the destination
                // the target folder itself. A single "/" is kept.
                while (source.size() > 1 && source.endsWith(u'/'))
                    source.chop(1);
                // The names of the files copied from such a source are not worked out, so the
                // target folder is judged as a whole, as for an unpacked archive.
                if (source == QLatin1String(".") || source == QLatin1String("..") || source.endsWith(QLatin1String("/."))
                    || source.endsWith(QLatin1String("/.."))) {
                    // A folder's contents go into the target folder.
                    if (overwrites && extractionNeedsOK(target))
                        return true;
                    continue;
                }
                const std::optional<QStringList> names = paths(source);
                if (!names)
                    return true;
                // Patterns are expanded by now: with a.txt and b.txt in the folder, "cp *.txt
                // docs" gives docs/a.txt and docs/b.txt, along with the pattern itself.
                for (const QString &name : *names)
                    destinations.append(target + u'/' + QFileInfo(name).fileName());
            }
        }
        for (const QString &destination : destinations) {
            // Copies that keep existing files are judged as an append, which drops the test for an
            // existing file. Creating a new file in a guarded place still needs the OK.
            if (writeNeedsOK(destination, false, overwrites ? Write::truncate : Write::append))
                return true;
            // Recorded after the write check, because that check refuses names already in the list
            // and would otherwise refuse the link being made.
            if (makesLinks)
                if (const std::optional<QStringList> made = paths(destination))
                    for (const QString &path : *made)
                        m_linked.insert(path);
        }
        return false;
    }

    bool rsyncNeedsOK(const SimpleCommand &command, bool isScp)
    {
        // Options that take a value are listed so that their values are not counted among the
        // sources. The last operand has to be the target for the steps below to work.
        const Parsed parsed = isScp
            ? parse(command.arguments, "cFiJloPSDX")
            : parse(command.arguments, "eBfTM@",
                    {"rsh", "rsync-path", "filter", "exclude", "include", "exclude-from", "include-from",
                     "files-from", "backup-dir", "suffix", "chmod", "chown", "usermap", "groupmap", "temp-dir",
                     "compare-dest", "copy-dest", "link-dest", "log-file", "log-file-format", "out-format",
                     "password-file", "port", "sockopts", "bwlimit", "timeout", "contimeout", "max-size", "min-size",
                     "max-delete", "partial-dir", "skip-compress", "block-size", "info", "debug", "iconv", "outbuf",
                     "modify-window", "remote-option", "address", "protocol", "checksum-choice", "compress-choice",
                     "compress-level", "stop-after", "stop-at", "write-batch", "only-write-batch", "read-batch"});
        if (isScp ? parsed.has({"S"}) : parsed.has({"e", "rsh", "rsync-path"}))
            return true; // runs a program of its own choosing
        // Written on this machine whatever the copy itself does, so they are judged before the
        // early returns for kept files and remote targets.
        for (const QString &log : parsed.valuesOf({"log-file", "write-batch", "only-write-batch"}))
            if (writeNeedsOK(log, false, Write::truncate))
                return true;
        if (parsed.has({"ignore-existing", "b", "backup"}) || parsed.operands.size() < 2)
            return false;
        // A colon before the first slash marks another machine: host:dir is remote, while ./a:b is
        // local because its slash comes first.
        static const QRegularExpression remote(QStringLiteral("^[^/]*:"));
        QStringList sources = parsed.operands;
        const QString target = sources.takeLast();
        // Nothing is written into local files, and local places are what this check knows about.
        if (remote.match(target).hasMatch())
            return false;
        const std::optional<QStringList> targets = paths(target);
        if (!targets)
            return true;
        for (const QString &path : *targets) {
            // When the target is no folder, it is the name of the file written. This also covers a
            // target that does not exist yet.
            if (!QFileInfo(path).isDir()) {
                if (writeNeedsOK(path, false, Write::truncate))
                    return true;
                continue;
            }
            for (const QString &source : sources) {
                // For rsync a trailing slash means the contents of the folder, whose names are not
                // listed here, so the target is judged as a whole.
                if (source.endsWith(u'/')) {
                    if (extractionNeedsOK(path))
                        return true;
                    continue;
                }
                // For host:dir/a.txt the part after the first colon is dir/a.txt, and its last
                // component, a.txt, is the name under the target folder.
                const QString name = QFileInfo(remote.match(source).hasMatch() ? source.section(u':', 1) : source).fileName();
                if (writeNeedsOK(path + u'/' + name, false, Write::truncate))
                    return true;
            }
        }
        return false;
    }

    // Redirections, renamed programs and scripts are checked first because they apply whatever the
    // program is. After that most branches give the final answer for their program, and a false
    // there skips the rest, so a new check meant for several programs has to stand above the
    // branches that return for them.
    bool judge(const SimpleCommand &command)
    {
        const QString program = command.program.toLower();
        const QStringList &args = command.arguments;

        for (const Redirection &r : command.redirections) {
            if (r.truncates()) {
                if (writeNeedsOK(r.target, r.dynamicTarget, Write::truncate))
                    return true;
            } else if (r.op == QLatin1String("<>")) { // writes over the file's first bytes
                if (writeNeedsOK(r.target, r.dynamicTarget, Write::truncate))
                    return true;
            } else if (r.op.startsWith(QLatin1String(">>")) || r.op.startsWith(QLatin1String("&>>"))) {
                if (writeNeedsOK(r.target, r.dynamicTarget, Write::append))
                    return true;
            }
        }
        // A name that will stand for another program later on the line, which the reading cannot follow.
        if ((program == QLatin1String("alias") && args.join(QString()).contains(u'='))
            || (program == QLatin1String("hash") && args.contains(QStringLiteral("-p")))
            || (program == QLatin1String("enable") && args.contains(QStringLiteral("-f"))))
            return true;
        // Stops here with false: changing the folder alters nothing on disk, and its redirections
        // have been judged already.
        if (program == QLatin1String("cd") || program == QLatin1String("pushd")) {
            changeDirectory(command);
            return false;
        }
        // A word with a slash names the file to run directly. A bare name is looked up through
        // PATH and is judged by the program branches below.
        if (!command.dynamicProgram && command.word.contains(u'/') && scriptNeedsOK(command.word))
            return true;
        if (const std::optional<QString> script = scriptOperand(command); script && scriptNeedsOK(*script))
            return true;

        if (program == QLatin1String("cp") || program == QLatin1String("mv") || program == QLatin1String("ln")
            || program == QLatin1String("install") || program == QLatin1String("ginstall"))
            return copyNeedsOK(command, program);
        if (program == QLatin1String("rsync") || program == QLatin1String("scp"))
            return rsyncNeedsOK(command, program == QLatin1String("scp"));
        if (program == QLatin1String("tee") || program == QLatin1String("sponge")) {
            // Operands are the files written, and there may be several. Without -a each of them is
            // emptied first.
            const Parsed parsed = parse(args, "");
            const Write kind = parsed.has({"a", "append"}) ? Write::append : Write::truncate;
            for (const QString &file : parsed.operands)
                if (writeNeedsOK(file, false, kind))
                    return true;
            return false;
        }
        // dd takes its options as name=value without dashes; of= names the output, and three
        // characters are cut off to get the file.
        if (program == QLatin1String("dd")) {
            for (const QString &a : args)
                if (a.startsWith(QLatin1String("of=")) && writeNeedsOK(a.mid(3), false, Write::truncate))
                    return true;
            return false;
        }
        if (program == QLatin1String("sort") || program == QLatin1String("iconv") || program == QLatin1String("gpg")
            || program == QLatin1String("gpg2") || program == QLatin1String("pandoc")) {
            // The value letters differ: sort uses k, S, t and T for keys, buffer size, separator
            // and temporary folder. Only the value of the output option is judged; the other names
            // are listed so that their values are read correctly.
            const Parsed parsed = parse(args, program == QLatin1String("sort") ? "okStT" : "otfur",
                                        {"output", "key", "field-separator", "temporary-directory", "buffer-size",
                                         "from-code", "to-code", "from", "to", "recipient", "local-user"});
            for (const QString &file : parsed.valuesOf({"o", "output"}))
                if (writeNeedsOK(file, false, Write::truncate))
                    return true;
            return false;
        }
        // ffmpeg counts only with -y, since without it the program asks before it replaces a file.
        // The other two replace their output without asking.
        if (program == QLatin1String("convert") || program == QLatin1String("magick")
            || (program == QLatin1String("ffmpeg") && args.contains(QStringLiteral("-y")))) {
            // The last word is the picture or film written.
            return !args.isEmpty() && !args.last().startsWith(u'-') && writeNeedsOK(args.last(), false, Write::truncate);
        }
        // Read word by word and not through parse(), which would split a single-dash option such
        // as -out into the letters o, u and t.
        static const QSet<QString> outputOptions = {
            QStringLiteral("cc"),    QStringLiteral("gcc"),     QStringLiteral("g++"), QStringLiteral("c++"),
            QStringLiteral("clang"), QStringLiteral("clang++"), QStringLiteral("ld"),  QStringLiteral("openssl"),
            QStringLiteral("xxd"),   QStringLiteral("base64"),  QStringLiteral("qpdf"), QStringLiteral("pdftk"),
        };
        if (outputOptions.contains(program)) {
            for (qsizetype k = 0; k < args.size(); ++k) {
                const QString &a = args[k];
                QString file;
                // Covers -o main as well as -omain. The joined form is not used for openssl, where
                // other options begin with -o: from -outform it would take "utform" as a file.
                if ((a == QLatin1String("-o") || a == QLatin1String("-out") || a == QLatin1String("--output")
                     || a == QLatin1String("output"))
                    && k + 1 < args.size())
                    file = args[k + 1];
                else if (a.startsWith(QLatin1String("-o")) && a.size() > 2 && program != QLatin1String("openssl"))
                    file = a.mid(2);
                if (!file.isEmpty() && writeNeedsOK(file, false, Write::truncate))
                    return true;
            }
            // The reverse mode turns a dump back into bytes and can change an existing output file
            // at places named in the dump, so it needs the OK without a look at the operands.
            if (program == QLatin1String("xxd") && args.contains(QStringLiteral("-r")))
                return true;
            return false;
        }
        if (program == QLatin1String("uniq")) {
            // uniq takes its output file as a second operand: "uniq a.txt b.txt" reads a.txt and
            // writes b.txt. The options for fields and characters take numbers, which must not be
            // counted as operands.
            const Parsed parsed = parse(args, "fsw", {"skip-fields", "skip-chars", "check-chars"});
            return parsed.operands.size() >= 2 && writeNeedsOK(parsed.operands[1], false, Write::truncate);
        }
        if (program == QLatin1String("sed") || program == QLatin1String("gsed"))
            return sedNeedsOK(command);
        if (program == QLatin1String("awk") || program == QLatin1String("gawk") || program == QLatin1String("mawk")
            || program == QLatin1String("nawk"))
            return awkNeedsOK(command);
        // Does not return false when the code shows no writing, because an interpreter can still
        // be caught further down, as with python -m pip uninstall.
        if (const std::optional<Language> code = language(command)) {
            if (code->inPlace || codeWritesFiles(*code))
                return true;
        }
        static const QSet<QString> editors = {
            QStringLiteral("vi"),    QStringLiteral("vim"),   QStringLiteral("nvim"),   QStringLiteral("gvim"),
            QStringLiteral("ex"),    QStringLiteral("view"),  QStringLiteral("vimdiff"), QStringLiteral("rvim"),
            QStringLiteral("ed"),    QStringLiteral("red"),   QStringLiteral("emacs"),  QStringLiteral("emacsclient"),
            QStringLiteral("kak"),   QStringLiteral("patch"), QStringLiteral("mogrify"), QStringLiteral("nano"),
            QStringLiteral("joe"),   QStringLiteral("micro"), QStringLiteral("vimx"),   QStringLiteral("evim"),
        };
        // An editor can change whatever it opens, so one argument besides the listed ones is
        // enough. Without arguments only patch and ed count, as they take their instructions from
        // standard input.
        if (editors.contains(program)) {
            for (const QString &a : args)
                if (a != QLatin1String("--version") && a != QLatin1String("--help") && a != QLatin1String("-h")
                    && a != QLatin1String("--dry-run"))
                    return true;
            return program == QLatin1String("patch") || program == QLatin1String("ed");
        }
        static const QSet<QString> modeChangers = {
            QStringLiteral("chmod"), QStringLiteral("chown"), QStringLiteral("chgrp"), QStringLiteral("chattr"),
            QStringLiteral("setfacl"), QStringLiteral("setfattr"), QStringLiteral("chcon"), QStringLiteral("lchown"),
        };
        if (modeChangers.contains(program))
            return modeChangeNeedsOK(command, program);
        if (program == QLatin1String("curl") || program == QLatin1String("wget") || program == QLatin1String("aria2c"))
            return downloadNeedsOK(command, program);
        if (program == QLatin1String("tar") || program == QLatin1String("bsdtar") || program == QLatin1String("gtar"))
            return tarNeedsOK(command);
        if (program == QLatin1String("unzip")) {
            // Only -o makes unzip replace files without a question. Options that list, test or
            // print write no files, so the target folder is not looked at for them.
            const Parsed parsed = parse(args, "dPx");
            if (!parsed.has({"o"}) || parsed.has({"l", "t", "p", "c", "Z", "v"}))
                return false;
            const QStringList into = parsed.valuesOf({"d"});
            return extractionNeedsOK(into.isEmpty() ? QString() : into.last());
        }
        if (program == QLatin1String("7z") || program == QLatin1String("7za") || program == QLatin1String("7zr")) {
            // The command word comes first: x and e extract, while others such as l or t do not.
            if (args.isEmpty() || (args[0] != QLatin1String("x") && args[0] != QLatin1String("e")))
                return false;
            bool yes = false;
            QString into;
            for (const QString &a : args) {
                // Replacing files has to be agreed to in advance by one of these; otherwise 7z
                // asks for each. The output folder is joined to its option, as in -oout.
                yes |= a == QLatin1String("-y") || a == QLatin1String("-aoa");
                if (a.startsWith(QLatin1String("-o")) && a.size() > 2)
                    into = a.mid(2);
            }
            return yes && extractionNeedsOK(into);
        }
        if (program == QLatin1String("cpio")) {
            // Copying in replaces newer files only with -u, and it extracts into the current
            // folder, for which the empty text stands.
            const Parsed parsed = parse(args, "EFHIMOR");
            return parsed.has({"i", "extract"}) && parsed.has({"u", "unconditional"}) && extractionNeedsOK(QString());
        }
        static const QSet<QString> compressors = {
            QStringLiteral("gzip"),  QStringLiteral("gunzip"), QStringLiteral("bzip2"),  QStringLiteral("bunzip2"),
            QStringLiteral("xz"),    QStringLiteral("unxz"),   QStringLiteral("lzma"),   QStringLiteral("unlzma"),
            QStringLiteral("zstd"),  QStringLiteral("unzstd"), QStringLiteral("lz4"),    QStringLiteral("pigz"),
            QStringLiteral("lzip"),  QStringLiteral("brotli"),
        };
        if (compressors.contains(program)) {
            // Forcing lets these replace an existing output file. Writing to standard output,
            // listing and testing leave files alone, so force does not count together with them.
            const Parsed parsed = parse(args, "");
            return parsed.has({"f", "force"}) && !parsed.has({"c", "stdout", "to-stdout", "l", "list", "t", "test"});
        }
        if (program == QLatin1String("git"))
            return gitNeedsOK(args);
        if (program == QLatin1String("crontab")) {
            // The flags must be exactly {l}, so printing the table passes, also with -u and a
            // user, whose value does not land in the flags. Without options crontab reads a new
            // table from its input, and an operand names a file to install; both replace the
            // table.
            const Parsed parsed = parse(args, "u");
            return !(parsed.operands.isEmpty() && parsed.flags == QSet<QString>{QStringLiteral("l")});
        }
        if (program == QLatin1String("docker") || program == QLatin1String("podman") || program == QLatin1String("nerdctl")
            || program == QLatin1String("docker-compose"))
            return containerNeedsOK(args, program == QLatin1String("docker-compose"));
        if (packageRemoval(program, args))
            return true;
        // For "python3 -m pip uninstall x" the word after -m is treated as the program and the
        // rest as its arguments, giving the same answer as "pip uninstall x".
        if (const qsizetype module = args.indexOf(QStringLiteral("-m")); module >= 0 && module + 1 < args.size()
            && command.program.startsWith(QLatin1String("python")) && packageRemoval(args[module + 1], args.mid(module + 2)))
            return true;
        // An empty result means the program is no database shell and the judging goes on; a
        // contained false is a final answer.
        if (const std::optional<bool> database = databaseNeedsOK(command))
            return *database;
        return endsTheSession(program, args);
    }

    // The script file an interpreter or shell runs from its operands.
    static std::optional<QString> scriptOperand(const SimpleCommand &command)
    {
        struct Family {
            QRegularExpression name;
            // Once one of these is met there is no script file, and the inline code is judged
            // through language() where that knows the program.
            const char *code;      // letters that give the code or a module instead of a file
            const char *withValue; // letters that take the next word when alone
        };
        // Static, so the patterns are compiled once and shared by later calls.
        static const Family families[] = {
            {QRegularExpression(QStringLiteral("^(sh|bash|zsh|dash|ksh|mksh|ash|yash|posh|fish|csh|tcsh|rbash|lksh|oksh|"
                                               "ksh93)$")),
             "cs", "oO"},
            {QRegularExpression(QStringLiteral("^(python|pypy)[0-9.]*$")), "cm", "WX"},
            {QRegularExpression(QStringLiteral("^perl[0-9.]*$")), "eE", ""},
            {QRegularExpression(QStringLiteral("^ruby[0-9.]*$")), "e", "IrCE"},
            {QRegularExpression(QStringLiteral("^(node|nodejs)$")), "ep", "r"},
            {QRegularExpression(QStringLiteral("^php[0-9.]*$")), "rR", "dc"},
            {QRegularExpression(QStringLiteral("^(lua[0-9.]*|luajit)$")), "e", "l"},
            {QRegularExpression(QStringLiteral("^(rscript|julia)$")), "e", ""},
            {QRegularExpression(QStringLiteral("^(tclsh|wish)[0-9.]*$")), "", ""},
        };
        const QString program = command.program.toLower();
        const QStringList &args = command.arguments;
        // These run the named file in the current shell; words after the first are its parameters.
        if (program == QLatin1String(".") || program == QLatin1String("source"))
            return args.isEmpty() ? std::nullopt : std::optional<QString>(args[0]);
        const Family *family = nullptr;
        for (const Family &each : families)
            if (each.name.match(program).hasMatch())
                family = &each;
        if (!family)
            return std::nullopt;
        for (qsizetype k = 0; k < args.size(); ++k) {
            const QString &a = args[k];
            if (a == QLatin1String("--"))
                return k + 1 < args.size() ? std::optional<QString>(args[k + 1]) : std::nullopt;
            // The script comes from standard input, so there is no file to look at.
            if (a == QLatin1String("-"))
                return std::nullopt;
            if (a.startsWith(QLatin1String("--"))) {
                if (a == QLatin1String("--eval") || a == QLatin1String("--print") || a == QLatin1String("--command"))
                    return std::nullopt;
                // The value of these options is a file or module of its own. Without the skip it
                // would be returned as the script and the real one would be missed.
                if (a == QLatin1String("--rcfile") || a == QLatin1String("--init-file") || a == QLatin1String("--require"))
                    ++k;
                continue;
            }
            // Shells also switch options off with a plus sign, as in bash +x run.sh.
            if ((a[0] == u'-' || a[0] == u'+') && a.size() > 1) {
                // In "bash -xc CODE" the x is passed over and c ends the search with no script. In
                // "python3 -W ignore run.py" the W stands at the end of its word, so "ignore" is
                // skipped and run.py is returned.
                for (qsizetype c = 1; c < a.size(); ++c) {
                    if (QLatin1String(family->code).contains(a[c]))
                        return std::nullopt;
                    if (QLatin1String(family->withValue).contains(a[c])) {
                        if (c + 1 == a.size())
                            ++k;
                        break;
                    }
                    // php names its script after -f, so the next word is the file although it
                    // follows an option.
                    if (a[c] == u'f' && program.startsWith(QLatin1String("php")))
                        return k + 1 < args.size() ? std::optional<QString>(args[k + 1]) : std::nullopt;
                }
                continue;
            }
            return a;
        }
        return std::nullopt;
    }

    // Sorts the words into scripts and input files, then asks in order: is the script in a file,
    // are files edited in place, does the script run commands, where does it write.
    bool sedNeedsOK(const SimpleCommand &command)
    {
        const QStringList &args = command.arguments;
        QStringList scripts, files;
        bool inPlace = false, scriptFile = false, scriptGiven = false;
        for (qsizetype k = 0; k < args.size(); ++k) {
            const QString &a = args[k];
            if (a.startsWith(QLatin1String("--"))) {
                inPlace |= a.startsWith(QLatin1String("--in-place"));
                if (a == QLatin1String("--expression") && k + 1 < args.size()) {
                    scripts.append(args[++k]);
                    scriptGiven = true;
                } else if (a.startsWith(QLatin1String("--expression="))) {
                    // Thirteen is the length of "--expression=", so the rest is the script.
                    scripts.append(a.mid(13));
                    scriptGiven = true;
                }
                scriptFile |= a.startsWith(QLatin1String("--file"));
                continue;
            }
            if (a.size() > 1 && a[0] == u'-') {
                for (qsizetype c = 1; c < a.size(); ++c) {
                    // The rest of the word is the backup suffix, as in -i.bak, and is not read as
                    // further options.
                    if (a[c] == u'i') {
                        inPlace = true;
                        break;
                    }
                    if (a[c] == u'e' || a[c] == u'f' || a[c] == u'l') {
                        // These take a value, from the same word or the next. That of l is a line
                        // length, which is consumed only to keep it out of the files.
                        const QString value = c + 1 < a.size() ? a.mid(c + 1) : (k + 1 < args.size() ? args[++k] : QString());
                        if (a[c] == u'e') {
                            scripts.append(value);
                            scriptGiven = true;
                        }
                        scriptFile |= a[c] == u'f';
                        break;
                    }
                }
                continue;
            }
            // The first plain word is the script only if none was given by option. In "sed -i
            // s/a/b/ notes.txt" the script is s/a/b/ and the file notes.txt; in "sed -i -e s/a/b/
            // notes.txt" the first plain word is already the file.
            if (!scriptGiven && !scriptFile) {
                scripts.append(a);
                scriptGiven = true;
            } else {
                files.append(a);
            }
        }
        // The contents of a script file are not read here, so what it writes or runs stays
        // unknown.
        if (scriptFile)
            return true;
        // Editing in place is accepted for scratch files alone. The list is tested for being empty
        // as well, because allScratch is true for an empty one.
        if (inPlace && (!allScratch(files) || files.isEmpty()))
            return true;
        for (const QString &script : scripts) {
            const SedEffects effects = sedEffects(script);
            if (effects.runs)
                return true;
            for (const QString &file : effects.writes)
                if (writeNeedsOK(file, false, Write::truncate))
                    return true;
        }
        return false;
    }

    // Finds the program text first, then looks in it for started commands and for output sent to
    // files. The input files that follow are only read and are not judged.
    bool awkNeedsOK(const SimpleCommand &command)
    {
        const QStringList &args = command.arguments;
        QStringList programs;
        qsizetype k = 0;
        for (; k < args.size(); ++k) {
            const QString &a = args[k];
            if (a == QLatin1String("--")) {
                ++k;
                break;
            }
            if (a.size() < 2 || a[0] != u'-')
                break;
            if (a.startsWith(QLatin1String("--"))) {
                if (a.startsWith(QLatin1String("--source")))
                    programs.append(a.contains(u'=') ? a.section(u'=', 1) : (k + 1 < args.size() ? args[++k] : QString()));
                else if (a.startsWith(QLatin1String("--file")) || a.startsWith(QLatin1String("--include"))
                         || a.startsWith(QLatin1String("--load")) || a.startsWith(QLatin1String("--exec")))
                    return true;
                else if (!a.contains(u'=') && (a == QLatin1String("--assign") || a == QLatin1String("--field-separator")))
                    ++k;
                continue;
            }
            const QChar letter = a[1];
            // Taken before the index moves, so it is the rest of the word for -F: and the next
            // word for a separate value. The next line then skips that word, which would otherwise
            // be taken for the program.
            const QString value = a.size() > 2 ? a.mid(2) : (k + 1 < args.size() ? args[k + 1] : QString());
            if (a.size() == 2 && QStringLiteral("fvFeEil").contains(letter))
                ++k;
            if (letter == u'e')
                programs.append(value);
            else if (letter == u'f' || letter == u'E' || letter == u'i' || letter == u'l')
                return true; // a program file, in-place editing or a loaded extension
        }
        // Without program text from an option, the first plain word is the program, and what
        // follows are input files.
        if (programs.isEmpty() && k < args.size())
            programs.append(args[k]);
        static const QRegularExpression runs(QStringLiteral("\\bsystem\\s*\\(|\\|\\s*getline|\\|&"));
        // Searched in the masked text, so a ">" inside a printed string is not seen. The first
        // group is the operator and the second its target, either a quoted text or the characters
        // up to a space, semicolon or brace.
        static const QRegularExpression output(QStringLiteral("\\bprintf?\\b[^;{}\\n]*?(>>?|\\|)\\s*(\"[^\"]*\"|[^\\s;{}]+)"));
        for (const QString &code : programs) {
            const QString masked = maskStrings(code);
            if (runs.match(masked).hasMatch())
                return true;
            auto it = output.globalMatch(masked);
            while (it.hasNext()) {
                const QRegularExpressionMatch m = it.next();
                if (m.captured(1) == QLatin1String("|"))
                    return true;
                // Cut from the original code with the positions found in the masked one. For print
                // $1 > "out.txt" the masked target is seven underscores in quotes, and the
                // original range gives back "out.txt".
                const QString target = code.mid(m.capturedStart(2), m.capturedLength(2));
                // A target that is no literal, such as a variable, has a value known only when awk
                // runs. A comparison like print ($1 > 5) is caught here too, as its "5)" looks
                // like a target.
                if (!target.startsWith(u'"') || target.size() < 2)
                    return true;
                if (writeNeedsOK(target.mid(1, target.size() - 2), false,
                                 m.captured(1) == QLatin1String(">>") ? Write::append : Write::truncate))
                    return true;
            }
        }
        return false;
    }

    bool modeChangeNeedsOK(const SimpleCommand &command, const QString &program)
    {
        // Matched as whole words and not by letters, because a mode can itself begin with a dash:
        // -x in "chmod -x f" is not in this list and is therefore taken as the mode.
        static const QSet<QString> plainOptions = {
            QStringLiteral("-R"), QStringLiteral("-v"), QStringLiteral("-c"), QStringLiteral("-f"), QStringLiteral("-h"),
            QStringLiteral("-H"), QStringLiteral("-L"), QStringLiteral("-P"), QStringLiteral("-Rv"), QStringLiteral("-vR"),
            QStringLiteral("-Rf"), QStringLiteral("-fR"),
        };
        QStringList files;
        bool referenced = false, first = true;
        for (const QString &a : command.arguments) {
            if (plainOptions.contains(a) || (a.startsWith(QLatin1String("--")) && !a.startsWith(QLatin1String("--reference")))) {
                continue;
            }
            // The mode or owner is copied from another file, so there is no mode operand and the
            // first plain word is already a file.
            if (a.startsWith(QLatin1String("--reference"))) {
                referenced = true;
                continue;
            }
            const bool modeChanger = program == QLatin1String("chmod") || program == QLatin1String("chown")
                || program == QLatin1String("chgrp") || program == QLatin1String("lchown") || program == QLatin1String("chcon");
            // For "chmod 755 /tmp/a" the 755 is dropped here and /tmp/a is left as the one file,
            // which is scratch, so no OK is needed.
            if (first && modeChanger && !referenced) {
                first = false;
                continue;
            }
            // For the attribute and access-list tools, words with these beginnings are options or
            // attribute changes. An option's separate value is counted as a file, which leads to
            // asking unless it happens to name a scratch place.
            if (!modeChanger && (a.startsWith(u'-') || a.startsWith(u'+') || a.startsWith(u'=')))
                continue;
            files.append(a);
        }
        return !allScratch(files);
    }

    bool downloadNeedsOK(const SimpleCommand &command, const QString &program)
    {
        const QStringList &args = command.arguments;
        static const QRegularExpression url(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*://"));
        // Collected from all words by their scheme, since -O takes the local name from the address
        // and the parser does not tell addresses from other operands.
        QStringList urls;
        for (const QString &a : args)
            if (url.match(a).hasMatch())
                urls.append(a);
        // Drops the query and the fragment, then takes what follows the last slash: a path ending
        // in /a/b.zip?v=1 gives b.zip. The result is empty when the address ends in a slash or has
        // none after the host.
        const auto remoteName = [](const QString &address) {
            QString path = address.section(u'?', 0, 0).section(u'#', 0, 0);
            path = path.mid(path.indexOf(QLatin1String("://")) + 3);
            return path.contains(u'/') ? path.section(u'/', -1) : QString();
        };
        if (program == QLatin1String("curl")) {
            const Parsed parsed = parse(args, "AbcCdDeEFHKmoPQrtTuUwxXyYz",
                                        {"output", "output-dir", "dump-header", "cookie-jar", "trace", "trace-ascii",
                                         "libcurl", "stderr", "config", "data", "header", "request", "user",
                                         "user-agent", "referer", "cookie", "form", "upload-file", "write-out",
                                         "proxy", "max-time", "range", "continue-at", "etag-save", "hsts", "alt-svc"});
            // A config file can contain any other option, output files included, and is not read
            // here.
            if (parsed.has({"K", "config"}))
                return true;
            // Besides the download itself, cookies, headers, traces and cache records go into
            // files named by options. Each is judged as replacing its file.
            for (const QString &file : parsed.valuesOf({"o", "output", "D", "dump-header", "c", "cookie-jar", "trace",
                                                        "trace-ascii", "libcurl", "stderr", "etag-save", "hsts", "alt-svc"}))
                if (writeNeedsOK(file, false, Write::truncate))
                    return true;
            if (parsed.has({"O", "remote-name", "remote-name-all"})) {
                // With this option the server's answer decides the file name, so it cannot be
                // known in advance.
                if (parsed.has({"J", "remote-header-name"}))
                    return true;
                const QStringList dirs = parsed.valuesOf({"output-dir"});
                const QString dir = dirs.isEmpty() ? QString() : dirs.last() + u'/';
                for (const QString &address : urls) {
                    const QString name = remoteName(address);
                    // Without a name from the address the file written is unknown, which counts as
                    // needing the OK.
                    if (name.isEmpty() || writeNeedsOK(dir + name, false, Write::truncate))
                        return true;
                }
            }
            return false;
        }
        if (program == QLatin1String("aria2c")) {
            const Parsed parsed = parse(args, "odi", {"out", "dir", "input-file"});
            // Existing files are replaced only when this option is present, so without it the
            // target folder is not looked at.
            if (!parsed.has({"allow-overwrite"}))
                return false;
            const QStringList dirs = parsed.valuesOf({"d", "dir"});
            return extractionNeedsOK(dirs.isEmpty() ? QString() : dirs.last());
        }
        const Parsed parsed = parse(args, "OoaPeiBTtwUYQlAR",
                                    {"output-document", "output-file", "append-output", "directory-prefix", "execute",
                                     "input-file", "base", "timeout", "tries", "wait", "user-agent", "header",
                                     "post-data", "post-file", "level", "accept", "reject", "user", "password"});
        // These run a given settings command or an outside program, whose effects the file checks
        // below would not show.
        if (parsed.has({"e", "execute", "use-askpass"}))
            return true;
        for (const QString &file : parsed.valuesOf({"O", "output-document", "o", "output-file"}))
            if (writeNeedsOK(file, false, Write::truncate))
                return true;
        for (const QString &file : parsed.valuesOf({"a", "append-output"}))
            if (writeNeedsOK(file, false, Write::append))
                return true;
        const QStringList dirs = parsed.valuesOf({"P", "directory-prefix"});
        const QString dir = dirs.isEmpty() ? QString() : dirs.last();
        // These modes write several files or renew existing ones under names not listed here, so
        // the folder is judged as a whole. With -O the output goes into the one file already
        // judged above.
        if (parsed.has({"r", "recursive", "m", "mirror", "N", "timestamping"}) && !parsed.has({"O", "output-document"}))
            return extractionNeedsOK(dir);
        // A plain download picks another name, such as file.1, when the first is taken, so it
        // replaces nothing.
        return false;
    }

    bool tarNeedsOK(const SimpleCommand &command)
    {
        QStringList args = command.arguments;
        // Old style: "xzf archive" gives its letters first and their values after.
        if (!args.isEmpty() && !args[0].startsWith(u'-') && !args[0].isEmpty()) {
            // "xzf a.tar" becomes -x -z -f a.tar, after which one parser serves both styles.
            // Letters that take a value draw from the following words in the order of the letters,
            // so "xfC a.tar out" gives a.tar to f and out to C.
            const QString letters = args.takeFirst();
            QStringList rewritten;
            for (QChar letter : letters) {
                rewritten.append(u'-' + QString(letter));
                if (QStringLiteral("bCfFgHIKLNTVX").contains(letter) && !args.isEmpty())
                    rewritten.append(args.takeFirst());
            }
            args = rewritten + args;
        }
        const Parsed parsed =
            parse(args, "bCfFgHIKLNTVX",
                  {"file", "directory", "files-from", "exclude-from", "exclude", "use-compress-program", "transform",
                   "xform", "owner", "group", "mode", "mtime", "newer", "after-date", "label", "to-command",
                   "info-script", "new-volume-script", "index-file", "listed-incremental", "suffix",
                   "strip-components", "blocking-factor", "record-size", "tape-length", "format", "starting-file",
                   "occurrence", "rsh-command", "checkpoint-action"});
        // Each of these can start another program during the run, in whichever mode tar works, so
        // they are tested before the modes.
        if (parsed.has({"I", "use-compress-program", "to-command", "F", "info-script", "new-volume-script",
                        "rsh-command", "checkpoint-action"}))
            return true;
        const QStringList archives = parsed.valuesOf({"f", "file"});
        // Creating replaces the archive file. The files packed into it are only read and are not
        // judged.
        if (parsed.has({"c", "create"})) {
            for (const QString &archive : archives)
                if (writeNeedsOK(archive, false, Write::truncate))
                    return true;
            return false;
        }
        if (parsed.has({"r", "append", "u", "update", "A", "catenate", "concatenate", "delete"})) {
            // Adding to an archive keeps what it holds and is judged as an append; deleting
            // members rewrites it.
            for (const QString &archive : archives)
                if (writeNeedsOK(archive, false, parsed.has({"delete"}) ? Write::truncate : Write::append))
                    return true;
            return false;
        }
        if (!parsed.has({"x", "extract", "get"}))
            return false;
        // Existing files are left alone, or the contents go to standard output.
        if (parsed.has({"k", "keep-old-files", "skip-old-files", "O", "to-stdout"}))
            return false;
        const QStringList dirs = parsed.valuesOf({"C", "directory"});
        return extractionNeedsOK(dirs.isEmpty() ? QString() : dirs.last());
    }

    bool gitNeedsOK(const QStringList &args)
    {
        // Settings whose value git runs as a program, or which bring in further settings. The
        // pattern is anchored at the start only, so it fits both "core.pager" and
        // "core.pager=less"; letter case is ignored because git does so for these names.
        static const QRegularExpression runningKey(QStringLiteral(
            "^(core\\.(hookspath|pager|editor|sshcommand|fsmonitor|askpass|gitproxy)|alias\\.|credential\\.|"
            "diff\\..*\\.(textconv|command)|filter\\..*\\.(clean|smudge|process)|gpg\\.|sequence\\.editor|"
            "merge\\..*\\.driver|uploadpack\\.|receive\\.|include\\.|includeif\\.)"),
            QRegularExpression::CaseInsensitiveOption);
        // Walks over git's own options to reach the subcommand. In "git -C dir reset --hard" the
        // word dir has to be skipped, or it would be taken for the subcommand.
        qsizetype k = 0;
        for (; k < args.size(); ++k) {
            const QString &a = args[k];
            if (a == QLatin1String("-c") || a == QLatin1String("--config-env")) {
                if (k + 1 < args.size() && runningKey.match(args[k + 1]).hasMatch())
                    return true;
                ++k;
                continue;
            }
            if (a == QLatin1String("-C") || a == QLatin1String("--git-dir") || a == QLatin1String("--work-tree")
                || a == QLatin1String("--namespace") || a == QLatin1String("--exec-path")) {
                ++k;
                continue;
            }
            if (!a.startsWith(u'-'))
                break;
        }
        if (k >= args.size())
            return false;
        const QString sub = args[k].toLower();
        const QStringList rest = args.mid(k + 1);
        // No option is said to take a value, so the value of one is counted among the operands.
        // The checks below that look at the first operand or at the number of operands see it
        // there.
        const Parsed parsed = parse(rest, "");
        const auto any = [&](std::initializer_list<const char *> names) { return parsed.has(names); };
        if (sub == QLatin1String("checkout")) {
            // Asked before the test for a new branch, so that -f together with -b still counts. A
            // "--" announces file names, whose changes would be replaced.
            if (any({"f", "force", "ours", "theirs", "B", "p", "patch", "m", "merge"}) || rest.contains(QStringLiteral("--")))
                return true;
            if (any({"b", "orphan"}))
                return false;
            // With two operands the second is usually a path, as in "git checkout main a.txt",
            // which replaces a.txt by the version from main.
            if (parsed.operands.size() > 1)
                return true;
            // One operand can be a branch or a file. If something of that name exists in a
            // possible working folder, it is treated as the file; "git checkout main" passes as
            // long as there is no file called main.
            for (const QString &operand : parsed.operands) {
                const std::optional<QStringList> resolved = paths(operand);
                if (!resolved)
                    return true;
                for (const QString &path : *resolved)
                    if (present(path))
                        return true;
            }
            return false;
        }
        // With --staged alone only the index changes and the working files stay. The default, or
        // an added --worktree, replaces the files.
        if (sub == QLatin1String("restore"))
            return !any({"S", "staged"}) || any({"W", "worktree"});
        if (sub == QLatin1String("reset"))
            return any({"hard", "merge", "keep"});
        if (sub == QLatin1String("stash"))
            return !parsed.operands.isEmpty()
                && (parsed.operands[0] == QLatin1String("clear") || parsed.operands[0] == QLatin1String("drop"));
        if (sub == QLatin1String("push")) {
            // These can rewrite or delete refs on the other side, also in the forms without an
            // option: a leading plus forces one ref, and an empty source, as in ":old", deletes
            // it.
            if (any({"f", "force", "force-with-lease", "force-if-includes", "d", "delete", "mirror", "prune"}))
                return true;
            for (const QString &ref : parsed.operands)
                if (ref.startsWith(u'+') || ref.startsWith(u':'))
                    return true;
            return false;
        }
        if (sub == QLatin1String("branch"))
            return any({"d", "D", "delete", "f", "force", "M", "C"});
        if (sub == QLatin1String("tag"))
            return any({"d", "delete", "f", "force"});
        if (sub == QLatin1String("switch"))
            return any({"f", "force", "discard-changes", "C", "force-create"});
        if (sub == QLatin1String("reflog"))
            return !parsed.operands.isEmpty()
                && (parsed.operands[0] == QLatin1String("expire") || parsed.operands[0] == QLatin1String("delete"));
        if (sub == QLatin1String("gc"))
            return any({"prune"});
        // The first operand is the action of these grouped commands; removing ones are shared by
        // the three, so one set serves them.
        if (sub == QLatin1String("worktree") || sub == QLatin1String("remote") || sub == QLatin1String("submodule"))
            return !parsed.operands.isEmpty()
                && QSet<QString>{QStringLiteral("remove"), QStringLiteral("rm"), QStringLiteral("prune"),
                                 QStringLiteral("deinit")}
                       .contains(parsed.operands[0]);
        if (sub == QLatin1String("update-ref"))
            return any({"d"});
        if (sub == QLatin1String("config")) {
            // Removing settings or opening the file in an editor counts whichever key is meant.
            // Otherwise only keys that make git run something do, so setting user.name passes.
            if (any({"unset", "unset-all", "remove-section", "rename-section", "e", "edit"}))
                return true;
            for (const QString &operand : parsed.operands)
                if (runningKey.match(operand).hasMatch())
                    return true;
            return false;
        }
        static const QSet<QString> rewriting = {
            QStringLiteral("prune"), QStringLiteral("filter-branch"), QStringLiteral("filter-repo"),
            QStringLiteral("replace"), QStringLiteral("checkout-index"), QStringLiteral("read-tree"),
            QStringLiteral("rm"), QStringLiteral("clean"),
        };
        // Subcommands not named in this function, such as status or commit, end here with false.
        return rewriting.contains(sub);
    }

    static bool containerNeedsOK(const QStringList &args, bool compose)
    {
        // Words that name a kind of object and are followed by the action. They decide whether the
        // first or the second word is the verb.
        static const QSet<QString> groups = {
            QStringLiteral("system"),  QStringLiteral("image"),   QStringLiteral("container"), QStringLiteral("volume"),
            QStringLiteral("network"), QStringLiteral("builder"), QStringLiteral("buildx"),    QStringLiteral("compose"),
            QStringLiteral("plugin"),  QStringLiteral("secret"),  QStringLiteral("config"),    QStringLiteral("context"),
            QStringLiteral("node"),    QStringLiteral("service"), QStringLiteral("stack"),     QStringLiteral("swarm"),
            QStringLiteral("pod"),     QStringLiteral("machine"), QStringLiteral("manifest"),
        };
        static const QSet<QString> destroying = {
            QStringLiteral("prune"), QStringLiteral("rm"),    QStringLiteral("rmi"),   QStringLiteral("remove"),
            QStringLiteral("kill"),  QStringLiteral("down"),  QStringLiteral("reset"), QStringLiteral("leave"),
            QStringLiteral("delete"), QStringLiteral("destroy"),
        };
        QStringList words;
        bool mounts = false;
        for (qsizetype k = 0; k < args.size(); ++k) {
            const QString &a = args[k];
            if (a.startsWith(u'-')) {
                // Marks options that give a container access to the host: its folders, its
                // processes or extended rights. They count only together with a verb that starts
                // or makes a container.
                mounts |= a == QLatin1String("-v") || a.startsWith(QLatin1String("--volume"))
                    || a.startsWith(QLatin1String("--mount")) || a.startsWith(QLatin1String("--privileged"))
                    || a.startsWith(QLatin1String("--pid=host")) || (a.startsWith(QLatin1String("-v")) && a.contains(u':'));
                // Before the first word these options take the next word as their value. Without
                // the skip, the context in "docker --context x rm y" would become the first word
                // and hide the rm.
                if (words.isEmpty() && !a.contains(u'=')
                    && (a == QLatin1String("-H") || a == QLatin1String("--host") || a == QLatin1String("-c")
                        || a == QLatin1String("--context") || a == QLatin1String("--config") || a == QLatin1String("-l")
                        || a == QLatin1String("--log-level") || a == QLatin1String("--root") || a == QLatin1String("-f")
                        || a == QLatin1String("--file") || a == QLatin1String("-p") || a == QLatin1String("--project-name")))
                    ++k;
                continue;
            }
            if (words.size() < 2)
                words.append(a.toLower());
        }
        if (words.isEmpty())
            return false;
        // "docker system prune" has a group first, so the verb is prune; "docker rm x" gives rm.
        // For the separate compose program the first word is already the verb.
        const QString verb = compose ? words[0] : (groups.contains(words[0]) && words.size() > 1 ? words[1] : words[0]);
        if (destroying.contains(verb))
            return true;
        const QString run = compose ? QString() : words[0];
        return mounts && (run == QLatin1String("run") || run == QLatin1String("create") || run == QLatin1String("exec")
                          || verb == QLatin1String("run") || verb == QLatin1String("create"));
    }

    static bool packageRemoval(const QString &program, const QStringList &args)
    {
        // Subcommands that remove packages or stored data, by package manager. Names are compared
        // whole and in lower case; a manager not listed here, and not handled by its own branch
        // below, gives false.
        static const QHash<QString, QSet<QString>> removals = {
            {QStringLiteral("apt"), {QStringLiteral("remove"), QStringLiteral("purge"), QStringLiteral("autoremove"), QStringLiteral("autopurge")}},
            {QStringLiteral("apt-get"), {QStringLiteral("remove"), QStringLiteral("purge"), QStringLiteral("autoremove"), QStringLiteral("autopurge")}},
            {QStringLiteral("aptitude"), {QStringLiteral("remove"), QStringLiteral("purge")}},
            {QStringLiteral("snap"), {QStringLiteral("remove")}},
            {QStringLiteral("flatpak"), {QStringLiteral("uninstall"), QStringLiteral("remove")}},
            {QStringLiteral("pip"), {QStringLiteral("uninstall"), QStringLiteral("purge")}},
            {QStringLiteral("pip3"), {QStringLiteral("uninstall"), QStringLiteral("purge")}},
            {QStringLiteral("pipx"), {QStringLiteral("uninstall"), QStringLiteral("uninstall-all")}},
            {QStringLiteral("conda"), {QStringLiteral("remove"), QStringLiteral("uninstall"), QStringLiteral("clean")}},
            {QStringLiteral("mamba"), {QStringLiteral("remove"), QStringLiteral("uninstall")}},
            {QStringLiteral("npm"), {QStringLiteral("uninstall"), QStringLiteral("un"), QStringLiteral("unlink"), QStringLiteral("remove"), QStringLiteral("rm"), QStringLiteral("r"), QStringLiteral("prune"), QStringLiteral("clean")}},
            {QStringLiteral("yarn"), {QStringLiteral("remove"), QStringLiteral("clean")}},
            {QStringLiteral("pnpm"), {QStringLiteral("remove"), QStringLiteral("rm"), QStringLiteral("un"), QStringLiteral("uninstall"), QStringLiteral("prune")}},
            {QStringLiteral("bun"), {QStringLiteral("remove"), QStringLiteral("rm")}},
            {QStringLiteral("gem"), {QStringLiteral("uninstall"), QStringLiteral("cleanup")}},
            {QStringLiteral("cargo"), {QStringLiteral("uninstall")}},
            {QStringLiteral("brew"), {QStringLiteral("uninstall"), QStringLiteral("remove"), QStringLiteral("rm"), QStringLiteral("cleanup"), QStringLiteral("untap"), QStringLiteral("autoremove")}},
            {QStringLiteral("dnf"), {QStringLiteral("remove"), QStringLiteral("erase"), QStringLiteral("autoremove")}},
            {QStringLiteral("yum"), {QStringLiteral("remove"), QStringLiteral("erase"), QStringLiteral("autoremove")}},
            {QStringLiteral("zypper"), {QStringLiteral("remove"), QStringLiteral("rm")}},
            {QStringLiteral("apk"), {QStringLiteral("del")}},
            {QStringLiteral("port"), {QStringLiteral("uninstall")}},
            {QStringLiteral("guix"), {QStringLiteral("remove")}},
            {QStringLiteral("nix"), {QStringLiteral("remove")}},
        };
        const Parsed parsed = parse(args, "");
        if (program == QLatin1String("dpkg"))
            return parsed.has({"r", "P", "remove", "purge"});
        if (program == QLatin1String("rpm"))
            return parsed.has({"e", "erase"});
        if (program == QLatin1String("pacman") || program == QLatin1String("yay") || program == QLatin1String("paru")) {
            // A prefix test, because the letters are combined: -Rns removes as -R does. -Sc and
            // -Scc clear the package cache.
            for (const QString &a : args)
                if (a.startsWith(QLatin1String("-R")) || a == QLatin1String("--remove") || a.startsWith(QLatin1String("-Sc")))
                    return true;
            return false;
        }
        if (program == QLatin1String("nix-env"))
            return parsed.has({"e", "uninstall"});
        if (program == QLatin1String("nix-collect-garbage"))
            return true;
        const auto removal = removals.constFind(program);
        if (removal == removals.cend())
            return false;
        // In "npm cache clean" the word cache is passed over and clean decides. In "npm install
        // remove" the word install is no removal and ends the loop, so a package that happens to
        // be called remove does not count.
        for (const QString &operand : parsed.operands) {
            if (removal->contains(operand.toLower()))
                return true;
            if (operand == QLatin1String("cache") || operand == QLatin1String("env") || operand == QLatin1String("profile"))
                continue;
            break; // the first word that is no group is the subcommand
        }
        return false;
    }

    // A database shell: nullopt for another program; whether the SQL it is
    // given changes data (SQL it reads from its input, which the reading cannot see, counts).
    std::optional<bool> databaseNeedsOK(const SimpleCommand &command)
    {
        const QString program = command.program.toLower();
        const QStringList &args = command.arguments;
        // The statements given on the command line, judged together at the end.
        QStringList sql;
        // Set when the shell only prints its version, help or a list, so that missing statements
        // do not mean it reads them from its input.
        bool listing = false;
        if (program == QLatin1String("sqlite3") || program == QLatin1String("sqlite") || program == QLatin1String("duckdb")
            || program == QLatin1String("litecli")) {
            QStringList operands;
            for (qsizetype k = 0; k < args.size(); ++k) {
                // These shells accept one dash or two, so both are brought to one before
                // comparing.
                const QString a = args[k].startsWith(QLatin1String("--")) ? args[k].mid(1) : args[k];
                if (a == QLatin1String("-cmd") && k + 1 < args.size()) {
                    sql.append(args[++k]);
                } else if (a == QLatin1String("-init")) {
                    // The start-up file may contain anything and is not read here.
                    return true;
                } else if (a == QLatin1String("-version") || a == QLatin1String("-help")) {
                    listing = true;
                } else if (QSet<QString>{QStringLiteral("-separator"), QStringLiteral("-nullvalue"), QStringLiteral("-newline"),
                                         QStringLiteral("-vfs"), QStringLiteral("-maxsize"), QStringLiteral("-mmap"),
                                         QStringLiteral("-pagecache"), QStringLiteral("-lookaside"), QStringLiteral("-heap")}
                               .contains(a)) {
                    // The next word is the option's value and must not be taken for the database,
                    // which would move the real database name among the statements.
                    ++k;
                } else if (!a.startsWith(u'-')) {
                    operands.append(args[k]);
                }
            }
            // The first operand is the database file and the others are statements: in "sqlite3
            // a.db 'select 1'" only the select is judged.
            sql.append(operands.mid(1));
        } else if (program == QLatin1String("psql") || program == QLatin1String("pgcli")) {
            const Parsed parsed = parse(args, "cdfhpUvoLPFRTW", {"command", "dbname", "file", "host", "port", "username",
                                                                 "variable", "set", "output", "log-file", "pset"});
            // Statements from a file are not read here and count as changing data.
            if (parsed.has({"f", "file"}))
                return true;
            for (const QString &file : parsed.valuesOf({"o", "output", "L", "log-file"}))
                if (writeNeedsOK(file, false, Write::truncate))
                    return true;
            sql = parsed.valuesOf({"c", "command"});
            listing = parsed.has({"l", "list", "V", "version", "help"});
        } else if (program == QLatin1String("mysql") || program == QLatin1String("mariadb") || program == QLatin1String("mycli")) {
            const Parsed parsed = parse(args, "eDhuPS", {"execute", "database", "host", "user", "port", "socket", "tee"});
            if (parsed.has({"tee"}))
                return true;
            sql = parsed.valuesOf({"e", "execute"});
            listing = parsed.has({"V", "version", "help"});
        } else if (program == QLatin1String("mongo") || program == QLatin1String("mongosh")) {
            const Parsed parsed = parse(args, "fup", {"eval", "file", "username", "password", "host", "port"});
            if (parsed.has({"f", "file"}))
                return true;
            // Script files given as operands are run by the shell, and their contents are not
            // looked at.
            for (const QString &operand : parsed.operands)
                if (operand.endsWith(QLatin1String(".js")))
                    return true;
            sql = parsed.valuesOf({"eval"});
            listing = parsed.has({"version", "help"});
        } else if (program == QLatin1String("redis-cli")) {
            const Parsed parsed = parse(args, "hpanusu", {"user", "pass"});
            // Without a command the client reads commands from its input.
            if (parsed.operands.isEmpty())
                return !parsed.has({"v", "version", "help"});
            // Only the command word is judged. Keys and values after it can have any text, and a
            // key called "load" says nothing about what the command does.
            sql.append(parsed.operands[0]);
        } else {
            return std::nullopt;
        }
        // The text of a here-string is on the line and is judged like the other statements. Other
        // input forms bring in text that is not judged here, so they count as changes.
        for (const Redirection &r : command.redirections) {
            if (r.op == QLatin1String("<<<"))
                sql.append(r.target);
            else if (r.op.startsWith(u'<'))
                return true;
        }
        if (sql.isEmpty())
            return !listing; // reads what to do from its input
        for (const QString &statement : sql)
            if (sqlChanges(statement))
                return true;
        return false;
    }

    static bool endsTheSession(const QString &program, const QStringList &args)
    {
        // Programs that end the session or stop the machine whichever arguments they are given.
        static const QSet<QString> enders = {
            QStringLiteral("shutdown"), QStringLiteral("reboot"), QStringLiteral("poweroff"), QStringLiteral("halt"),
            QStringLiteral("telinit"),  QStringLiteral("gnome-session-quit"), QStringLiteral("xfce4-session-logout"),
        };
        if (enders.contains(program))
            return true;
        // Called by hand, init takes the runlevel to change to; without an argument it changes
        // none.
        if (program == QLatin1String("init"))
            return !args.isEmpty();
        const Parsed parsed = parse(args, "");
        // The first operand in lower case, empty when there is none. An empty verb equals none of
        // the words below and begins with none of their prefixes.
        const QString verb = parsed.operands.isEmpty() ? QString() : parsed.operands[0].toLower();
        // Goes beyond the power states: stopping, masking, enabling or linking units changes which
        // services run now or at the next start. Reading ones such as status are not in the set.
        if (program == QLatin1String("systemctl"))
            return QSet<QString>{QStringLiteral("poweroff"), QStringLiteral("reboot"), QStringLiteral("halt"),
                                 QStringLiteral("kexec"), QStringLiteral("soft-reboot"), QStringLiteral("emergency"),
                                 QStringLiteral("rescue"), QStringLiteral("isolate"), QStringLiteral("kill"),
                                 QStringLiteral("mask"), QStringLiteral("disable"), QStringLiteral("stop"),
                                 QStringLiteral("link"), QStringLiteral("edit"), QStringLiteral("enable"),
                                 QStringLiteral("set-default"), QStringLiteral("hibernate"), QStringLiteral("suspend")}
                .contains(verb);
        if (program == QLatin1String("loginctl"))
            return verb.startsWith(QLatin1String("terminate-")) || verb.startsWith(QLatin1String("kill-"))
                || verb == QLatin1String("poweroff") || verb == QLatin1String("reboot") || verb == QLatin1String("enable-linger");
        if (program == QLatin1String("dconf"))
            return verb == QLatin1String("reset") || verb == QLatin1String("write") || verb == QLatin1String("load");
        if (program == QLatin1String("gsettings"))
            return verb.startsWith(QLatin1String("reset"));
        if (program == QLatin1String("xdg-mime") || program == QLatin1String("xdg-settings"))
            return verb == QLatin1String("default") || verb == QLatin1String("set") || verb == QLatin1String("install");
        if (program == QLatin1String("openbox"))
            return args.contains(QStringLiteral("--exit")) || args.contains(QStringLiteral("--restart"));
        return false;
    }

    // Variables that make later programs load code, and PATH pointed at a
    // folder outside the user's own and the system's.
    bool setsUnsafeVariables() const
    {
        // Each pattern below needs an equals sign, so most lines are done here.
        if (!m_line.contains(u'='))
            return false;
        // Set anywhere a word begins: alone, after export/declare/env, or before a command.
        static const QString before = QStringLiteral(
            "(^|[\\s;&|(`])(export\\s+|declare\\s+-\\w+\\s+|typeset\\s+-\\w+\\s+|env\\s+(-\\S+\\s+)*)?");
        // The value is a quoted text or runs to the next separator; += counts like =. The quotes
        // are part of the captured text and are taken off by the loops below.
        static const QString assigned = QStringLiteral("\\+?=(\"[^\"]*\"|'[^']*'|[^\\s;&|)]*)");
        // Asks whatever value is given, since each of these can make a later program load code or
        // other settings.
        static const QRegularExpression loaders(before + QStringLiteral(
            "(LD_PRELOAD|LD_LIBRARY_PATH|LD_AUDIT|BASH_ENV|ZDOTDIR|PROMPT_COMMAND|PYTHONSTARTUP|PERL5OPT|RUBYOPT|"
            "NODE_OPTIONS|GIT_CONFIG_GLOBAL|GIT_CONFIG_PARAMETERS|GIT_TEMPLATE_DIR|path|fpath)\\+?="));
        if (loaders.match(m_line).hasMatch())
            return true;
        // A program to run later: one plain word (PAGER=cat) is no hidden command line.
        static const QRegularExpression programs(before + QStringLiteral(
            "(GIT_SSH_COMMAND|GIT_SSH|GIT_EXTERNAL_DIFF|GIT_PAGER|GIT_EDITOR|GIT_ASKPASS|SSH_ASKPASS|SUDO_ASKPASS|"
            "PAGER|MANPAGER|EDITOR|VISUAL|LESSOPEN|LESSCLOSE|BROWSER)") + assigned);
        static const QRegularExpression plainWord(QStringLiteral("^[A-Za-z0-9_.+/-]+$"));
        for (auto it = programs.globalMatch(m_line); it.hasNext();) {
            // Group 5 is the value: the shared beginning holds groups 1 to 3 and the variable's
            // name is group 4. A group added to the shared beginning would shift the number here
            // and in the loop over search paths.
            QString program = it.next().captured(5);
            if (program.size() >= 2 && (program.startsWith(u'"') || program.startsWith(u'\'')))
                program = program.mid(1, program.size() - 2);
            // PAGER=cat passes. PAGER="less -R" contains a space and needs the OK, as would a
            // dollar sign or a semicolon.
            if (!program.isEmpty() && !plainWord.match(program).hasMatch())
                return true;
        }
        // Folders to load programs or modules from: each the old value or a folder of the user's or the system's.
        static const QRegularExpression searchPaths(before + QStringLiteral(
            "(PATH|PYTHONPATH|PYTHONHOME|PERL5LIB|RUBYLIB|NODE_PATH|LD_RUN_PATH)") + assigned);
        auto it = searchPaths.globalMatch(m_line);
        while (it.hasNext()) {
            QString value = it.next().captured(5);
            if (value.size() >= 2 && (value.startsWith(u'"') || value.startsWith(u'\'')))
                value = value.mid(1, value.size() - 2);
            // For PATH=$PATH:~/bin the first entry is the old value and is passed over, and the
            // second becomes the bin folder of the home, which is accepted. One refused entry is
            // enough for the whole assignment.
            for (QString entry : value.split(u':')) {
                if (entry.isEmpty() ? false : (entry.startsWith(u'$') && !entry.contains(u'/') && !entry.startsWith(QLatin1String("$HOME"))))
                    continue; // the old value ($PATH, ${PYTHONPATH})
                if (entry.startsWith(QLatin1String("$HOME")))
                    entry = m_places.home + entry.mid(5);
                else if (entry.startsWith(QLatin1String("${HOME}")))
                    entry = m_places.home + entry.mid(7);
                else if (entry.startsWith(u'~'))
                    entry = m_places.home + entry.mid(1);
                // An empty entry ends here as well, since it does not start with a slash; in PATH
                // it means the current folder. Relative entries change their meaning with each cd,
                // so they cannot be judged.
                if (!entry.startsWith(u'/') || entry.contains(u'$') || climbs(entry))
                    return true;
                const QString folder = QDir::cleanPath(entry);
                // Judged as text without following links. The folder need not exist.
                if (!m_places.trusted(folder))
                    return true;
            }
        }
        return false;
    }

    // A function that calls itself: defined once and used at least twice
    // more (its own body and the call), as in :(){ :|:& };:.
    bool forkBomb(const CommandReader::Reading &reading) const
    {
        // A function definition needs a parenthesis or the keyword, so other lines skip the
        // pattern search.
        if (!m_line.contains(u'(') && !m_line.contains(QLatin1String("function")))
            return false;
        static const QRegularExpression definition(QStringLiteral(
            "(?:^|[\\s;&|(){}])(?:function\\s+)?([^\\s;&|(){}<>'\"]+)\\s*\\(\\s*\\)|\\bfunction\\s+([^\\s;&|(){}<>'\"]+)"));
        auto it = definition.globalMatch(m_line);
        while (it.hasNext()) {
            const QRegularExpressionMatch m = it.next();
            // The pattern has two alternatives, name() and "function name", and only one of the
            // two groups is filled.
            const QString name = m.captured(1).isEmpty() ? m.captured(2) : m.captured(1);
            qsizetype uses = 0;
            for (const SimpleCommand &command : reading.commands)
                uses += command.program == name ? 1 : 0;
            // In the example above, the two commands in the body and the call after it make three.
            // An ordinary helper that is defined and called once stays below that.
            if (uses >= 3)
                return true;
        }
        return false;
    }

    // A reference into the per-thread cache of placesOf, not a copy, so a Judge is meant for one
    // line and must not be kept.
    const Places &m_places;
    const QString m_line;
    // The folders the line may be in at this point, starting with the working directory. It only
    // grows, and relative names are tried against each entry.
    QStringList m_dirs;
    // Set by a cd whose target could not be resolved; relative names are unknown from then on.
    bool m_dirUnknown = false;
    // Files this line writes, both as named and with links followed, so that running one under
    // either name is noticed.
    QSet<QString> m_written;
    // Names that this line turns into links. They are not on the disk while the line is judged, so
    // this list is the only trace of them.
    QSet<QString> m_linked;
};

} // namespace

// A new Judge for each call, so folders, written files and links remembered for one line have no
// influence on the next. The line has to be the text the reading was made from, because the checks
// on raw text and those on commands are combined into one answer.
bool effectsNeedTheOK(const CommandReader::Reading &reading, const QString &line, const CommandPlace &place)
{
    Judge judge(place, line);
    return judge.needsTheOK(reading);
}

} // namespace tarnbolt::AgentTools
