#pragma once

#include "platform/BusService.h"

#include <QList>
#include <QObject>
#include <QStringList>

namespace tarnbolt::platform {

// For tests: a file manager's org.freedesktop.FileManager1 on the session
// bus that records what it was asked to show.
class FakeFileManager final : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
public:
    FakeFileManager();

    bool isRegistered() const { return m_service.isRegistered(); }

    QList<QStringList> shownItems;   // the URIs of each ShowItems
    QList<QStringList> shownFolders; // the URIs of each ShowFolders

public Q_SLOTS:
    void ShowItems(const QStringList &uris, const QString &startupId);
    void ShowFolders(const QStringList &uris, const QString &startupId);
    void ShowItemProperties(const QStringList &uris, const QString &startupId);

private:
    BusService m_service;
};

} // namespace tarnbolt::platform
