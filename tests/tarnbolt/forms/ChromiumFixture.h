#pragma once

#include "platform/pagescripts/DevToolsPageScripts.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QPointer>
#include <QString>
#include <QTcpServer>
#include <QTemporaryDir>

#include <memory>
#include <utility>

namespace tarnbolt::test {

// Ends a program the test started: asked first, killed when it does not go.
void endProcess(QProcess &process);

// Serves the files of one folder over plain HTTP on a loopback port, and
// keeps what was asked (a page tells its state by asking for it).
class FixtureServer : public QTcpServer {
public:
    explicit FixtureServer(QString folder);
    quint16 port() const { return serverPort(); }
    // Every request's target ("/state?..."), in arrival order.
    const QStringList &requested() const { return m_requested; }
    // The state the page named `page` told last (GET /state?{json} with its
    // "page"); empty before it told any.
    QJsonObject state(const QString &page) const;
    // Requests for the file `fileName` wait unanswered (a page that is
    // slow to come) until `release`.
    void hold(const QString &fileName) { m_held = fileName; }
    void release();

private:
    void answer(QTcpSocket *socket);
    void respond(QTcpSocket *socket, const QString &path);
    QString m_folder;
    QStringList m_requested;
    QString m_held;
    QList<std::pair<QPointer<QTcpSocket>, QString>> m_waiting;
};

// A headless Chromium with remote debugging on a loopback port and a fresh
// profile, for the tests of the page scripts. The browser program is
// $TARNBOLT_TEST_CHROMIUM, else "chromium".
class HeadlessChromium {
public:
    HeadlessChromium();
    ~HeadlessChromium();

    bool isRunning() const { return m_port != 0; }
    qint64 pid() const { return m_process.processId(); }
    quint16 port() const { return m_port; }
    QString startError() const { return m_error; }

    // Opens a new tab (it becomes the front one) and waits until its page
    // has loaded; answers the tab's target id.
    QString openTab(const QString &url);
    void activateTab(const QString &id);
    // What the browser lists at /json/list: its pages, and each frame in a
    // process of its own as an "iframe".
    QJsonArray targets();
    void closeTab(const QString &id);

    // Runs an expression in the front tab and answers its string value.
    QString evaluate(const QString &expression);

    platform::DevToolsPageScripts scripts;

private:
    QByteArray request(const QByteArray &verb, const QString &path);

    QTemporaryDir m_profile;
    QProcess m_process;
    quint16 m_port = 0;
    QString m_error;
};

} // namespace tarnbolt::test
