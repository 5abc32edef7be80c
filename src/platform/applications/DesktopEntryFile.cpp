/*
 * Reads .desktop files into `Application` records and turns their Exec lines into argument lists
 * ready to run. `read` collects the raw values of the main group, then undoes escapes and picks
 * the language, leaving Exec's quoting in place. `commandLines` later splits that Exec with
 * `splitExec` and has `expand` fill in the targets batch by batch. Splitting comes before filling
 * in, so a file name with spaces or quotes stays inside its argument. The functions keep no state
 * between calls and report failure as an empty optional or an empty list.
 */
#include "platform/applications/DesktopEntryFile.h"

#include <QFile>
#include <QHash>

#include <algorithm>

namespace tarnbolt::platform::desktopentry {

namespace {

// The localized keys to try, most specific first, for a locale
// "lang_COUNTRY.ENCODING@MODIFIER": lang_COUNTRY@MODIFIER, lang_COUNTRY,
// lang@MODIFIER, lang.
QStringList localeSuffixes(const QString &locale)
{
    QString rest = locale;
    QString modifier;
    // The modifier comes off first because it stands behind the encoding. "sr_RS.UTF-8@latin"
    // gives "sr_RS@latin", "sr_RS", "sr@latin" and "sr"; cutting at the dot first would lose
    // "latin".
    if (const qsizetype at = rest.indexOf(QLatin1Char('@')); at >= 0) {
        modifier = rest.mid(at + 1);
        rest.truncate(at);
    }
    if (const qsizetype dot = rest.indexOf(QLatin1Char('.')); dot >= 0)
        rest.truncate(dot);
    const QString language = rest.section(QLatin1Char('_'), 0, 0);
    const QString country = rest.contains(QLatin1Char('_')) ? rest.section(QLatin1Char('_'), 1) : QString();
    // These locales have no translations to look for, so the caller falls back to the key without
    // a suffix. "C.UTF-8" ends here too, its encoding already cut off.
    if (language.isEmpty() || language == QLatin1String("C") || language == QLatin1String("POSIX"))
        return {};
    QStringList out;
    if (!country.isEmpty() && !modifier.isEmpty())
        out << language + QLatin1Char('_') + country + QLatin1Char('@') + modifier;
    if (!country.isEmpty())
        out << language + QLatin1Char('_') + country;
    if (!modifier.isEmpty())
        out << language + QLatin1Char('@') + modifier;
    out << language;
    return out;
}

// A list value ("a;b;c;"): split at the semicolons not escaped as "\;".
QStringList listValue(const QString &raw)
{
    // Takes the raw value, since after unescaping an escaped semicolon would look like a
    // separator. The raw text "a\;b;c;" gives "a;b" and "c": empty items are dropped, so the
    // closing semicolon adds none.
    QStringList out;
    QString current;
    for (qsizetype i = 0; i < raw.size(); ++i) {
        const QChar c = raw.at(i);
        if (c == QLatin1Char('\\') && i + 1 < raw.size() && raw.at(i + 1) == QLatin1Char(';')) {
            current.append(QLatin1Char(';'));
            ++i;
        } else if (c == QLatin1Char(';')) {
            if (!current.isEmpty())
                out.append(unescaped(current));
            current.clear();
        } else {
            // Backslashes of other escapes are kept here and undone by `unescaped` once the item
            // is complete.
            current.append(c);
        }
    }
    if (!current.isEmpty())
        out.append(unescaped(current));
    return out;
}

// Accepts the lower-case word alone: "True" and "1" count as false, and so does a missing key,
// which arrives as an empty string.
bool isTrue(const QString &raw)
{
    return raw.trimmed() == QLatin1String("true");
}

// A target without a scheme is taken as a path. Other non-file URLs give an empty string, which
// `expand` reads as having no local file.
QString localFileOf(const QUrl &url)
{
    if (url.isLocalFile())
        return url.toLocalFile();
    if (url.scheme().isEmpty())
        return url.path();
    return {};
}

QString urlTextOf(const QUrl &url)
{
    if (url.scheme().isEmpty())
        return url.path();
    // Percent-encoded, so a space in a file URL reaches the program as "%20".
    return url.toString(QUrl::FullyEncoded);
}

// Puts the field codes into one Exec line. None when it holds a code the
// Desktop Entry rules do not define.
std::optional<QStringList> expand(const QStringList &arguments, const Application &application,
                                  const QList<QUrl> &targets)
{
    // The two lists can differ in length: a web address goes into `urls` but not into `files`.
    QStringList files;
    QStringList urls;
    for (const QUrl &target : targets) {
        if (const QString file = localFileOf(target); !file.isEmpty())
            files.append(file);
        urls.append(urlTextOf(target));
    }
    QStringList out;
    for (const QString &argument : arguments) {
        // As an argument of its own, this code becomes as many arguments as there are files,
        // possibly none. Inside a longer argument it yields just the first file, through the
        // switch below.
        if (argument == QLatin1String("%F")) {
            out.append(files);
            continue;
        }
        if (argument == QLatin1String("%U")) {
            out.append(urls);
            continue;
        }
        if (argument == QLatin1String("%i")) {
            if (!application.icon.isEmpty())
                out << QStringLiteral("--icon") << application.icon;
            continue;
        }
        // With nothing to fill in, the argument is left out altogether, as an empty string would
        // reach the program as a file name. A web address given to an entry with "%f" ends here as
        // well.
        if ((argument == QLatin1String("%f") && files.isEmpty()) || (argument == QLatin1String("%u") && urls.isEmpty()))
            continue;
        QString expanded;
        for (qsizetype i = 0; i < argument.size(); ++i) {
            const QChar c = argument.at(i);
            if (c != QLatin1Char('%')) {
                expanded.append(c);
                continue;
            }
            // A lone percent sign at the end is no code, so the whole line is refused.
            if (i + 1 >= argument.size())
                return std::nullopt;
            switch (argument.at(++i).unicode()) {
            case '%': expanded.append(QLatin1Char('%')); break;
            case 'f':
            // For "--file=%f" the path is joined to the text before it. Without a file, `value`
            // gives an empty string and "--file=" remains.
            case 'F': expanded.append(files.value(0)); break;
            case 'u':
            case 'U': expanded.append(urls.value(0)); break;
            case 'c': expanded.append(application.name); break;
            case 'k': expanded.append(application.file); break;
            case 'i':                       // only meaningful as an argument of its own
            case 'd': case 'D': case 'n':   // deprecated: dropped
            case 'N': case 'v': case 'm': break;
            default: return std::nullopt;
            }
        }
        out.append(expanded);
    }
    return out;
}

} // namespace

QString unescaped(const QString &value)
{
    QString out;
    out.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        // A backslash at the very end has nothing to escape and is kept as it is.
        if (c != QLatin1Char('\\') || i + 1 >= value.size()) {
            out.append(c);
            continue;
        }
        const QChar next = value.at(++i);
        switch (next.unicode()) {
        case 's': out.append(QLatin1Char(' ')); break;
        case 'n': out.append(QLatin1Char('\n')); break;
        case 't': out.append(QLatin1Char('\t')); break;
        case 'r': out.append(QLatin1Char('\r')); break;
        // An escape without a meaning of its own stands for its second character, which also
        // covers the doubled backslash.
        default: out.append(next); break;
        }
    }
    return out;
}

