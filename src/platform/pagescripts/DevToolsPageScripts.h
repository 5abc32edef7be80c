#pragma once

#include "platform/pagescripts/PageScripts.h"

#include <QObject>
#include <QUrl>

#include <chrono>
#include <optional>

namespace tarnbolt::platform {

// Page scripts over the DevTools protocol of a Chromium-family browser that
// was started with remote debugging ("--remote-debugging-port").
//
// Only a listener that the browser's own process holds is trusted: the
// socket's inode in /proc/net/tcp{,6} must be one of the process's open
// files, and the listener must be bound to the loopback (or every)
// address. A port some other program opened is never asked.
//
// The front tab is the first "page" target of /json/list: Chromium lists its
// tabs by their last activation, newest first, so that is the tab the user
// last brought forward (the visible tab of the front window).
class DevToolsPageScripts final : public QObject, public PageScripts {
    Q_OBJECT
public:
    explicit DevToolsPageScripts(QString procRoot = defaultProcRoot());

    QCoro::Task<PageScriptResult> run(qint64 pid, QString script) override;
    // A frame in a process of its own is a target of its own: the page's
    // connection attaches to it (Target.setAutoAttach, flattened) and talks
    // to it as a session of that connection. A frame is named by its frame id.
    QCoro::Task<QList<PageFrame>> otherOriginFrames(qint64 pid, QString shownTest) override;
    QCoro::Task<PageScriptResult> runInFrame(qint64 pid, QString frame, QString script) override;

    // How long one exchange with the browser may take (each HTTP request,
    // the WebSocket handshake, one evaluation).
    std::chrono::milliseconds timeout{10'000};

    // The loopback TCP ports on which the process `pid` listens.
    QList<quint16> listeningPorts(qint64 pid) const;

    // "/proc", or $TARNBOLT_PROC_ROOT.
    static QString defaultProcRoot();

    // The WebSocket address of the front tab in a /json/list answer of the
    // listener on `port`; none when there is no tab, or when the front tab
    // shows one of the browser's own pages. A target that points at another
    // host or port is passed over.
    static std::optional<QUrl> frontTabSocket(const QByteArray &listJson, quint16 port);

signals:
    void idle();

private:
    // The front tab's socket, or why there is none.
    struct FrontTab {
        std::optional<QUrl> socket;
        PageScriptResult::Status missing = PageScriptResult::Status::noListener;
    };
    QCoro::Task<void> takeTurn();
    void endTurn();
    QCoro::Task<FrontTab> frontTab(qint64 pid);
    QCoro::Task<std::optional<QByteArray>> httpGet(quint16 port, QString path);
    // Runs `script` in the page, or in frame `frame` when one is named;
    // `shownTest` set: lists the other origins' frames instead.
    QCoro::Task<PageScriptResult> talk(qint64 pid, QString frame, QString script, QString shownTest);

    QString m_procRoot;
    bool m_busy = false;
};

} // namespace tarnbolt::platform
