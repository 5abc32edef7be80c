#include "platform/settings/JsonSettingsStore.h"

#include "util/datafiles/DataFile.h"
#include "util/log/Log.h"

#include <QFile>


namespace tarnbolt::platform {

namespace {

constexpr const char *kDataTag = "$data";

} // namespace

JsonSettingsStore::JsonSettingsStore(QString path)
    : m_path(std::move(path))
{
    const DataFile::ReadResult read = DataFile::readJson(m_path);
    switch (read.status) {
    case DataFile::ReadStatus::Missing:
        break;
    case DataFile::ReadStatus::Ok:
        if (read.document.is_object()) {
            for (auto it = read.document.begin(); it != read.document.end(); ++it) {
                const QString key = QString::fromStdString(it.key());
                m_values.insert(key, fromJson(it.value()));
                m_loadedJson.insert(key, json::dump(it.value()));
            }
            break;
        }
        [[fallthrough]];
    case DataFile::ReadStatus::Unreadable:
        logLine(QStringLiteral("the settings file %1 cannot be read (%2); starting with defaults")
                    .arg(m_path, read.error.isEmpty() ? QStringLiteral("not a JSON object") : read.error));
        m_keepFileBeforeWrite = DataFile::setAsideUnreadable(m_path).isEmpty();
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

QByteArray JsonSettingsStore::storedJson(const QString &key) const
{
    const auto loaded = m_loadedJson.constFind(key);
    return loaded != m_loadedJson.cend() ? *loaded : SettingsStore::storedJson(key);
}

void JsonSettingsStore::setValue(const QString &key, const QVariant &value)
{
    m_values.insert(key, fromJson(toJson(value))); // hold what a reload would read
    m_loadedJson.remove(key);
    save();
    Q_EMIT changed(key);
}

void JsonSettingsStore::remove(const QString &key)
{
    if (m_values.remove(key) == 0)
        return;
    m_loadedJson.remove(key);
    save();
    Q_EMIT changed(key);
}

void JsonSettingsStore::save()
{
    if (m_keepFileBeforeWrite) {
        // The unreadable file could not be moved aside when it was read:
        // the values stay in memory until it can.
        if (QFile::exists(m_path) && DataFile::setAsideUnreadable(m_path).isEmpty())
            return;
        m_keepFileBeforeWrite = false;
    }
    Json object = Json::object();
    for (auto it = m_values.cbegin(); it != m_values.cend(); ++it)
        object[it.key().toStdString()] = toJson(it.value());
    DataFile::writeJson(m_path, object, DataFile::Access::Private);
}

Json JsonSettingsStore::toJson(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Bool:
        return value.toBool();
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
        return value.toLongLong();
    case QMetaType::ULongLong:
        return value.toULongLong();
    case QMetaType::Double:
    case QMetaType::Float:
        return value.toDouble();
    case QMetaType::QString:
        return json::from(value.toString());
    case QMetaType::QByteArray:
        return Json::object({{kDataTag, value.toByteArray().toBase64().toStdString()}});
    case QMetaType::QStringList: {
        Json array = Json::array();
        for (const QString &text : value.toStringList())
            array.push_back(json::from(text));
        return array;
    }
    case QMetaType::QVariantList: {
        Json array = Json::array();
        for (const QVariant &element : value.toList())
            array.push_back(toJson(element));
        return array;
    }
    case QMetaType::QVariantMap: {
        Json object = Json::object();
        const QVariantMap map = value.toMap();
        for (auto it = map.cbegin(); it != map.cend(); ++it)
            object[it.key().toStdString()] = toJson(it.value());
        return object;
    }
    default:
        return nullptr;
    }
}

QVariant JsonSettingsStore::fromJson(const Json &value)
{
    switch (value.type()) {
    case Json::value_t::boolean:
        return value.get<bool>();
    case Json::value_t::number_integer:
        return QVariant::fromValue(value.get<qint64>());
    case Json::value_t::number_unsigned:
        return QVariant::fromValue(value.get<quint64>());
    case Json::value_t::number_float:
        return value.get<double>();
    case Json::value_t::string:
        return *json::string(value);
    case Json::value_t::array: {
        QVariantList list;
        for (const Json &element : value)
            list.append(fromJson(element));
        return list;
    }
    case Json::value_t::object: {
        if (value.size() == 1 && value.contains(kDataTag) && value[kDataTag].is_string()) {
            QByteArray::FromBase64Result data = QByteArray::fromBase64Encoding(
                QByteArray::fromStdString(value[kDataTag].get<std::string>()), QByteArray::AbortOnBase64DecodingErrors);
            if (data)
                return std::move(*data);
        }
        QVariantMap map;
        for (auto it = value.begin(); it != value.end(); ++it)
            map.insert(QString::fromStdString(it.key()), fromJson(it.value()));
        return map;
    }
    default:
        return {};
    }
}

} // namespace tarnbolt::platform
