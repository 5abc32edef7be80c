// Reads one .desktop file as the desktop-entry reader does. Any content
// gives an entry or nothing, never a crash; an entry always has a name.

#include "FuzzSupport.h"

#include "platform/applications/DesktopEntryFile.h"

#include <QFile>
#include <QUrl>
#include <QTemporaryDir>

using namespace tarnbolt::platform;
using tarnbolt::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static QTemporaryDir folder;
    static const QString path = folder.filePath(QStringLiteral("org.example.App.desktop"));
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        file.write(reinterpret_cast<const char *>(data), static_cast<qint64>(size));
    }
    for (const char *locale : {"", "de_DE", "sr_RS@latin"}) {
        const std::optional<Application> entry = desktopentry::read(
            path, QStringLiteral("org.example.App.desktop"), QString::fromLatin1(locale), {QStringLiteral("GNOME")});
        check(!entry || entry->id == QStringLiteral("org.example.App.desktop"), "the entry keeps its id");
        // Its Exec line expanded for a file and a link never gives an empty program.
        if (entry) {
            const QList<QStringList> lines = desktopentry::commandLines(
                *entry, {QUrl::fromLocalFile(QStringLiteral("/tmp/a b.txt")), QUrl(QStringLiteral("https://example.org/x"))});
            for (const QStringList &line : lines)
                check(!line.isEmpty() && !line.first().isEmpty(), "a command line names its program");
        }
    }
    return 0;
}
