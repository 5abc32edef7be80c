/*
 * Reads settings by type and saves copies of values their reader cannot use, on top of the virtual
 * calls a store implements. Each typed reader fetches through value() and checks the held type
 * before converting, so an absent key's invalid QVariant and a value of another type both give
 * nothing instead of a QVariant conversion. keepUnreadable() gets its bytes from storedBytes(),
 * which picks raw data or JSON text. The in-memory store keeps a map, counts its writes and emits
 * changed().
 */
#include "platform/settings/SettingsStore.h"

#include "util/Shared.h"
#include "util/datafiles/DataFile.h"
#include "util/paths/AppPaths.h"
#include "platform/settings/JsonSettingsStore.h"

#include <cmath>

namespace tarnbolt::platform {

namespace {

// Bool is left out, so a stored true is not read as the number 1.
bool isNumber(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
        return true;
    default:
        return false;
    }
}

} // namespace

std::optional<bool> SettingsStore::boolValue(const QString &key) const
{
    const QVariant stored = value(key);
    if (stored.typeId() != QMetaType::Bool)
        return std::nullopt;
    return stored.toBool();
}

std::optional<QString> SettingsStore::stringValue(const QString &key) const
{
    const QVariant stored = value(key);
    if (stored.typeId() != QMetaType::QString)
        return std::nullopt;
    return stored.toString();
}

std::optional<double> SettingsStore::numberValue(const QString &key) const
{
    const QVariant stored = value(key);
    if (!isNumber(stored))
        return std::nullopt;
    return stored.toDouble();
}

std::optional<qint64> SettingsStore::integerValue(const QString &key) const
{
    const QVariant stored = value(key);
    if (!isNumber(stored))
        return std::nullopt;
    // 3.0 gives 3 and 3.5 gives nothing; NaN fails both comparisons, so the negated range test
    // turns it away before the cast.
    const double number = stored.toDouble();
    // Whole numbers within qint64 only (2^63 itself is out of range).
    if (!(number >= -9223372036854775808.0 && number < 9223372036854775808.0) || number != std::trunc(number))
        return std::nullopt;
    return static_cast<qint64>(number);
}

std::optional<QStringList> SettingsStore::stringListValue(const QString &key) const
{
    const QVariant stored = value(key);
    if (stored.typeId() == QMetaType::QStringList)
        return stored.toStringList();
    // A list may also be held as QVariantList: one element that is not text rejects it whole,
    // while an empty one gives an empty list.
    if (stored.typeId() != QMetaType::QVariantList)
        return std::nullopt;
    QStringList texts;
    for (const QVariant &element : stored.toList()) {
        if (element.typeId() != QMetaType::QString)
            return std::nullopt;
        texts.append(element.toString());
    }
    return texts;
}

std::optional<QByteArray> SettingsStore::dataValue(const QString &key) const
{
    const QVariant stored = value(key);
    if (stored.typeId() != QMetaType::QByteArray)
        return std::nullopt;
    return stored.toByteArray();
}

QByteArray SettingsStore::storedBytes(const QString &key) const
{
    if (!contains(key))
        return {};
    // Raw data is returned as its own bytes, not as JSON text.
    if (const std::optional<QByteArray> data = dataValue(key))
        return *data;
    return storedJson(key);
}

QByteArray SettingsStore::storedJson(const QString &key) const
{
    // Serialises the current value anew; a store that holds the text as read overrides this.
    return json::dump(JsonSettingsStore::toJson(value(key)));
}

bool SettingsStore::keepUnreadable(const QString &key, const QString &name) const
{
    if (!contains(key))
        return true;
    // An empty result from DataFile counts as not kept.
    return !DataFile::keepUnreadable(AppPaths::dataFile(name + QStringLiteral(".json")), storedBytes(key)).isEmpty();
}

SettingsStore &SettingsStore::shared()
{
    return Shared<SettingsStore>::get();
}

std::unique_ptr<SettingsStore> SettingsStore::makeDefault()
{
    return std::make_unique<JsonSettingsStore>(AppPaths::settingsFile());
}

bool MemorySettingsStore::contains(const QString &key) const
{
    return m_values.contains(key);
}

QVariant MemorySettingsStore::value(const QString &key) const
{
    return m_values.value(key);
}

void MemorySettingsStore::setValue(const QString &key, const QVariant &value)
{
    m_values.insert(key, value);
    // Counted before the signal, so a directly connected slot sees the new count; setting an equal
    // value counts too.
    ++m_writes;
    Q_EMIT changed(key);
}

void MemorySettingsStore::remove(const QString &key)
{
    // Removing an absent key neither counts as a write nor signals.
    if (m_values.remove(key) > 0) {
        ++m_writes;
        Q_EMIT changed(key);
    }
}

} // namespace tarnbolt::platform
