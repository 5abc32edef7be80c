#include "tarnbolt/notch/views/AppIconProvider.h"

#include "platform/applications/ApplicationCatalogue.h"
#include "platform/system/ProcFs.h"

#include <QIcon>
#include <QQmlEngine>
#include <QUrl>

namespace tarnbolt {

AppIconProvider::AppIconProvider()
    : QQuickImageProvider(QQuickImageProvider::Pixmap)
{
}

void AppIconProvider::install(QQmlEngine &engine)
{
    if (!engine.imageProvider(kProvider))
        engine.addImageProvider(kProvider, new AppIconProvider);
}

QPixmap AppIconProvider::requestPixmap(const QString &id, QSize *size, const QSize &requestedSize)
{
    const qsizetype slash = id.indexOf(QLatin1Char('/'));
    bool isPid = false;
    const qint32 pid = id.left(slash).toInt(&isPid);
    const QString windowClass = slash < 0 ? QString() : QUrl::fromPercentEncoding(id.mid(slash + 1).toUtf8());
    const std::optional<platform::ProcessProgram> program =
        isPid ? platform::ProcFs::shared().program(pid) : std::nullopt;
    // A kernel thread runs no program: no application either.
    if (!program || (program->executable.isEmpty() && program->arguments.isEmpty())) {
        // A blank dot rather than no image, which the views would log as a failure.
        QPixmap none(1, 1);
        none.fill(Qt::transparent);
        if (size)
            *size = none.size();
        return none;
    }
    const std::optional<platform::Application> application =
        platform::ApplicationCatalogue::shared().applicationForProcess(program->executable, program->arguments,
                                                                       windowClass);
    const QIcon icon = platform::applicationIcon(application.value_or(platform::Application{}));
    const QSize side = requestedSize.isValid() && !requestedSize.isEmpty() ? requestedSize : QSize(32, 32);
    QPixmap pixmap = icon.pixmap(side);
    // A theme may have only larger or smaller sizes: the view gets the size it asked for.
    if (!pixmap.isNull() && pixmap.size() != side)
        pixmap = pixmap.scaled(side, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    if (size)
        *size = pixmap.size();
    return pixmap;
}

} // namespace tarnbolt
