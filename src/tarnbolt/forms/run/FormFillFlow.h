#pragma once

#include "tarnbolt/forms/AXFormFiller.h"
#include "tarnbolt/forms/BrowserFormFiller.h"
#include "tarnbolt/forms/FormFill.h"
#include "tarnbolt/forms/run/FormFillSink.h"

#include "platform/system/ProgramRestart.h"
#include "util/time/Cancellation.h"

#include <QList>
#include <QObject>
#include <QPair>
#include <QSet>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace tarnbolt {

// The form fill: whether a request asks for one, the fill page after page
// (read, answer, write, follow up, verify, report), the move to the next
// page, more details for the form filled last, and reading the profile
// document. It owns the fill in progress and reaches the views' state only
// through its sink. Every fill is handed its request's stop: once that is
// cancelled nothing more is read, asked, written or shown. One instance lives
// as long as its sink; after it is gone nothing of a fill still running
// reaches the sink. Main thread only.
class FormFillFlow : public QObject {
public:
    explicit FormFillFlow(FormFillSink &sink, QObject *parent = nullptr);
    ~FormFillFlow() override;

    static constexpr qsizetype kProfileDocumentCharacters = 20000;
    static constexpr int kAutoAdvancePageLimit = 10;
    // The editable roles the native form filler works on.
    static const QStringList &editableFormRoles();

    // A request asks to fill the form of the captured browser (or the last
    // active one): fills it and answers true. Answers false, touching
    // nothing, when the request is no fill or the page has no fields (the
    // agent takes it then). The quick action's prompt outside a browser
    // answers with a hint.
    QCoro::Task<bool> fillRequest(QString text, platform::CancellationToken stop);
    // The text gives more details for the form filled last (its report shows,
    // nothing runs).
    bool takesDetails(const QString &text) const;
    // Fills the form filled last again with those details.
    void fillWithDetails(const QString &text, platform::CancellationToken stop);
    // A fill waits at a page's Next control.
    bool canContinue() const { return formWizard.has_value(); }
    // The result view's "Next page": remembers the page's answers, presses the
    // form's Next control and fills what follows.
    void continueFill(platform::CancellationToken stop);
    // The user's Stop reached a fill: it cannot be continued; what it wrote
    // stays in the form and the report of its earlier pages stays shown.
    void stop();
    // A new request: the answers of earlier pages and the drafts are forgotten.
    void forgetEarlierPages();
    // The shown result is cleared: no fill waits any more.
    void dropFill() { formWizard.reset(); }

    // The question and answer pairs now in the last filled form, drafts left out.
    QCoro::Task<QList<FormAnswerPair>> currentFormAnswers();
    // Reads the document at `path` as the profile document (its first
    // characters) and says so in the status; a failure is the status.
    QCoro::Task<> attachDocument(QString path);

    // The page-script form filler (the shared page-script runner).
    std::unique_ptr<BrowserFormFiller> formFiller;
    std::unique_ptr<AXFormFiller> axFiller;
    // The waits of the fill, scaled (the tests and the benchmark shorten them).
    double formWaitScale = 1.0;

    // The fill's state (the tests read and set it).
    std::optional<FormWizard> formWizard;
    std::optional<QString> lastFormPrompt;
    std::optional<FilledForm> lastFilledForm;
    QList<QPair<QString, QString>> earlierPageAnswers; // (question, value) of earlier form pages
    QSet<QString> formDrafts;

private:
    friend class FormPageRun;
    // The pages of a fill, one page, and the move to the next page; each
    // ends without touching the sink once `stop` is cancelled.
    QCoro::Task<> fillPages(platform::CancellationToken stop);
    QCoro::Task<std::optional<FormPageResult>> fillPage(FormWizard wizard, platform::CancellationToken stop);
    QCoro::Task<bool> advancePage(FormWizard wizard, platform::CancellationToken stop);
    // The move to the next page of a page filled through its accessibility
    // tree: its Next control pressed over the accessibility bus, and the
    // next step waited for by the fields it shows.
    QCoro::Task<bool> advanceByAccessibility(FormWizard wizard, platform::CancellationToken stop);
    // Ends a move to the next page with `message`; one that can be tried
    // again keeps the fill and its Next page offer. Answers false.
    bool giveUpAdvance(const FormWizard &wizard, const QString &message, bool canRetry);
    // The report says the form goes on past `label`, and those steps are the user's.
    void noteStepsLeft(const QString &label);
    // Ends a form-fill step: not working, the status, "Fill Form" as the last
    // command, no undo; with an output, the output shown in the results.
    void finishStep(const QString &status, const std::optional<QString> &output);
    void setNextStep(const std::optional<QString> &label);
    QCoro::Task<> waitForForm(int milliseconds);
    // Asks to restart a Chromium-family browser (process `pid`, started
    // with `started`) with form filling on; on Yes restarts it with its
    // tabs and answers its window once that window's page shows fields.
    // Nothing when the user said No, it could not restart or no page
    // showed (the step is finished then), or on a stop.
    QCoro::Task<std::optional<platform::WorkspaceWindow>>
    restartWithFormFilling(WebBrowser browser, std::optional<platform::WorkspaceWindow> window, qint64 pid,
                           std::optional<platform::StartedCommand> started, platform::CancellationToken stop);

    FormFillSink &m_sink;
};

} // namespace tarnbolt
