/*
 * Keeps settings in memory as QVariants and mirrors them in one JSON file. The constructor loads
 * the file, falling back to a leading object followed by stray bytes, or to defaults. m_loadedJson
 * holds the JSON of values not changed since loading; setValue() and remove() drop the key there,
 * call save() to rewrite the whole file and then announce the change. toJson() and fromJson()
 * convert in both directions. m_keepFileBeforeWrite stands for content on disk that has no copy
 * yet: while it is set, save() must move the file aside before it writes.
 */
#include "platform/settings/JsonSettingsStore.h"

#include "util/datafiles/DataFile.h"
#include "util/log/Log.h"

#include <QByteArrayView>
#include <QFile>
#include <QList>
#include <QStringList>

#include <optional>


namespace tarnbolt::platform {

namespace {

// Marks a byte array in the file, as {"$data": "SGk="} for the bytes "Hi". Files already written
// depend on it, so toJson() and fromJson() must keep agreeing on it.
constexpr const char *kDataTag = "$data";

// Both views point into the scanned text and are valid only as long as it is.
struct Member {
    QByteArrayView key;   // the key's JSON text, quotes included
    QByteArrayView value; // the value's JSON text
};

bool isJsonSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// The members of a JSON object's text, found without parsing their values
// (only strings and brackets are followed); nothing when the text is not
// shaped as one object. The keys and values are checked by their parser.
std::optional<QList<Member>> objectMembers(QByteArrayView text)
{
    qsizetype i = 0;
    const qsizetype n = text.size();
    const auto skipSpace = [&] {
        while (i < n && isJsonSpace(text[i]))
            ++i;
    };
    // From an opening quote to just past its closing quote.
    const auto skipString = [&] {
        // A backslash takes the next character with it, so an escaped quote does not end the
        // string.
        for (++i; i < n; ++i) {
            if (text[i] == '\\')
                ++i;
            else if (text[i] == '"') {
                ++i;
                return true;
            }
        }
        return false;
    };
    QList<Member> members;
    skipSpace();
    if (i >= n || text[i] != '{')
        return std::nullopt;
    ++i;
    skipSpace();
    if (i < n && text[i] == '}') {
        ++i;
    } else {
        for (;;) {
            if (i >= n || text[i] != '"')
                return std::nullopt;
            const qsizetype keyStart = i;
            if (!skipString())
                return std::nullopt;
            const QByteArrayView key = text.sliced(keyStart, i - keyStart);
            skipSpace();
            if (i >= n || text[i] != ':')
                return std::nullopt;
            ++i;
            skipSpace();
            // The value runs to the comma or closing bracket at depth 0. In {"a":[1,2],"b":3} the
            // comma after 1 is at depth 1 and is passed over, so the value of a is [1,2]. Kinds of
            // brackets are not matched here.
            const qsizetype valueStart = i;
            int depth = 0;
            while (i < n) {
                const char c = text[i];
                if (c == '"') {
                    if (!skipString())
                        return std::nullopt;
                    continue;
                }
                if (c == '{' || c == '[') {
                    ++depth;
                } else if (c == '}' || c == ']') {
                    if (depth == 0)
                        break;
                    --depth;
                } else if (c == ',' && depth == 0) {
                    break;
                }
                ++i;
            }
            if (i >= n)
                return std::nullopt;
            qsizetype valueEnd = i;
            // Trailing white space is cut off, so that the size compared with kMaxValueBytes is
            // the value's own.
            while (valueEnd > valueStart && isJsonSpace(text[valueEnd - 1]))
                --valueEnd;
            members.append({key, text.sliced(valueStart, valueEnd - valueStart)});
            if (text[i] == '}') {
                ++i;
                break;
            }
            ++i; // the comma
            skipSpace();
        }
    }
    skipSpace();
    // Text behind the object makes this fail, which lets the constructor try loadLeadingObject().
    if (i != n)
        return std::nullopt;
    return members;
}

} // namespace

JsonSettingsStore::JsonSettingsStore(QString path)
    : m_path(std::move(path))
{
    QByteArray bytes;
    QString error;
    switch (DataFile::readBytes(m_path, bytes, error, DataFile::Nul::Kept)) {
    case DataFile::ReadStatus::Missing:
        return;
    case DataFile::ReadStatus::Ok:
        // Text with a NUL byte is not parsed whole, but an object that ends before the NUL may
        // still load.
        if ((!bytes.contains('\0') && loadMembers(bytes)) || loadLeadingObject(bytes))
            return;
        error = bytes.contains('\0') ? QStringLiteral("holds a NUL byte") : QStringLiteral("not a JSON object");
        break;
    case DataFile::ReadStatus::Unreadable:
        break;
    }
    logLine(QStringLiteral("the settings file %1 cannot be read (%2); starting with defaults").arg(m_path, error));
    // An empty result means the file is still in place, so save() has to try again before it
    // writes over it.
    m_setAside = DataFile::setAsideUnreadable(m_path);
    m_keepFileBeforeWrite = m_setAside.isEmpty();
}

// Counts from the start of the text, leading white space included, to just past the bracket that
// closes the first object: {"a":1}xyz gives 7. Returns 0 when there is no such object or it is
// never closed.
qsizetype JsonSettingsStore::leadingObjectLength(QByteArrayView text)
{
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n && isJsonSpace(text[i]))
        ++i;
    if (i >= n || text[i] != '{')
        return 0;
    int depth = 0;
    for (; i < n; ++i) {
        const char c = text[i];
        if (c == '"') {
            for (++i; i < n && text[i] != '"'; ++i)
                if (text[i] == '\\')
                    ++i;
            if (i >= n)
                return 0;
        } else if (c == '{' || c == '[') {
            ++depth;
        } else if (c == '}' || c == ']') {
            // Only the depth is followed; mismatched brackets inside are left for the parser to
            // refuse.
            if (--depth == 0)
                return c == '}' ? i + 1 : 0;
        }
    }
    return 0;
}

