/*
 * Finds the program's private files and resolves symbols in modules loaded on demand. A symbol
 * request turns the module's name into a file path, from the override folder or around the running
 * executable, then loads the library and keeps it in a table under a mutex. Data files are sought
 * beside the module first, so overriding the module folder affects them too.
 */
#include "platform/modules/LoadableModule.h"

#include "util/log/Log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLibrary>
#include <QMutex>

#include <map>
#include <memory>
#include <string>

namespace tarnbolt::platform {

namespace {

QString fileName(const char *name)
{
    return QStringLiteral("libtarnbolt-%1.so").arg(QLatin1String(name));
}

QString programDir()
{
    // Read from the kernel: no application object is needed (tests and
    // workers may ask before or without one).
    return QFileInfo(QFile::symLinkTarget(QStringLiteral("/proc/self/exe"))).absolutePath();
}

} // namespace

QString privateFilePath(const QString &fileName)
{
    const QString beside = programDir() + QLatin1Char('/') + fileName;
    if (QFile::exists(beside))
        return beside;
    const QString installed = QDir::cleanPath(programDir() + QStringLiteral("/" TARNBOLT_MODULES_FROM_BIN "/") + fileName);
    // The weak function's address is null in programs linked without it, so it is tested before
    // the call.
    if (tarnbolt_build_bin_dir && !QFile::exists(installed))
        return QString::fromUtf8(tarnbolt_build_bin_dir()) + QLatin1Char('/') + fileName;
    return installed;
}

QString modulePath(const char *name)
{
    const QString overridden = qEnvironmentVariable(kModuleDirEnv);
    if (!overridden.isEmpty())
        return overridden + QLatin1Char('/') + fileName(name);
    return privateFilePath(fileName(name));
}

QString moduleDataPath(const char *name, const QString &file)
{
    const QString built = QFileInfo(modulePath(name)).dir().filePath(file);
    if (QFile::exists(built))
        return built;
    return QDir::cleanPath(programDir() + QStringLiteral("/" TARNBOLT_DATA_FROM_BIN "/") + file);
}

void *moduleSymbol(const char *name, const char *symbol)
{
    static QMutex mutex;
    static std::map<std::string, std::unique_ptr<QLibrary>> loaded;
    QMutexLocker lock(&mutex);
    // A new name gets an empty entry here, so loading is tried once: a library that failed stays
    // in the table, and later calls return null without another attempt.
    std::unique_ptr<QLibrary> &library = loaded[name];
    if (!library) {
        library = std::make_unique<QLibrary>(modulePath(name));
        // Set before load() so that the library stays in memory and the addresses handed out
        // remain valid.
        library->setLoadHints(QLibrary::PreventUnloadHint);
        if (!library->load())
            logLine(QStringLiteral("the module %1 could not be loaded: %2").arg(modulePath(name), library->errorString()));
    }
    if (!library->isLoaded())
        return nullptr;
    void *address = reinterpret_cast<void *>(library->resolve(symbol));
    if (!address)
        logLine(QStringLiteral("the module %1 has no %2").arg(modulePath(name), QLatin1String(symbol)));
    return address;
}

} // namespace tarnbolt::platform
