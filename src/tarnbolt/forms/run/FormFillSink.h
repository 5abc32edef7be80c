#pragma once

#include "tarnbolt/backend/BackendAPI.h"
#include "tarnbolt/forms/FormFill.h"
#include "tarnbolt/tools/AccessibilityManager.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace tarnbolt {

// What the form fill may change of the state the views show: the status, the
// working flag, the prompt, the report and its saved-answer count, and the
// result of a fill step (its output, the command line, no undo). It reads the
// captured application, the profile document's text and whether the results
// show, and makes its answer requests with the backend token. The model is
// the sink; the flow's tests bring their own.
class FormFillSink {
public:
    virtual ~FormFillSink() = default;

    virtual bool isWorking() const = 0;
    virtual void setIsWorking(bool working) = 0;
    virtual void setStatus(const QString &status) = 0;
    virtual void setPrompt(const QString &prompt) = 0;
    virtual bool showResults() const = 0;
    virtual void setShowResults(bool show) = 0;
    virtual void setCommandOutput(const QString &output) = 0;
    virtual void setLastCommandDescription(const std::optional<QString> &text) = 0;
    // No undo is offered: no undo line, not available, no undo status.
    virtual void clearUndo() = 0;

    virtual const std::optional<FormFillReport> &formFillReport() const = 0;
    virtual void setFormFillReport(const std::optional<FormFillReport> &report) = 0;
    virtual void setSavedFormAnswerCount(const std::optional<int> &count) = 0;

    // The application that was in front when the window opened, when known.
    virtual std::optional<RunningApplication> capturedApp() const = 0;
    // That application's window the user was in, when known: the one window
    // the accessibility road reads and writes.
    virtual std::optional<platform::WorkspaceWindow> capturedWindow() const = 0;
    // The profile document's text (a CV), when one is attached, and its name.
    virtual const std::optional<QString> &profileText() const = 0;
    virtual bool hasProfileDocument() const = 0;
    // A profile document was read: its file name and text are kept and stored.
    virtual void keepProfileDocument(const QString &name, const QString &text) = 0;

    // Shows a question where the request's answer shows, with Yes and No,
    // and waits for the user's answer (true: Yes; a stop answers no).
    virtual QCoro::Task<bool> askYesNo(QString question) = 0;

    // Runs one backend call with the bearer token (registering first when
    // there is none, and once more when the call fails as unauthorized).
    virtual QCoro::Task<TarnboltResponse> withToken(std::function<QCoro::Task<TarnboltResponse>(QString)> call) = 0;
};

} // namespace tarnbolt
