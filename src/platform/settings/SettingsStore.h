#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>
#include <optional>

namespace tarnbolt::platform {

// The user's settings under "tarnbolt." keys. A key that is absent means the
// default written in the code that reads it, so readers ask for a value of a
// given type and get nothing when the key is absent or holds another type.
//
// Values are one of: bool, a number (qint64 or double), text, a list of texts,
// raw data (QByteArray), or a list or map of those. Every write is stored at
// once; nothing waits for the program to quit.
class SettingsStore : public QObject {
    Q_OBJECT
public:
    ~SettingsStore() override = default;

    virtual bool contains(const QString &key) const = 0;
    // The stored value, or an invalid QVariant when the key is absent.
    virtual QVariant value(const QString &key) const = 0;
    virtual void setValue(const QString &key, const QVariant &value) = 0;
    virtual void remove(const QString &key) = 0;
    // Where a settings file that could not be read was moved at start (the
    // program then started with every default); empty when none was.
    virtual QString setAsideFile() const { return {}; }

    // Typed readers: nothing when the key is absent or holds another type.
    std::optional<bool> boolValue(const QString &key) const;
    std::optional<QString> stringValue(const QString &key) const;
    std::optional<double> numberValue(const QString &key) const;
    std::optional<qint64> integerValue(const QString &key) const;
    // Only a list whose every element is text.
    std::optional<QStringList> stringListValue(const QString &key) const;
    std::optional<QByteArray> dataValue(const QString &key) const;

    // The bytes held under `key`, for a copy of a value its reader could not
    // use: the data of a data value, otherwise the value's JSON text as
    // stored. Empty when the key is absent.
    QByteArray storedBytes(const QString &key) const;
    // Keeps those bytes in the data folder as "<name>.unreadable.json" (then
    // "-2" and so on; see DataFile::keepUnreadable) before a write replaces
    // them. Answers whether they are kept (or there is nothing to keep); when
    // not, the caller must leave the value alone.
    bool keepUnreadable(const QString &key, const QString &name) const;

    // The process's store, created on first use (the settings file).
    static SettingsStore &shared();
    static std::unique_ptr<SettingsStore> makeDefault();

Q_SIGNALS:
    void changed(const QString &key);

protected:
    SettingsStore() = default;

    // The JSON text of the value under `key` as stored.
    virtual QByteArray storedJson(const QString &key) const;
};

// Settings kept in memory only: the fake for tests.
class MemorySettingsStore final : public SettingsStore {
    Q_OBJECT
public:
    MemorySettingsStore() = default;

    bool contains(const QString &key) const override;
    QVariant value(const QString &key) const override;
    void setValue(const QString &key, const QVariant &value) override;
    void remove(const QString &key) override;

    int writeCount() const { return m_writes; }

private:
    QVariantMap m_values;
    int m_writes = 0;
};

} // namespace tarnbolt::platform
