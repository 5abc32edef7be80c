#pragma once

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <memory>

namespace tarnbolt::platform {

// The outcome of one script run in a browser's front tab.
struct PageScriptResult {
    enum class Status {
        ok,          // `text` is the script's result
        noListener,  // the browser process does not listen for remote debugging
        noPage,      // the browser shows no web page in front: no open tab, or one of its own pages
        failed,      // the script threw or the browser refused it; `message` says why
    };
    Status status = Status::failed;
    QString text;    // the script's string result; empty when it returned no string
    QString message; // why it failed

    static PageScriptResult success(QString text) { return {Status::ok, std::move(text), {}}; }
    static PageScriptResult failure(Status status, QString message = {}) { return {status, {}, std::move(message)}; }
};

// Whether an address is one of a browser's own pages, never a form to fill:
// its new tab, settings, error and blank pages, its built-in tools
// ("chrome://settings/", "chrome-error://…", "about:preferences", "about:blank").
// A page of an extension is a page like any other.
bool isBrowsersOwnPage(const QString &address);

// A part of the front tab whose document is of another origin: the frame's
// id for `runInFrame` and the origin its document comes from
// ("https://pay.example.com").
struct PageFrame {
    QString id;
    QString origin;

    bool operator==(const PageFrame &) const = default;
};

// Runs JavaScript in the front tab of a browser that the user runs.
//
// The script is one expression whose value is a string; values from outside
// reach it as JSON data the caller builds, never as script text. Each run is
// bounded in time; runs in the same browser happen one after the other.
class PageScripts {
public:
    virtual ~PageScripts() = default;

    // Runs `script` in the front tab of the browser whose main process is `pid`.
    virtual QCoro::Task<PageScriptResult> run(qint64 pid, QString script) = 0;

    // The parts of the front tab that its own scripts cannot look into:
    // frames whose document is of another origin than the document around
    // them (another site's, often in a process of its own), in the order of
    // the page, each shown to the user: `shownTest` is a JavaScript function
    // called on the frame's element in the document around it, which answers
    // true for a frame the user sees. A frame inside a part not listed is
    // not listed either.
    virtual QCoro::Task<QList<PageFrame>> otherOriginFrames(qint64 pid, QString shownTest);
    // Runs `script` in the document of frame `frame` of the front tab, as
    // `run` does in the page.
    virtual QCoro::Task<PageScriptResult> runInFrame(qint64 pid, QString frame, QString script);

    static PageScripts &shared();
    static std::unique_ptr<PageScripts> makeDefault();
};

// For tests: answers from a queue of results (an empty queue answers with an
// empty text) and records every script it was given.
class FakePageScripts final : public PageScripts {
public:
    QCoro::Task<PageScriptResult> run(qint64 pid, QString script) override;
    QCoro::Task<QList<PageFrame>> otherOriginFrames(qint64 pid, QString shownTest) override;
    QCoro::Task<PageScriptResult> runInFrame(qint64 pid, QString frame, QString script) override;

    QList<PageScriptResult> answers; // taken from the front
    QStringList scripts;             // every script run, in order
    QList<qint64> pids;
    QStringList frames;              // where each script ran: empty for the page
    QList<PageFrame> otherFrames;    // what `otherOriginFrames` answers
};

} // namespace tarnbolt::platform
