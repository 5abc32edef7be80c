/*
 * Draws the icon of the application an identifier stands for, asking for it in device pixels so
 * that it suits scaled displays.
 */
#include "tarnbolt/gestureswindow/AppIcon.h"

#include "platform/applications/ApplicationCatalogue.h"

#include <QIcon>
#include <QPainter>
#include <QQuickWindow>
#include <QtMath>

namespace tarnbolt {

AppIcon::AppIcon(QQuickItem *parent)
    : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
}

void AppIcon::setIdentifier(const QString &identifier)
{
    if (identifier == m_identifier)
        return;
    m_identifier = identifier;
    // Set before the signal, which announces both identifier and installed, so a handler reads the
    // two in step.
    m_installed = platform::ApplicationCatalogue::shared().applicationForIdentifier(identifier).has_value();
    Q_EMIT identifierChanged();
    update();
}

void AppIcon::paint(QPainter *painter)
{
    // Asked afresh on every paint: an application installed or removed
    // while the view is open shows at its next redraw.
    const std::optional<platform::Application> application =
        platform::ApplicationCatalogue::shared().applicationForIdentifier(m_identifier);
    const QIcon icon = platform::applicationIcon(application.value_or(platform::Application{}));
    const qreal ratio = window() ? window()->devicePixelRatio() : 1.0;
    // Rounded up so that a fraction loses no pixel: a width of 33 at a ratio of 1.25 gives 41.25,
    // so 42 are asked for. The draw below fits the pixmap to the item.
    const QSize side(qCeil(width() * ratio), qCeil(height() * ratio));
    const QPixmap pixmap = icon.pixmap(side);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->drawPixmap(QRectF(0, 0, width(), height()), pixmap, QRectF(pixmap.rect()));
}

} // namespace tarnbolt
