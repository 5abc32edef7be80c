#include "platform/settings/JsonSettingsStore.h"

#include "platform/datafiles/DataFile.h"
#include "platform/log/Log.h"

#include <QJsonArray>
#include <QJsonObject>

namespace tarnbolt::platform {

namespace {

const QString kDataTag = QStringLiteral("$data");

} // namespace

JsonSettingsStore::JsonSettingsStore(QString path)
    : m_path(std::move(path))
{
    const DataFile::ReadResult read = DataFile::readJson(m_path);
    switch (read.status) {
    case DataFile::ReadStatus::Missing:
        break;
    case DataFile::ReadStatus::Ok:
        if (read.document.isObject()) {
            const QJsonObject object = read.document.object();
            for (auto it = object.begin(); it != object.end(); ++it)
                m_values.insert(it.key(), fromJson(it.value()));
            break;
        }
        [[fallthrough]];
    case DataFile::ReadStatus::Unreadable:
        logLine(QStringLiteral("the settings file %1 cannot be read (%2); starting with defaults")
                    .arg(m_path, read.error.isEmpty() ? QStringLiteral("not a JSON object") : read.error));
        m_setAsideBeforeWrite = true;
        break;
    }
}

bool JsonSettingsStore::contains(const QString &key) const
{
    return m_values.contains(key);
}

QVariant JsonSettingsStore::value(const QString &key) const
{
    return m_values.value(key);
}

void JsonSettingsStore::setValue(const QString &key, const QVariant &value)
{
    m_values.insert(key, fromJson(toJson(value))); // hold what a reload would read
    save();
    Q_EMIT changed(key);
}

void JsonSettingsStore::remove(const QString &key)
{
    if (m_values.remove(key) == 0)
        return;
    save();
    Q_EMIT changed(key);
}

void JsonSettingsStore::save()
{
    if (m_setAsideBeforeWrite) {
        DataFile::setAsideUnreadable(m_path);
        m_setAsideBeforeWrite = false;
    }
    QJsonObject object;
    for (auto it = m_values.cbegin(); it != m_values.cend(); ++it)
        object.insert(it.key(), toJson(it.value()));
    DataFile::writeJson(m_path, QJsonDocument(object), DataFile::Access::Private);
}

QJsonValue JsonSettingsStore::toJson(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::QByteArray:
        return QJsonObject{{kDataTag, QString::fromLatin1(value.toByteArray().toBase64())}};
    case QMetaType::QStringList:
        return QJsonArray::fromStringList(value.toStringList());
    case QMetaType::QVariantList: {
        QJsonArray array;
        for (const QVariant &element : value.toList())
            array.append(toJson(element));
        return array;
    }
    case QMetaType::QVariantMap: {
        QJsonObject object;
        const QVariantMap map = value.toMap();
        for (auto it = map.cbegin(); it != map.cend(); ++it)
            object.insert(it.key(), toJson(it.value()));
        return object;
    }
    default:
        return QJsonValue::fromVariant(value);
    }
}

QVariant JsonSettingsStore::fromJson(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::Bool:
        return value.toBool();
    case QJsonValue::Double: {
        const double number = value.toDouble();
        const auto whole = static_cast<qint64>(number);
        if (static_cast<double>(whole) == number)
            return QVariant::fromValue(whole);
        return number;
    }
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Array: {
        QVariantList list;
        for (const QJsonValue &element : value.toArray())
            list.append(fromJson(element));
        return list;
    }
    case QJsonValue::Object: {
        const QJsonObject object = value.toObject();
        if (object.size() == 1 && object.value(kDataTag).isString())
            return QByteArray::fromBase64(object.value(kDataTag).toString().toLatin1());
        QVariantMap map;
        for (auto it = object.begin(); it != object.end(); ++it)
            map.insert(it.key(), fromJson(it.value()));
        return map;
    }
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        break;
    }
    return {};
}

} // namespace tarnbolt::platform
