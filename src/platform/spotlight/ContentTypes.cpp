/*
 * Tells from a file's name and kind, without reading its contents, whether it belongs to a content
 * type given by identifier. One table maps each identifier to its extensions, and both public
 * functions look there. conforms turns away unknown identifiers and links first, settles plain
 * folders and application bundles by rules of their own, and compares extensions for the rest. It
 * answers false both for an unknown identifier and for a name that doesn't fit; isKnown tells the
 * two apart.
 */
#include "platform/spotlight/ContentTypes.h"

#include <QByteArray>
#include <QHash>
#include <QSet>

namespace tarnbolt::platform::ContentTypes {

namespace {

using Extensions = QSet<QByteArray>;

// The file types of the kinds the tools search for, by extension.
const QHash<QString, Extensions> &table()
{
    // Built on the first call and kept for the life of the program, so the returned reference and
    // iterators into it stay valid. Extensions must be written in lower case without the dot, the
    // form extensionOf gives, or they never match. One extension may stand in several rows: "csv"
    // is both plain text and comma-separated values.
    static const QHash<QString, Extensions> types = [] {
        const Extensions plainText{"txt", "text", "log", "md", "markdown", "csv", "tsv", "ini", "cfg", "conf",
                                   "yaml", "yml", "c", "h", "cc", "cpp", "cxx", "hpp", "hh", "m", "mm",
                                   "swift", "py", "rb", "pl", "sh", "bash", "zsh", "js", "ts", "java", "kt",
                                   "go", "rs", "sql", "tex"};
        return QHash<QString, Extensions>{
            {QStringLiteral("com.adobe.pdf"), {"pdf"}},
            {QStringLiteral("public.image"),
             {"jpg", "jpeg", "jpe", "jfif", "png", "gif", "bmp", "tif", "tiff", "webp", "heic", "heif", "avif",
              "svg", "svgz", "ico", "icns", "psd", "xcf", "tga", "jp2", "j2k", "jxl", "pbm", "pgm", "ppm",
              "pnm", "exr", "hdr", "raw", "dng", "cr2", "cr3", "nef", "arw", "orf", "rw2", "raf", "srw", "pef"}},
            {QStringLiteral("public.movie"),
             {"mp4", "m4v", "mov", "qt", "avi", "mkv", "webm", "wmv", "flv", "mpg", "mpeg", "mpe", "m2ts", "mts",
              "3gp", "3g2", "ogv", "vob"}},
            {QStringLiteral("public.audio"),
             {"mp3", "m4a", "m4b", "aac", "wav", "wave", "aif", "aiff", "aifc", "flac", "ogg", "oga", "opus",
              "wma", "mid", "midi", "amr", "ape", "caf", "au"}},
            {QStringLiteral("org.openxmlformats.wordprocessingml.document"), {"docx"}},
            {QStringLiteral("com.microsoft.word.doc"), {"doc"}},
            {QStringLiteral("com.apple.iwork.pages.sffpages"), {"pages"}},
            {QStringLiteral("com.apple.iwork.pages.pages"), {"pages"}},
            {QStringLiteral("public.rtf"), {"rtf"}},
            {QStringLiteral("public.plain-text"), plainText},
            {QStringLiteral("net.daringfireball.markdown"), {"md", "markdown", "mdown", "mkd"}},
            {QStringLiteral("org.openxmlformats.spreadsheetml.sheet"), {"xlsx"}},
            {QStringLiteral("com.microsoft.excel.xls"), {"xls"}},
            {QStringLiteral("com.apple.iwork.numbers.sffnumbers"), {"numbers"}},
            {QStringLiteral("com.apple.iwork.numbers.numbers"), {"numbers"}},
            {QStringLiteral("public.comma-separated-values-text"), {"csv"}},
            {QStringLiteral("org.openxmlformats.presentationml.presentation"), {"pptx"}},
            {QStringLiteral("com.microsoft.powerpoint.ppt"), {"ppt"}},
            {QStringLiteral("com.apple.iwork.keynote.sffkey"), {"key"}},
            {QStringLiteral("com.apple.iwork.keynote.key"), {"key"}},
            {QStringLiteral("public.archive"),
             {"zip", "tar", "gz", "tgz", "bz2", "tbz", "tbz2", "xz", "txz", "7z", "rar", "zst", "tzst", "lz",
              "lzma", "z", "cpio"}},
            {QStringLiteral("public.disk-image"),
             {"dmg", "iso", "img", "sparseimage", "sparsebundle", "toast", "vhd", "vhdx", "vmdk", "qcow2"}},
            {QStringLiteral("public.folder"), {}},
            {QStringLiteral("com.apple.application-bundle"), {"app", "desktop", "appimage"}},
        };
    }();
    return types;
}

QByteArray extensionOf(QByteArrayView name)
{
    const qsizetype dot = name.lastIndexOf('.');
    // No dot gives -1 and a hidden name such as ".bashrc" gives 0, so neither has an extension,
    // nor does "notes." with nothing after its dot. "archive.tar.gz" has its last dot at 11 and
    // yields "gz".
    if (dot <= 0 || dot + 1 >= name.size())
        return {};
    return name.sliced(dot + 1).toByteArray().toLower();
}

} // namespace

// The match is exact, letter case included.
bool isKnown(const QString &identifier)
{
    return table().contains(identifier);
}

bool conforms(QByteArrayView name, FileTree::Kind kind, const QString &identifier)
{
    const auto found = table().constFind(identifier);
    if (found == table().constEnd())
        return false;
    // A link or a special file has a type of its own, whatever its name says.
    if (kind != FileTree::Kind::directory && kind != FileTree::Kind::regular)
        return false;
    const bool isFolder = kind == FileTree::Kind::directory;
    // The row for folders has an empty set and is there to make the identifier known; the answer
    // comes from the kind alone. A package is not a folder here.
    if (identifier == QLatin1String("public.folder"))
        return isFolder && !FileTree::isPackage(name);
    const QByteArray extension = extensionOf(name);
    // The kind decides which extensions count, which the row's single set can't express: a
    // directory "Mail.app" conforms, a regular file of that name doesn't, and for "mail.desktop"
    // it is the other way round.
    if (identifier == QLatin1String("com.apple.application-bundle"))
        return isFolder ? extension == "app" : (extension == "desktop" || extension == "appimage");
    // Packages such as ".sparsebundle" are folders that stand for one file.
    if (isFolder && !FileTree::isPackage(name))
        return false;
    // A regular file "Photo.JPG" gives "jpg" and conforms to public.image but not to
    // com.adobe.pdf. A name without an extension, such as "README", gives an empty one, which no
    // row lists, so it isn't plain text either.
    return found->contains(extension);
}

} // namespace tarnbolt::platform::ContentTypes
