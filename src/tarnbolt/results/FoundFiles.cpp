/*
 * Finds the lines of an answer that name something existing on disk, and describes each hit for
 * display. A line loses its list marker, is tried whole as a path, then as a label followed by a
 * path; existingPath() decides each time by asking the file system. A FoundFile stores just the
 * path and label. meta() and tint() query the disk anew on every call, so a file deleted since
 * gives empty text and the fallback colour.
 */
#include "tarnbolt/results/FoundFiles.h"

#include "tarnbolt/results/AnswerText.h"

#include "tarnbolt/designkit/DesignSystem.h"
#include "util/format/ByteCount.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QMimeDatabase>
#include <QRegularExpression>
#include <QSet>

namespace tarnbolt {

namespace {

constexpr qsizetype kFoundLabelLimit = 40;

bool isEdgeMark(QChar c)
{
    // Answers often wrap paths in backticks or in straight or curly quotes; 0x201C and 0x201D are
    // the curly double ones.
    return c == u' ' || c == u'`' || c == u'"' || c == u'\'' || c == QChar(0x201C) || c == QChar(0x201D);
}

QString trimMarks(const QString &text)
{
    return AnswerText::trimEnds(text, isEdgeMark);
}

const QRegularExpression &listMarker()
{
    // White space after the mark is required, so "- /tmp/a" becomes "/tmp/a" while a name such as
    // "-a" keeps its dash.
    static const QRegularExpression marker(QStringLiteral("^[-•*]\\s+"));
    return marker;
}

const QRegularExpression &trailingAnnotation()
{
    // Matches a closing bracketed note or a dash followed by white space, up to the end: "/tmp/a
    // (2 MB)" and "/tmp/a – old copy" both leave "/tmp/a". White space must come before it, so
    // "/tmp/a-b" is not cut.
    static const QRegularExpression annotation(QStringLiteral("\\s+(\\([^)]*\\)|[—–-]\\s.*)$"));
    return annotation;
}

std::optional<QString> candidateIfExists(const QString &trimmed)
{
    // A path that is neither absolute nor under "~/" is looked up in the home folder, not in the
    // working directory: "Documents/a.txt" means the one at home.
    const bool rooted = trimmed.startsWith(u'/') || trimmed.startsWith(QStringLiteral("~/"));
    const QString candidate = rooted ? expandingTilde(trimmed) : QDir::homePath() + u'/' + trimmed;
    if (QFileInfo::exists(candidate))
        return candidate;
    return std::nullopt;
}

// The label and the text after the first ": " of `line`, when the label is
// short enough to be one.
std::optional<std::pair<QString, QString>> labelled(const QString &line)
{
    const qsizetype colon = line.indexOf(QStringLiteral(": "));
    if (colon < 0)
        return std::nullopt;
    const QString label = AnswerText::trimBlanks(line.left(colon));
    // Only the length is checked, so an empty label passes here, unlike in the fact parser.
    if (AnswerText::characterCount(label) > kFoundLabelLimit)
        return std::nullopt;
    return std::make_pair(label, line.mid(colon + 2));
}

} // namespace

QString expandingTilde(const QString &path)
{
    if (path == QStringLiteral("~"))
        return QDir::homePath();
    // mid(1) keeps the slash: "~/x" gives the home path plus "/x". A form such as "~name/x" is
    // returned unchanged.
    if (path.startsWith(QStringLiteral("~/")))
        return QDir::homePath() + path.mid(1);
    return path;
}

QString abbreviatingHome(const QString &path)
{
    const QString home = QDir::homePath();
    if (path == home)
        return QStringLiteral("~");
    // The added slash stops a mere name prefix from matching: with home /home/a, "/home/ab/x"
    // stays whole. A home of "/" is never shortened this way.
    if (home != QStringLiteral("/") && path.startsWith(home + u'/'))
        return u'~' + path.mid(home.size());
    return path;
}

std::optional<QString> FoundFile::existingPath(const QString &text)
{
    QString trimmed = trimMarks(text);
    const auto looksLikePath = [](const QString &t) {
        return t.startsWith(u'/') || t.startsWith(QStringLiteral("~/")) || t.contains(u'/');
    };
    // Demands a slash, so a plain word like "Documents" is not taken for a file just because a
    // folder of that name exists at home.
    if (!looksLikePath(trimmed))
        return std::nullopt;
    // The full text is tried before anything is cut, so a real name ending in a bracket, such as
    // "/tmp/a (1)", is found as it stands.
    if (std::optional<QString> found = candidateIfExists(trimmed))
        return found;
    const QRegularExpressionMatch annotation = trailingAnnotation().match(trimmed);
    if (!annotation.hasMatch())
        return std::nullopt;
    // Trimmed again because cutting can expose a quote: "/tmp/a" in quotes followed by (2 MB)
    // still ends in its closing quote after the cut.
    trimmed = trimMarks(trimmed.left(annotation.capturedStart()));
    // The only slash may have been in the note: "notes (a/b)" shrinks to "notes", which is no
    // path.
    if (!looksLikePath(trimmed))
        return std::nullopt;
    return candidateIfExists(trimmed);
}

bool FoundFile::isFileLine(const QString &trimmedLine)
{
    QString s = trimmedLine;
    // These steps must stay in line with all(): the fact parser leaves out whatever this accepts,
    // so a difference would show a line twice or not at all.
    s.remove(listMarker());
    if (existingPath(s))
        return true;
    const auto parts = labelled(s);
    return parts && existingPath(parts->second);
}

QList<FoundFile> FoundFile::all(const QString &text)
{
    QList<FoundFile> found;
    QSet<QString> seen;
    for (const QString &raw : AnswerText::lines(text)) {
        QString line = AnswerText::trimBlanks(raw);
        line.remove(listMarker());
        std::optional<FoundFile> file;
        // The whole line comes first, so a path that itself contains ": " is not split at it.
        if (const std::optional<QString> path = existingPath(line)) {
            file = FoundFile{*path, QString()};
        } else if (const auto parts = labelled(line)) {
            if (const std::optional<QString> labelledPath = existingPath(parts->second))
                file = FoundFile{*labelledPath, parts->first};
        }
        if (!file)
            continue;
        // The first mention wins and keeps its label. Paths are compared as text, so two spellings
        // of one file count as two.
        if (seen.contains(file->path))
            continue;
        seen.insert(file->path);
        found.append(*file);
    }
    return found;
}

QString FoundFile::meta() const
{
    const QFileInfo info(path);
    if (!info.exists())
        return {};
    QStringList parts;
    if (info.isDir())
        parts.append(QStringLiteral("Folder"));
    else
        parts.append(platform::formatByteCount(info.size(), platform::ByteCountStyle::file));
    const QDateTime modified = info.lastModified();
    // An invalid time is left out together with its separator; a folder changed today reads
    // "Folder · Today".
    if (modified.isValid())
        parts.append(friendlyDate(modified, QDateTime::currentDateTime()));
    return parts.join(QStringLiteral(" · "));
}

QString FoundFile::friendlyDate(const QDateTime &date, const QDateTime &now)
{
    // Both times become local before the day is taken: 23:30 UTC is already the next day two hours
    // east.
    const QDate day = date.toLocalTime().date();
    const QDate today = now.toLocalTime().date();
    if (day == today)
        return QStringLiteral("Today");
    // Tested before the year, so on 1 January the last day of December reads "Yesterday" rather
    // than a full date.
    if (day == today.addDays(-1))
        return QStringLiteral("Yesterday");
    const QLocale locale;
    const QString format = day.year() == today.year() ? QStringLiteral("d MMM") : QStringLiteral("d MMM yyyy");
    return locale.toString(day, format);
}

QColor FoundFile::tint() const
{
    const QFileInfo info(path);
    if (!info.exists())
        return Brand::violet();
    if (info.isDir())
        return Brand::blue();
    const QMimeType type = QMimeDatabase().mimeTypeForFile(info);
    if (!type.isValid())
        return Brand::violet();
    const QString name = type.name();
    const auto is = [&](const QString &other) { return type.inherits(other); };
    // inherits() needs an exact type name; this accepts a whole family by prefix, looking at the
    // type and then at its ancestors.
    const auto under = [&](const QString &prefix) {
        if (name.startsWith(prefix))
            return true;
        const QStringList parents = type.allAncestors();
        return std::any_of(parents.cbegin(), parents.cend(), [&](const QString &p) { return p.startsWith(prefix); });
    };
    // The first kind that matches wins: kinds overlap (source code is text).
    if (is(QStringLiteral("application/pdf")))
        return Brand::red();
    if (under(QStringLiteral("image/")))
        return Brand::pink();
    if (under(QStringLiteral("video/")))
        return Brand::violet();
    if (under(QStringLiteral("audio/")))
        return Brand::orange();
    // Has to come before the plain text test, because CSV is a kind of text and would turn blue
    // there.
    if (is(QStringLiteral("application/vnd.oasis.opendocument.spreadsheet")) || is(QStringLiteral("text/csv"))
        || name.contains(QStringLiteral("spreadsheet")) || name.contains(QStringLiteral("ms-excel")))
        return Brand::green();
    if (name.contains(QStringLiteral("presentation")) || name.contains(QStringLiteral("ms-powerpoint")))
        return Brand::orange();
    if (is(QStringLiteral("application/x-cd-image")) || is(QStringLiteral("application/x-raw-disk-image"))
        || name.contains(QStringLiteral("disk-image")))
        return Brand::yellow();
    for (const char *archive : {"application/zip", "application/x-tar", "application/gzip", "application/x-7z-compressed",
                                "application/x-compressed-tar", "application/x-bzip", "application/x-xz",
                                "application/vnd.rar", "application/x-archive"})
        if (is(QString::fromLatin1(archive)))
            return Brand::yellow();
    // Source types usually descend from text/plain, so they are picked out before the general text
    // test; the "text/x-" prefix takes in languages not listed.
    if (is(QStringLiteral("text/x-csrc")) || is(QStringLiteral("application/x-shellscript"))
        || is(QStringLiteral("text/x-python")) || is(QStringLiteral("application/javascript"))
        || is(QStringLiteral("text/x-c++src")) || is(QStringLiteral("text/x-chdr")) || is(QStringLiteral("text/rust"))
        || is(QStringLiteral("text/x-java")) || is(QStringLiteral("text/x-go")) || name.startsWith(QStringLiteral("text/x-")))
        return Brand::teal();
    if (is(QStringLiteral("text/plain")) || under(QStringLiteral("text/")))
        return Brand::blue();
    // Has to follow the spreadsheet and presentation tests, since names like
    // "application/vnd.oasis.opendocument.spreadsheet" contain "opendocument" too.
    if (name.contains(QStringLiteral("opendocument")) || name.contains(QStringLiteral("officedocument"))
        || is(QStringLiteral("application/msword")) || is(QStringLiteral("application/rtf")))
        return Brand::blue();
    if (is(QStringLiteral("application/x-executable")) || is(QStringLiteral("application/x-sharedlib"))
        || is(QStringLiteral("application/x-desktop")) || is(QStringLiteral("application/vnd.appimage")))
        return Brand::teal();
    return Brand::violet();
}

QString FoundFile::displayName() const
{
    const QFileInfo info(path);
    const QString name = info.fileName();
    // fileName() is empty for a path ending in a slash, and the whole path is shown instead.
    return name.isEmpty() ? path : name;
}

QString FoundFile::folderPath() const
{
    return abbreviatingHome(QFileInfo(path).absolutePath());
}

QString FoundFile::folderText(bool wide) const
{
    const QString folder = QFileInfo(path).absolutePath();
    if (wide)
        return abbreviatingHome(folder);
    // The narrow form shows just the last folder: "/home/a/docs/x" gives "docs". For a file
    // directly under "/" that name is empty, so "/" itself is returned.
    const QString name = QFileInfo(folder).fileName();
    return name.isEmpty() ? folder : name;
}

} // namespace tarnbolt
