/*
 * Decides which local files must be shown in the file manager instead of opened, and supplies the
 * shared opener and the test fake. The decision goes from cheap to costly: file attributes and
 * suffix first, then the MIME type and its ancestors. FakeOpener records each request and answers
 * with preset values, without looking at the URL or path.
 */
#include "platform/opener/Opener.h"

#include "util/Shared.h"
#include "platform/opener/XdgOpener.h"

#include <QFileInfo>
#include <QMimeDatabase>

namespace tarnbolt::platform {

bool mustOnlyBeRevealed(const QString &path)
{
    const QFileInfo info(path);
    // Must come before the executable test: folders normally carry the execute bit, which means
    // search permission there, and would otherwise count as programs.
    if (info.isDir())
        return false;
    // The suffix is compared without regard to case, so "Game.DESKTOP" is caught even without an
    // executable bit.
    if (info.isExecutable() || info.suffix().compare(QLatin1String("desktop"), Qt::CaseInsensitive) == 0)
        return true;
    // Programs of other systems and installers run through a handler of
    // their own (wine, an AppImage launcher): revealed too.
    static const QStringList programTypes = {
        QStringLiteral("application/x-executable"),      QStringLiteral("application/x-pie-executable"),
        QStringLiteral("application/x-sharedlib"),       QStringLiteral("application/x-shellscript"),
        QStringLiteral("application/x-desktop"),         QStringLiteral("application/x-ms-dos-executable"),
        QStringLiteral("application/x-msdownload"),      QStringLiteral("application/vnd.microsoft.portable-executable"),
        QStringLiteral("application/x-msi"),             QStringLiteral("application/vnd.appimage"),
        QStringLiteral("application/x-ms-shortcut"),     QStringLiteral("application/x-deb"),
        QStringLiteral("application/vnd.debian.binary-package"),
    };
    const QMimeType type = QMimeDatabase().mimeTypeForFile(info);
    if (programTypes.contains(type.name()))
        return true;
    // A type missing from the list still counts when it derives from a listed one, as a
    // specialised kind of shell script does from application/x-shellscript.
    for (const QString &ancestor : type.allAncestors()) {
        if (programTypes.contains(ancestor))
            return true;
    }
    return false;
}

Opener &Opener::shared()
{
    return Shared<Opener>::get();
}

std::unique_ptr<Opener> Opener::makeDefault()
{
    return std::make_unique<XdgOpener>();
}

QCoro::Task<bool> FakeOpener::open(QUrl url)
{
    opened.append(url);
    co_return succeeds;
}

QCoro::Task<bool> FakeOpener::reveal(QString path)
{
    revealed.append(path);
    co_return succeeds;
}

std::optional<QString> FakeOpener::handlerFor(const QUrl &)
{
    return handler;
}

} // namespace tarnbolt::platform