bool JsonSettingsStore::loadLeadingObject(const QByteArray &bytes)
{
    const qsizetype length = leadingObjectLength(bytes);
    if (length == 0)
        return false;
    const QByteArray object = bytes.left(length);
    qsizetype rest = length; // the white space after the object goes with it
    while (rest < bytes.size() && isJsonSpace(bytes[rest]))
        ++rest;
    // There must be a tail to cut off: without one this is the text the constructor has just
    // refused.
    if (rest == bytes.size() || object.contains('\0') || !loadMembers(object))
        return false;
    // The tail is copied before save() replaces the file without it.
    const QString kept = DataFile::keepUnreadable(m_path, bytes.mid(rest));
    logLine(QStringLiteral("the settings file %1 ends in %2 bytes after its settings, which were loaded%3")
                .arg(m_path)
                .arg(bytes.size() - rest)
                .arg(kept.isEmpty() ? QStringLiteral("; the rest could not be kept") : QStringLiteral("; the rest is kept as ") + kept));
    if (kept.isEmpty())
        m_keepFileBeforeWrite = true; // the whole file goes aside before the next write
    else
        save(); // the file without its tail
    return true;
}

bool JsonSettingsStore::loadMembers(const QByteArray &bytes)
{
    if (bytes.size() <= kMaxValueBytes) {
        // No value can be too large: the text is read as a whole.
        const std::optional<Json> document = json::parse(bytes);
        if (!document || !document->is_object())
            return false;
        for (auto it = document->begin(); it != document->end(); ++it) {
            const QString key = QString::fromStdString(it.key());
            m_values.insert(key, fromJson(it.value()));
            // Taken before the conversion to QVariant; storedJson() hands out this text until the
            // key changes.
            m_loadedJson.insert(key, json::dump(it.value()));
        }
        return true;
    }
    const std::optional<QList<Member>> members = objectMembers(bytes);
    if (!members)
        return false;
    // Collected aside, so that a bad member halfway leaves the store as it was.
    QVariantMap values;
    QHash<QString, QByteArray> loaded;
    QStringList tooLarge;
    for (const Member &member : *members) {
        const std::optional<Json> key = json::parse(member.key);
        if (!key || !key->is_string())
            return false;
        const QString name = QString::fromStdString(key->get<std::string>());
        if (member.value.size() > kMaxValueBytes) {
            tooLarge.append(name);
            // A name may occur twice and the last one counts, so an earlier value must not remain
            // when the later one is too large.
            values.remove(name);
            loaded.remove(name);
            continue;
        }
        const std::optional<Json> value = json::parse(member.value);
        if (!value)
            return false;
        values.insert(name, fromJson(*value));
        loaded.insert(name, json::dump(*value));
    }
    m_values = std::move(values);
    m_loadedJson = std::move(loaded);
    if (!tooLarge.isEmpty()) {
        // The whole file is kept before a write leaves the values out.
        const QString kept = DataFile::keepUnreadable(m_path, bytes);
        logLine(QStringLiteral("the settings %1 are larger than %2 bytes and were not loaded%3")
                    .arg(tooLarge.join(QStringLiteral(", ")))
                    .arg(kMaxValueBytes)
                    .arg(kept.isEmpty() ? QString() : QStringLiteral("; the file is kept as ") + kept));
        // Without a copy, save() has to set the file aside first, or the values left out would be
        // lost.
        m_keepFileBeforeWrite = kept.isEmpty();
    }
    return true;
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
    // The round trip fixes the held types: an int 5 is held as a qint64, a QStringList as a
    // QVariantList, and a type toJson() does not know as an invalid QVariant, with the key still
    // present.
    m_values.insert(key, fromJson(toJson(value))); // hold what a reload would read
    m_loadedJson.remove(key);
    save();
    // Comes after save(), so listeners find the new value in place; it is sent even when the value
    // is the same as before.
    Q_EMIT changed(key);
}

void JsonSettingsStore::remove(const QString &key)
{
    // An absent key causes neither a write nor a signal.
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
        // JSON strings hold text, not arbitrary bytes, hence base64 under the tag.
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
        // Only an object whose sole member is the tag with a string is taken for bytes; further
        // members make it an ordinary map.
        if (value.size() == 1 && value.contains(kDataTag) && value[kDataTag].is_string()) {
            // Decoding gives up on invalid base64, and the object then falls through to be read as
            // a plain map.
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
