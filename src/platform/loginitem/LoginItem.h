#pragma once

#include <QString>

#include <memory>

namespace tarnbolt::platform {

// Whether the program starts when the user logs in.
class LoginItem {
public:
    enum class Status { notRegistered, enabled, requiresApproval, notFound };

    virtual ~LoginItem() = default;
    virtual Status status() const = 0;
    // Both answer false when the change could not be made.
    virtual bool registerItem() = 0;
    virtual bool unregisterItem() = 0;

    static LoginItem &shared();
    static std::unique_ptr<LoginItem> makeDefault();
};

// The Linux implementation: the desktop's autostart entry "tarnbolt.desktop"
// in the user's autostart folder (TARNBOLT_AUTOSTART_DIR overrides the folder).
class XdgAutostartLoginItem final : public LoginItem {
public:
    explicit XdgAutostartLoginItem(QString folder = defaultFolder(), QString executable = {});

    Status status() const override;
    bool registerItem() override;
    bool unregisterItem() override;

    QString entryPath() const;
    static QString defaultFolder();
    // One argument as an Exec key's value writes it: quoted and escaped by the Desktop
    // Entry rules, so that the desktop runs exactly that path.
    static QString execArgument(const QString &argument);
    // A string key's value (TryExec's) as the Desktop Entry rules write it.
    static QString stringValue(const QString &text);

private:
    QString m_folder;
    QString m_executable;
};

// The fake: holds a status; registering and unregistering can be made to fail.
class FakeLoginItem final : public LoginItem {
public:
    Status status() const override { return m_status; }
    bool registerItem() override
    {
        ++m_registerCalls;
        if (m_failing)
            return false;
        m_status = Status::enabled;
        return true;
    }
    bool unregisterItem() override
    {
        ++m_unregisterCalls;
        if (m_failing)
            return false;
        m_status = Status::notRegistered;
        return true;
    }

    Status m_status = Status::notRegistered;
    bool m_failing = false;
    int m_registerCalls = 0;
    int m_unregisterCalls = 0;
};

} // namespace tarnbolt::platform
