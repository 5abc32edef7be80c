#pragma once

#include "platform/opener/Opener.h"

#include <QDBusConnection>

namespace tarnbolt::platform {

class ApplicationCatalogue;

// The freedesktop opener: the default applications of the mimeapps.list
// files through the application catalogue (started without a shell, so a
// missing handler is a failure rather than a silent nothing), and the file
// manager's org.freedesktop.FileManager1 interface on the session bus.
class XdgOpener final : public Opener {
public:
    // The file manager's service and its object.
    static constexpr char kFileManagerService[] = "org.freedesktop.FileManager1";
    static constexpr char kFileManagerPath[] = "/org/freedesktop/FileManager1";
    // How long a file manager may take to answer (it may be started for it).
    static constexpr int kFileManagerTimeoutMs = 10000;

    // `catalogue`: the shared one when null.
    explicit XdgOpener(ApplicationCatalogue *catalogue = nullptr, QDBusConnection bus = QDBusConnection::sessionBus());

    QCoro::Task<bool> open(QUrl url) override;
    QCoro::Task<bool> reveal(QString path) override;
    std::optional<QString> handlerFor(const QUrl &url) override;

private:
    ApplicationCatalogue &catalogue() const;
    bool launch(const QString &desktopId, const QUrl &url);

    ApplicationCatalogue *m_catalogue;
    QDBusConnection m_bus;
};

} // namespace tarnbolt::platform