std::optional<Application> read(const QString &path, const QString &id, const QString &locale,
                                const QStringList &currentDesktops)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return std::nullopt;
    QHash<QString, QString> keys; // raw values of the [Desktop Entry] group
    bool inMain = false;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        if (line.startsWith(QLatin1Char('['))) {
            // Another group's header switches collecting off, so the Name or Exec of a "[Desktop
            // Action ...]" group cannot mix with the main ones.
            inMain = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        if (!inMain)
            continue;
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        // Skips lines without an equals sign and lines with no key before it.
        if (equals <= 0)
            continue;
        const QString key = line.left(equals).trimmed();
        // The first of several equal keys wins.
        if (!keys.contains(key))
            keys.insert(key, line.mid(equals + 1).trimmed());
    }
    // A hidden entry counts as deleted and gives no result, whereas NoDisplay below merely clears
    // `shown`, so that entry can still be looked up.
    if (isTrue(keys.value(QStringLiteral("Hidden"))) || keys.value(QStringLiteral("Type")) != QLatin1String("Application"))
        return std::nullopt;

    const auto localized = [&](const QString &key) {
        for (const QString &suffix : localeSuffixes(locale)) {
            const auto found = keys.constFind(key + QLatin1Char('[') + suffix + QLatin1Char(']'));
            // An empty translation is passed over in favour of the next suffix, and finally of the
            // plain key.
            if (found != keys.constEnd() && !found->isEmpty())
                return unescaped(*found);
        }
        return unescaped(keys.value(key));
    };

    Application entry;
    entry.id = id;
    entry.file = path;
    entry.name = localized(QStringLiteral("Name"));
    entry.icon = localized(QStringLiteral("Icon"));
    // Exec has two layers of escaping, and just the outer one goes here. Inside quotes, `\\$` in
    // the file becomes `\$` now, and `splitExec` later makes it `$`.
    entry.exec = unescaped(keys.value(QStringLiteral("Exec")));
    entry.tryExec = unescaped(keys.value(QStringLiteral("TryExec")));
    entry.workingDirectory = unescaped(keys.value(QStringLiteral("Path")));
    entry.startupWMClass = unescaped(keys.value(QStringLiteral("StartupWMClass")));
    entry.mimeTypes = listValue(keys.value(QStringLiteral("MimeType")));
    entry.terminal = isTrue(keys.value(QStringLiteral("Terminal")));

    const QStringList onlyShowIn = listValue(keys.value(QStringLiteral("OnlyShowIn")));
    const QStringList notShowIn = listValue(keys.value(QStringLiteral("NotShowIn")));
    const auto onCurrent = [&](const QStringList &desktops) {
        return std::any_of(currentDesktops.begin(), currentDesktops.end(),
                           [&](const QString &desktop) { return desktops.contains(desktop); });
    };
    // An empty OnlyShowIn sets no limit. When `currentDesktops` is empty, an entry with OnlyShowIn
    // is not shown, while NotShowIn has no effect.
    entry.shown = !isTrue(keys.value(QStringLiteral("NoDisplay")))
                  && (onlyShowIn.isEmpty() || onCurrent(onlyShowIn)) && !onCurrent(notShowIn);
    return entry;
}

