/*
 * Serves file icons to QML through image URLs. sourceFor() percent-encodes a path into the URL and
 * requestPixmap() decodes it again, so the two must stay each other's inverse. The engine needs
 * install() before a view loads such a URL.
 */
#include "tarnbolt/results/views/FileIconProvider.h"

#include "platform/icons/SymbolIcons.h"

#include <QFileInfo>
#include <QIcon>
#include <QMimeDatabase>
#include <QQmlEngine>
#include <QUrl>

namespace tarnbolt {

namespace {
const QString kProvider = QStringLiteral("fileicon");
}

FileIconProvider::FileIconProvider()
    : QQuickImageProvider(QQuickImageProvider::Pixmap)
{
    // Without a desktop session Qt knows no icon theme but hicolor, which has
    // no file-type icons: look in the common full theme as well.
    if (QIcon::fallbackThemeName().isEmpty() || QIcon::fallbackThemeName() == QStringLiteral("hicolor"))
        QIcon::setFallbackThemeName(QStringLiteral("Adwaita"));
}

QString FileIconProvider::sourceFor(const QString &path)
{
    // Slashes and spaces are encoded too: "/a b" becomes "%2Fa%20b", a single segment after the
    // provider's name.
    return QStringLiteral("image://") + kProvider + u'/' + QString::fromUtf8(QUrl::toPercentEncoding(path));
}

void FileIconProvider::install(QQmlEngine &engine)
{
    // The engine takes ownership of the provider, so nothing here deletes it.
    if (!engine.imageProvider(kProvider))
        engine.addImageProvider(kProvider, new FileIconProvider);
}

QPixmap FileIconProvider::requestPixmap(const QString &id, QSize *size, const QSize &requestedSize)
{
    const QString path = QUrl::fromPercentEncoding(id.toUtf8());
    // Only the width counts, as icons are square; without a usable width the side is 64.
    const int side = requestedSize.isValid() && requestedSize.width() > 0 ? requestedSize.width() : 64;
    const QFileInfo info(path);
    const QMimeType type = QMimeDatabase().mimeTypeForFile(info);
    QIcon icon = QIcon::fromTheme(type.iconName());
    if (icon.isNull())
        icon = QIcon::fromTheme(type.genericIconName());
    QPixmap pixmap;
    if (!icon.isNull())
        pixmap = icon.pixmap(side, side);
    // Tests the pixmap, not the icon, since a theme icon can exist and still render nothing.
    if (pixmap.isNull()) {
        const QString symbol = info.isDir() ? QStringLiteral("folder.fill") : QStringLiteral("doc.fill");
        pixmap = platform::SymbolIcons::pixmap(symbol, side, QColor::fromRgbF(0.55f, 0.55f, 0.6f));
    }
    if (size)
        *size = pixmap.size();
    return pixmap;
}

} // namespace tarnbolt
