#pragma once

// The settings' Server row: the address of the backend the program talks to
// (the setting "tarnbolt.backendURL"; TARNBOLT_BASE_URL in the environment
// wins over it) and "Test connection", which says what it found there:
// nothing reachable, a computer waiting for the owner's approval (with the
// command that approves it), a service without a model, or the model's name.
//
// The test goes through the program's own registration and token
// (TarnboltModel::withWalletToken): it registers only when the program holds
// no token for that server yet, exactly as a request would, so a test never
// leaves a second device waiting on the server.

#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>

namespace tarnbolt {

class TarnboltModel;

class ServerConnection : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString address READ address NOTIFY changed)
    // TARNBOLT_BASE_URL when it is set (it wins over the field); else empty.
    Q_PROPERTY(QString environmentAddress READ environmentAddress CONSTANT)
    // What the last test found; empty before any.
    Q_PROPERTY(QString report READ report NOTIFY changed)
    // "" (no test yet), "testing", "connected", "waiting" or "failed".
    Q_PROPERTY(QString state READ state NOTIFY changed)
public:
    explicit ServerConnection(TarnboltModel &model, QObject *parent = nullptr);
    ~ServerConnection() override;

    QString address() const;
    static QString environmentAddress();
    const QString &report() const { return m_report; }
    const QString &state() const { return m_state; }

    // Stores the address: trimmed, "http://" put before one without a
    // scheme, trailing slashes dropped; a blank one removes the setting (the
    // built-in address then applies). The last report goes.
    Q_INVOKABLE void setAddress(const QString &text);
    // Starts a test (nothing while one runs).
    Q_INVOKABLE void test();

    // The address as it is stored, from what the user typed.
    static QString normalized(const QString &text);

signals:
    void changed();

private:
    void finish(const QString &state, const QString &report);

    QPointer<TarnboltModel> m_model;
    QString m_report;
    QString m_state;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace tarnbolt
