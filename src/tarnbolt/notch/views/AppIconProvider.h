#pragma once

#include <QQuickImageProvider>

class QQmlEngine;

namespace tarnbolt {

// The icons of running applications for the island's load card,
// "image://notchappicon/<pid>/<window class>": the icon of the installed
// application the process belongs to (found by its window's class, else by
// the program it runs), from the desktop's icon theme; the generic
// application icon when no installed application answers. Looked up afresh
// each time a view asks (the views ask uncached). A process that has ended
// gives a blank one-pixel image, which the row takes for no icon.
class AppIconProvider final : public QQuickImageProvider {
public:
    static inline const QString kProvider = QStringLiteral("notchappicon");

    AppIconProvider();
    QPixmap requestPixmap(const QString &id, QSize *size, const QSize &requestedSize) override;

    // Adds the provider to `engine` unless it has one.
    static void install(QQmlEngine &engine);
};

} // namespace tarnbolt