std::optional<QStringList> splitExec(const QString &exec)
{
    QStringList out;
    QString current;
    // Kept apart from `current` so that a pair of quotes with nothing between them still counts as
    // an argument, an empty one.
    bool inArgument = false;
    bool quoted = false;
    for (qsizetype i = 0; i < exec.size(); ++i) {
        const QChar c = exec.at(i);
        if (quoted) {
            if (c == QLatin1Char('"')) {
                quoted = false;
            } else if (c == QLatin1Char('\\') && i + 1 < exec.size()
                       && QStringLiteral("\"`$\\").contains(exec.at(i + 1))) {
                // Inside quotes a backslash escapes just the quote, backtick, dollar sign and
                // backslash; before other characters it is kept as text.
                current.append(exec.at(++i));
            } else {
                current.append(c);
            }
            continue;
        }
        if (c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\n')) {
            if (inArgument)
                out.append(current);
            current.clear();
            inArgument = false;
            continue;
        }
        // Quotes may open in the middle of an argument: `a"b c"d` is the single argument `ab cd`.
        inArgument = true;
        if (c == QLatin1Char('"'))
            quoted = true;
        else
            current.append(c);
    }
    // A quote left open makes the line unreadable; guessing where it ends could run the wrong
    // command.
    if (quoted)
        return std::nullopt;
    if (inArgument)
        out.append(current);
    // The first argument is the program, so a line without one, or with an empty one, cannot be
    // run.
    if (out.isEmpty() || out.front().isEmpty())
        return std::nullopt;
    return out;
}

QList<QStringList> commandLines(const Application &application, const QList<QUrl> &targets)
{
    const std::optional<QStringList> arguments = splitExec(application.exec);
    if (!arguments)
        return {};
    // An entry taking a single file or URL runs once per target.
    const bool oneAtATime = std::any_of(arguments->begin(), arguments->end(), [](const QString &argument) {
        QString plain = argument;
        // Removes escaped percent signs first, so that "%%f", which means the literal text "%f",
        // is not taken for a file code.
        plain.replace(QLatin1String("%%"), QString());
        return plain.contains(QLatin1String("%f")) || plain.contains(QLatin1String("%u"));
    });
    QList<QList<QUrl>> batches;
    if (oneAtATime && targets.size() > 1) {
        for (const QUrl &target : targets)
            batches.append({target});
    } else {
        // Without targets this is one empty batch, not zero batches, so the application still
        // starts once.
        batches.append(targets);
    }
    QList<QStringList> lines;
    for (const QList<QUrl> &batch : batches) {
        const std::optional<QStringList> line = expand(*arguments, application, batch);
        // One bad line discards the lines already made, so the caller gets the full set or
        // nothing. The front is tested again because the program argument may itself have been a
        // field code that came out empty.
        if (!line || line->isEmpty() || line->front().isEmpty())
            return {};
        lines.append(*line);
    }
    return lines;
}

} // namespace tarnbolt::platform::desktopentry
