#pragma once

#include <QObject>
#include <QString>

#include <memory>

class QLocalServer;

namespace tarnbolt::platform {

// Keeps one running program per user. A second launch hands a "reopen"
// request to the running one and steps aside.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    ~SingleInstance() override = default;

    // Tries to become the running instance. Answers false when another
    // instance already runs; that one has then been asked to reopen.
    virtual bool claim() = 0;

Q_SIGNALS:
    // A later launch asked this, the running instance, to reopen.
    void reopenRequested();
};

// The Linux implementation: a local socket in the user's runtime folder.
class LocalSocketSingleInstance final : public SingleInstance {
    Q_OBJECT
public:
    // `name` is the socket's name (a path in the user's runtime folder by default).
    explicit LocalSocketSingleInstance(QString name = defaultName());
    ~LocalSocketSingleInstance() override;

    bool claim() override;

    static QString defaultName();

private:
    QString m_name;
    std::unique_ptr<QLocalServer> m_server;
};

// The fake: answers what the test says and reopens on request.
class FakeSingleInstance final : public SingleInstance {
    Q_OBJECT
public:
    explicit FakeSingleInstance(bool first = true)
        : m_first(first)
    {
    }
    bool claim() override { return m_first; }
    void simulateSecondLaunch() { Q_EMIT reopenRequested(); }

private:
    bool m_first;
};

} // namespace tarnbolt::platform
