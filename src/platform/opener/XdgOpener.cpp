/*
 * Opens URLs by finding a desktop id in the application catalogue and launching it. open sends
 * program-like files to reveal, which asks the file manager over D-Bus and falls back to launching
 * the folder handler. Both are coroutines that take their arguments by value, so these survive a
 * suspension; the opener itself must outlive a pending task, because reveal uses it again after
 * the reply.
 */
#include "platform/opener/XdgOpener.h"

#include "platform/applications/ApplicationCatalogue.h"

#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDir>
#include <QFileInfo>
#include <QMimeDatabase>

#include <qcoro/qcorodbuspendingcall.h>

namespace tarnbolt::platform {

XdgOpener::XdgOpener(ApplicationCatalogue *catalogue, QDBusConnection bus)
    : m_catalogue(catalogue)
    , m_bus(std::move(bus))
{
}

// Looked up on each use, so the shared catalogue is not touched when one was passed in.
ApplicationCatalogue &XdgOpener::catalogue() const
{
    return m_catalogue ? *m_catalogue : ApplicationCatalogue::shared();
}

std::optional<QString> XdgOpener::handlerFor(const QUrl &url)
{
    if (!url.isValid() || url.scheme().isEmpty())
        return std::nullopt;
    // Links are looked up by a pseudo MIME type made from the scheme: "mailto:someone" asks for
    // x-scheme-handler/mailto.
    if (!url.isLocalFile())
        return catalogue().defaultApplicationFor(QStringLiteral("x-scheme-handler/") + url.scheme().toLower());
    const QFileInfo info(url.toLocalFile());
    if (!info.exists())
        return std::nullopt;
    const QMimeType type = QMimeDatabase().mimeTypeForFile(info);
    // The file's own type first, then the types it is a kind of
    // (text/x-csrc is text/plain), nearest first.
    QStringList types{type.name()};
    // Order decides the winner, since the loop stops at the first type with a default application:
    // exact name, then aliases, then ancestors.
    types << type.aliases() << type.allAncestors();
    for (const QString &name : std::as_const(types)) {
        if (auto handler = catalogue().defaultApplicationFor(name))
            return handler;
    }
    return std::nullopt;
}

bool XdgOpener::launch(const QString &desktopId, const QUrl &url)
{
    return catalogue().launch(desktopId, {url}).started;
}

QCoro::Task<bool> XdgOpener::open(QUrl url)
{
    if (!url.isValid() || url.scheme().isEmpty())
        co_return false;
    if (url.isLocalFile()) {
        const QString path = url.toLocalFile();
        if (!QFileInfo::exists(path))
            co_return false;
        // Checked before any handler lookup, so a program never reaches launch from here.
        if (mustOnlyBeRevealed(path)) {
            const bool revealed = co_await reveal(path);
            co_return revealed;
        }
    }
    const std::optional<QString> handler = handlerFor(url);
    co_return handler && launch(*handler, url);
}

QCoro::Task<bool> XdgOpener::reveal(QString path)
{
    const QFileInfo info(path);
    if (!info.exists())
        co_return false;
    const QString absolute = info.absoluteFilePath();
    if (m_bus.isConnected()) {
        QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(kFileManagerService),
                                                           QString::fromLatin1(kFileManagerPath),
                                                           QString::fromLatin1(kFileManagerService),
                                                           QStringLiteral("ShowItems"));
        // ShowItems takes URIs, not paths, so a space in a name travels as %20. The second
        // argument is the startup id, left empty.
        call.setArguments({QStringList{QUrl::fromLocalFile(absolute).toString(QUrl::FullyEncoded)}, QString()});
        const QDBusPendingCall pending = m_bus.asyncCall(call, kFileManagerTimeoutMs);
        const QDBusMessage reply = co_await pending;
        // An error reply, including the one for a timeout, falls through to the folder below.
        if (reply.type() == QDBusMessage::ReplyMessage)
            co_return true;
    }
    // No file manager on the bus: the folder that holds it, opened with the
    // folder handler (never the file itself).
    const QUrl folder = QUrl::fromLocalFile(QFileInfo(absolute).absolutePath());
    const std::optional<QString> handler = handlerFor(folder);
    co_return handler && launch(*handler, folder);
}

} // namespace tarnbolt::platform
