/*
 * Tells pictures, videos, sound files and documents apart by extension and holds the path helpers
 * this needs. A URL passes through plainPath and lastComponent to `extension`, whose result has
 * the form the kind checks look up. Nothing here touches the disk.
 */
#include "tarnbolt/tools/FileKinds.h"

#include <QSet>

namespace tarnbolt::FileKinds {

namespace {

const QSet<QString> &imageTypes()
{
    static const QSet<QString> types{QStringLiteral("png"),  QStringLiteral("jpg"),  QStringLiteral("jpeg"),
                                     QStringLiteral("heic"), QStringLiteral("heif"), QStringLiteral("tif"),
                                     QStringLiteral("tiff"), QStringLiteral("gif"),  QStringLiteral("webp"),
                                     QStringLiteral("bmp")};
    return types;
}

const QSet<QString> &videoTypes()
{
    static const QSet<QString> types{QStringLiteral("mov"), QStringLiteral("mp4"), QStringLiteral("m4v"),
                                     QStringLiteral("avi"), QStringLiteral("mkv")};
    return types;
}

const QSet<QString> &audioTypes()
{
    static const QSet<QString> types{QStringLiteral("wav"), QStringLiteral("aif"), QStringLiteral("aiff"),
                                     QStringLiteral("m4a"), QStringLiteral("mp3"), QStringLiteral("flac"),
                                     QStringLiteral("caf")};
    return types;
}

const QSet<QString> &documentTypes()
{
    static const QSet<QString> types{QStringLiteral("pdf"), QStringLiteral("txt"), QStringLiteral("md"),
                                     QStringLiteral("markdown"), QStringLiteral("rtf"), QStringLiteral("doc"),
                                     QStringLiteral("docx")};
    return types;
}

} // namespace

// These look-ups are exact and expect what `extension` returns: "png" matches, "PNG" and ".png"
// don't.
bool isImage(const QString &extension) { return imageTypes().contains(extension); }
bool isVideo(const QString &extension) { return videoTypes().contains(extension); }
bool isAudio(const QString &extension) { return audioTypes().contains(extension); }
bool isDocument(const QString &extension) { return documentTypes().contains(extension); }

QString plainPath(const QUrl &url)
{
    QString path = url.isLocalFile() ? url.toLocalFile() : url.path();
    // Stops at one character so that the root "/" survives; "/a/b//" becomes "/a/b".
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path;
}

QString lastComponent(const QString &path)
{
    // Without a slash lastIndexOf gives -1, so the whole path is returned.
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

QString extension(const QUrl &url)
{
    const QString name = lastComponent(plainPath(url));
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // Rules out ".profile" (dot at 0), "README" (-1) and "notes." (nothing after the dot);
    // "a.tar.gz" gives "gz".
    if (dot <= 0 || dot == name.size() - 1)
        return QString();
    return name.mid(dot + 1).toLower();
}

bool isDirectoryURL(const QUrl &url)
{
    // Reads the URL itself, since plainPath would have cut off the very slash that marks a folder.
    return url.path().endsWith(QLatin1Char('/'));
}

} // namespace tarnbolt::FileKinds
