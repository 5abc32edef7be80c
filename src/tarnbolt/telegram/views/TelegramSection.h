#pragma once

// The state behind the settings section "Control from Telegram": what it
// shows comes from the remote, what it does goes to the remote. The
// settings surfaces show the section (TelegramSettingsSection.qml, loaded
// from qrc:/tarnbolt/telegram/views/) with one of these as its `state`, and
// only while the remote's `isAvailable` holds.

#include <QObject>
#include <QPointer>
#include <QString>

namespace tarnbolt {

class TelegramRemote;

class TelegramSection : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool linked READ linked NOTIFY changed)
    Q_PROPERTY(bool linking READ linking NOTIFY changed)
    Q_PROPERTY(bool enabled READ enabled WRITE setEnabled NOTIFY changed)
    Q_PROPERTY(QString subtitle READ subtitle NOTIFY changed)
    Q_PROPERTY(QString connectedText READ connectedText NOTIFY changed)
    Q_PROPERTY(bool showsOpenChat READ showsOpenChat NOTIFY changed)
    Q_PROPERTY(QString disconnectLabel READ disconnectLabel NOTIFY changed)
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
    // Whether the section is on show: while the backend's relay is available.
    Q_PROPERTY(bool shown READ shown NOTIFY changed)
public:
    explicit TelegramSection(TelegramRemote &remote, QObject *parent = nullptr);

    // The path of the section's view in the resources.
    static QString viewUrl() { return QStringLiteral("qrc:/tarnbolt/telegram/views/TelegramSettingsSection.qml"); }

    bool linked() const;
    bool linking() const;
    bool enabled() const;
    void setEnabled(bool on);
    QString subtitle() const;
    QString connectedText() const;
    bool showsOpenChat() const;
    QString disconnectLabel() const;
    QString errorText() const;
    bool shown() const;

    // The section's place came on screen: the link state, names and bot are
    // fetched (and whether the relay is available at all).
    Q_INVOKABLE void appeared();
    // "Connect Telegram" and "Open Telegram again": a fresh link, opened.
    Q_INVOKABLE void connectAccount();
    Q_INVOKABLE void cancelLinking();
    Q_INVOKABLE void openChat();
    // The first tap asks "Disconnect?", the second unlinks.
    Q_INVOKABLE void tapDisconnect();

Q_SIGNALS:
    void changed();

private:
    QPointer<TelegramRemote> m_remote;
    bool m_confirmDisconnect = false;
    bool m_lastLinked = false;
};

} // namespace tarnbolt
