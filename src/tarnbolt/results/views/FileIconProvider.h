#pragma once

#include <QQuickImageProvider>

class QQmlEngine;

namespace tarnbolt {

// File icons for the views, "image://fileicon/<path>": the icon of the
// file's type from the MIME database in the desktop's icon theme, or a
// drawn document or folder symbol when the theme has none.
class FileIconProvider final : public QQuickImageProvider {
public:
    FileIconProvider();
    QPixmap requestPixmap(const QString &id, QSize *size, const QSize &requestedSize) override;

    static QString sourceFor(const QString &path);
    // Adds the provider to `engine` unless it has one.
    static void install(QQmlEngine &engine);
};

} // namespace tarnbolt
