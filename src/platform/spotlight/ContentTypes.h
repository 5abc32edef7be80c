#pragma once

#include "platform/spotlight/FileTree.h"

#include <QByteArrayView>
#include <QString>

namespace tarnbolt::platform::ContentTypes {

// Whether an item conforms to a uniform type identifier such as
// "public.image" or "com.adobe.pdf". The type is told by the name's
// extension (case-insensitive) and, for folders, by the item's kind:
// "public.folder" is a folder that is not a package; an application
// ("com.apple.application-bundle") is a ".app" bundle, a ".desktop" entry or
// an ".AppImage". An identifier that is not known here conforms nothing.
bool conforms(QByteArrayView name, FileTree::Kind kind, const QString &identifier);

// Whether the identifier is one that `conforms` knows.
bool isKnown(const QString &identifier);

} // namespace tarnbolt::platform::ContentTypes
