/*
 * Stands in for the desktop's file manager: each call appends its whole URI list as one entry, so
 * tests can tell separate calls apart; startup ids are ignored.
 */
#include "platform/opener/FakeFileManager.h"

#include "platform/opener/XdgOpener.h"

namespace tarnbolt::platform {

FakeFileManager::FakeFileManager()
    : m_service(this, QString::fromLatin1(XdgOpener::kFileManagerService), QString::fromLatin1(XdgOpener::kFileManagerPath))
{
}

void FakeFileManager::ShowItems(const QStringList &uris, const QString &)
{
    shownItems.append(uris);
}

void FakeFileManager::ShowFolders(const QStringList &uris, const QString &)
{
    shownFolders.append(uris);
}

void FakeFileManager::ShowItemProperties(const QStringList &, const QString &)
{
}

} // namespace tarnbolt::platform
