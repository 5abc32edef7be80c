#pragma once

#include "platform/json/Json.h"
#include "platform/settings/SettingsStore.h"

namespace tarnbolt::platform {

// The settings as one JSON object in a file of their own (private to the
// user), rewritten whole and atomically on every change.
//
// Types survive the round trip: bools, numbers, texts and lists are stored as
// JSON values; raw data as {"$data": "<Base64>"}. A settings file that cannot
// be read starts the program with every default; it is moved aside before the
// first write so that nothing it held is lost.
class JsonSettingsStore final : public SettingsStore {
    Q_OBJECT
public:
    explicit JsonSettingsStore(QString path);

    bool contains(const QString &key) const override;
    QVariant value(const QString &key) const override;
    void setValue(const QString &key, const QVariant &value) override;
    void remove(const QString &key) override;

    const QString &path() const { return m_path; }

    // Converts between stored JSON and setting values; exposed for tests.
    static Json toJson(const QVariant &value);
    static QVariant fromJson(const Json &value);

private:
    void save();

    QString m_path;
    QVariantMap m_values;
    bool m_setAsideBeforeWrite = false;
};

} // namespace tarnbolt::platform
