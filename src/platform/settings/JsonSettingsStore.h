#pragma once

#include "util/json/Json.h"
#include "platform/settings/SettingsStore.h"

#include <QHash>

namespace tarnbolt::platform {

// The settings as one JSON object in a file of their own (private to the
// user), rewritten whole and atomically on every change.
//
// Types survive the round trip: bools, numbers, texts and lists are stored as
// JSON values; raw data as {"$data": "<Base64>"} (an object whose text is not
// valid Base64 stays an object). A settings file that cannot be read (not
// JSON, nested too deep, no object) starts the program with every default; it
// is moved aside at once (see DataFile::setAsideUnreadable), and no write
// replaces it until that has happened. A value over kMaxValueBytes is not
// loaded: the file is kept whole beside it first (DataFile::keepUnreadable,
// "settings.unreadable.json"), and the value is left out of it from then on;
// the other values load as usual, without the big one ever being parsed.
// A file that holds a complete settings object followed by anything else (a
// tail of NUL bytes a crash of the file system left, a second copy cut
// short) loads that object: only the tail is kept aside
// (DataFile::keepUnreadable) and the file is rewritten without it.
class JsonSettingsStore final : public SettingsStore {
    Q_OBJECT
public:
    static constexpr qsizetype kMaxValueBytes = 4 * 1024 * 1024;

    explicit JsonSettingsStore(QString path);

    bool contains(const QString &key) const override;
    QVariant value(const QString &key) const override;
    void setValue(const QString &key, const QVariant &value) override;
    void remove(const QString &key) override;

    const QString &path() const { return m_path; }
    QString setAsideFile() const override { return m_setAside; }

    // The length of the complete JSON object `text` starts with (after white
    // space), through its closing brace; 0 when it starts with none. Only
    // strings and brackets are followed; the object's parser checks the rest.
    static qsizetype leadingObjectLength(QByteArrayView text);

    // Converts between stored JSON and setting values; exposed for tests.
    static Json toJson(const QVariant &value);
    static QVariant fromJson(const Json &value);

protected:
    QByteArray storedJson(const QString &key) const override;

private:
    void save();
    // Loads the members of the settings object one by one, leaving out the
    // values too large to load; false when the text is no JSON object.
    bool loadMembers(const QByteArray &bytes);
    // Loads the complete object the file starts with and keeps the rest
    // aside; false when it starts with none or nothing follows it.
    bool loadLeadingObject(const QByteArray &bytes);

    QString m_path;
    QVariantMap m_values;
    QHash<QString, QByteArray> m_loadedJson; // the JSON text of each value as read, until it is rewritten
    bool m_keepFileBeforeWrite = false;
    QString m_setAside;
};

} // namespace tarnbolt::platform
