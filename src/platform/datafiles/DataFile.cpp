/*
 * Reads JSON data files, replaces them through QSaveFile, and converts dates to and from seconds.
 * A read reports its outcome as a status instead of logging it, so the caller can tell a first
 * start from a damaged file and pass the latter to setAsideUnreadable() before writing again. JSON
 * writes go through writeBytes(), which sets the permissions and logs failures.
 */
#include "platform/datafiles/DataFile.h"

#include "platform/log/Log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTimeZone>

#include <cmath>

namespace tarnbolt::platform::DataFile {

namespace {

const QDateTime &referenceDate()
{
    static const QDateTime date(QDate(2001, 1, 1), QTime(0, 0), QTimeZone::utc());
    return date;
}

} // namespace

ReadResult readJson(const QString &path)
{
    QFile file(path);
    if (!file.exists())
        return {ReadStatus::Missing, {}, {}};
    if (!file.open(QIODevice::ReadOnly))
        return {ReadStatus::Unreadable, {}, file.errorString()};

    std::optional<Json> document = json::parse(file.readAll());
    if (!document)
        return {ReadStatus::Unreadable, {}, QStringLiteral("not valid JSON")};
    return {ReadStatus::Ok, std::move(*document), {}};
}

bool writeBytes(const QString &path, const QByteArray &bytes, Access access)
{
    const QFileInfo info(path);
    if (!QDir().mkpath(info.absolutePath())) {
        logLine(QStringLiteral("could not create the folder %1").arg(info.absolutePath()));
        return false;
    }

    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        logLine(QStringLiteral("could not write %1: %2").arg(path, file.errorString()));
        return false;
    }
    const QFileDevice::Permissions ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    // Set before the first byte is written, so private text does not sit in the temporary file
    // under wider permissions.
    file.setPermissions(access == Access::Private
                            ? ownerOnly
                            : ownerOnly | QFileDevice::ReadGroup | QFileDevice::ReadOther);
    // The order matters: a short write must not reach commit(), which would put the truncated
    // content in place of the old file.
    if (file.write(bytes) != bytes.size() || !file.commit()) {
        logLine(QStringLiteral("could not write %1: %2").arg(path, file.errorString()));
        file.cancelWriting();
        return false;
    }
    return true;
}

bool writeJson(const QString &path, const Json &document, Access access)
{
    return writeBytes(path, json::dump(document), access);
}

QString setAsideUnreadable(const QString &path)
{
    if (!QFile::exists(path))
        return {};
    // Milliseconds keep apart two files set aside within one second; rename() does not overwrite
    // an existing target.
    const QString stamp = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss-zzz"));
    const QString aside = path + QStringLiteral(".unreadable-") + stamp;
    if (!QFile::rename(path, aside)) {
        logLine(QStringLiteral("could not move the unreadable file %1 aside").arg(path));
        return {};
    }
    logLine(QStringLiteral("kept the unreadable file %1 as %2").arg(path, aside));
    return aside;
}

double toReferenceSeconds(const QDateTime &date)
{
    return static_cast<double>(referenceDate().msecsTo(date)) / 1000.0;
}

QDateTime fromReferenceSeconds(double seconds)
{
    // Rounded, not truncated: 1.005 * 1000 gives 1004.9999999999999 in a double and must become
    // 1005 ms.
    return referenceDate().addMSecs(std::llround(seconds * 1000.0));
}

} // namespace tarnbolt::platform::DataFile
