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
        noPage,      // the browser has no open tab
        failed,      // the script threw or the browser refused it; `message` says why
    };
    Status status = Status::failed;
    QString text;    // the script's string result; empty when it returned no string
    QString message; // why it failed

    static PageScriptResult success(QString text) { return {Status::ok, std::move(text), {}}; }
    static PageScriptResult failure(Status status, QString message = {}) { return {status, {}, std::move(message)}; }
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

    static PageScripts &shared();
    static std::unique_ptr<PageScripts> makeDefault();
};

// For tests: answers from a queue of results (an empty queue answers with an
// empty text) and records every script it was given.
class FakePageScripts final : public PageScripts {
public:
    QCoro::Task<PageScriptResult> run(qint64 pid, QString script) override;

    QList<PageScriptResult> answers; // taken from the front
    QStringList scripts;             // every script run, in order
    QList<qint64> pids;
};

} // namespace tarnbolt::platform
