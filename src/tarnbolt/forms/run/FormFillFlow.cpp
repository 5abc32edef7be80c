/*
 * Fills web and application forms page by page with answers from the assistant, and reports the
 * outcome through the sink. fillRequest() decides whether a request is a form fill at all, finds a
 * way to read the page and starts fillPages(), which runs one FormPageRun per page and then either
 * moves on with advancePage() or leaves a Next step for continueFill(). A FormPageRun reads the
 * fields, asks for answers, writes them, reads the page back and publishes the report. Pages are
 * reached by page scripts or by the accessibility tree, and the road chosen for a page decides
 * which field list counts. The state between pages is formWizard, whose absence means no fill can
 * be continued. The coroutines can outlive the flow or a stop, so the flow's own loops check both
 * after a wait.
 */
#include "tarnbolt/forms/run/FormFillFlow.h"

#include "tarnbolt/agent/ErrorNames.h"

#include "tarnbolt/backend/AgentTransport.h"
#include "tarnbolt/backend/BackendAPI.h"
#include "tarnbolt/backend/ErrorReports.h"
#include "tarnbolt/backend/URLError.h"
#include "tarnbolt/forms/FormAnswerRequest.h"
#include "tarnbolt/forms/FormFillIntent.h"
#include "tarnbolt/forms/FormMemory.h"
#include "tarnbolt/forms/FormPageFill.h"
#include "tarnbolt/forms/FormProfile.h"
#include "tarnbolt/forms/PageReach.h"
#include "tarnbolt/tools/DocumentTextExtractor.h"

#include "platform/pagescripts/PageScripts.h"
#include "platform/system/ProgramRestart.h"
#include "platform/workspace/Workspace.h"
#include "util/coro/KeptTask.h"

#include <QFileInfo>
#include <QPointer>

#include <QCoroTimer>

#include <cmath>

namespace tarnbolt {

namespace {

const QString kFillFormDescription = QStringLiteral("Fill Form");
// Goes through waitForForm(), so formWaitScale stretches or shrinks it; the restart poll further
// down does not.
constexpr int kFormWaitMs = 500;
constexpr int kPageStatePolls = 30;
constexpr int kInvalidReplies = 3;
constexpr int kFieldReadings = 16;
// How long a browser's window may show no page over the accessibility bus
// before the user is told where the form must be.
constexpr std::chrono::milliseconds kPageShowsWithin(10000);
// A restarted browser's window and page are looked for every half second
// for up to a minute.
constexpr auto kRestartPoll = std::chrono::milliseconds(500);
constexpr int kRestartPolls = 120;

// What the user is told when a browser shows no fields to fill.
QString noFieldsAdvice(const QString &browser)
{
    return QStringLiteral("Make sure the form's own tab is the active, front tab in ") + browser
        + QStringLiteral(", the page has finished loading, then try again.");
}

// The default text form of a script failure, for the maker's reports.
QString describeFillError(const BrowserFormFiller::FillError &error)
{
    // Indexed by the numeric value of the error kind, so the names must stay in the order of that
    // enum, and a new kind needs a name here or the read runs past the array.
    static const char *const names[] = {"javaScriptDisabled", "noDocument", "notAuthorized", "scriptFailed", "unscriptable"};
    return QString::fromLatin1(names[int(error.kind)]) + QStringLiteral("(\"") + error.description() + QStringLiteral("\")");
}

bool containsNumber(const QString &text)
{
    // Goes by whole code points rather than UTF-16 units, so digits outside the basic plane are
    // seen too. QChar::isNumber takes in more than 0 to 9: “½” and “Ⅳ” also count.
    for (const char32_t c : text.toUcs4()) {
        if (QChar::isNumber(c))
            return true;
    }
    return false;
}

} // namespace

// One page of a fill: its readings, answers and outcome. Lives for one call
// of `fillFormPage`.
class FormPageRun {
public:
    FormPageRun(FormFillFlow &flow, FormWizard wizard, platform::CancellationToken stop)
        : m(flow)
        , w(std::move(wizard))
        , stop(std::move(stop))
    {
    }

    QCoro::Task<std::optional<FormPageResult>> run();

private:
    QString appName() const { return w.browser.appName; }
    // The user stopped the fill: nothing more is read, asked, written or shown.
    bool stopped() const { return stop.isCancelled(); }
    // Brings both roads to one row shape, so that labels, counts and report rows need not know
    // which one was used. The result follows usesAX, so it means nothing before run() has set
    // that.
    QList<FormPageFill::RowField> fieldsInUse() const
    {
        return usesAX ? FormPageFill::rowFields(axFields) : FormPageFill::rowFields(browserFields);
    }
    QSet<int> idsInUse() const
    {
        QSet<int> ids;
        for (const FormPageFill::RowField &field : fieldsInUse())
            ids.insert(field.id);
        return ids;
    }
    // An id that the latest reading no longer has still gets a name, for example “Field #7”, so an
    // answer to a field that vanished is not lost from the maps keyed by label.
    QString labelFor(int id) const
    {
        for (const FormPageFill::RowField &field : fieldsInUse()) {
            if (field.id == id)
                return field.displayLabel;
        }
        return QStringLiteral("Field #%1").arg(id);
    }
    // Starts from the answers of earlier pages and lays this page's over them. Keys are labels,
    // not ids, so when an earlier page and this one both have “Email”, this page's answer replaces
    // the older one.
    QMap<QString, QString> answersSoFar() const
    {
        QMap<QString, QString> answers = w.earlierAnswers;
        for (auto it = pageAnswers.cbegin(); it != pageAnswers.cend(); ++it)
            answers.insert(labelFor(it.key()), it.value());
        return answers;
    }

    QCoro::Task<std::optional<QList<FormFieldAssignment>>> requestAnswers(QStringList lines, QMap<QString, QString> filled);
    // Writes through the page scripts; a script failure comes back.
    QCoro::Task<std::optional<BrowserFormFiller::FillError>> fillOnPage(QMap<int, QString> answers);
    // The fields in use in page order, as SensitiveFields judges them.
    QList<FormPageFill::JudgedField> judged() const
    {
        QList<FormPageFill::JudgedField> found;
        if (usesAX) {
            for (const AXFormFiller::Field &field : axFields)
                found.append({field.index, field.description(), field.displayLabel()});
        } else {
            for (const BrowserFormFiller::Field &field : browserFields)
                found.append({field.i, field.description(), field.displayLabel()});
        }
        return found;
    }
    // The answers of `reply` a field may receive; the fields whose answer
    // was a secret are left for the user.
    QList<FormFieldAssignment> withoutSecrets(const QList<FormFieldAssignment> &reply)
    {
        // The same refusedFields map is handed over for the first reply and for the follow-up, and
        // verifyAndReport() reads it to list those fields as left for the user.
        return FormPageFill::withoutRefusedValues(reply, judged(), &refusedFields);
    }
    QCoro::Task<std::optional<FormPageResult>> verifyAndReport();
    std::nullopt_t fail(const std::exception &error);
    std::nullopt_t fail(const BrowserFormFiller::FillError &error);

    // A reference, so a run must not outlive its flow.
    FormFillFlow &m;
    FormWizard w;
    platform::CancellationToken stop;
    QList<BrowserFormFiller::Field> browserFields;
    QList<AXFormFiller::Field> axFields;
    // Kept even when the accessibility road then succeeds, because the set-up tip in the final
    // report is chosen from it.
    std::optional<BrowserFormFiller::FillError> firstReadError;
    int unreachableRegions = 0;
    // The page's secrets (by the reading in use), and the fields whose
    // answer was one: left for the user.
    QList<SensitiveFields::LeftField> withheld;
    QMap<int, SensitiveFields::LeftField> refusedFields; // by field id
    bool usesAX = false;
    QMap<int, QString> pageAnswers;
    QSet<int> draftedIDs;
    // Gathers failures from three places: ids the writer reported, dropdowns that could not be
    // picked, and answers that the read-back did not find in their field.
    QSet<int> failedIDs;
    // Dropdowns whose picking was already confirmed; the read-back skips them instead of comparing
    // their value with the answer.
    QSet<int> pickedDropdownIDs;
};

// A null result means that the page is over and there is nothing to carry on from: either the user
// stopped, or the reason has already been shown through finishStep(). Callers therefore add no
// message of their own.
QCoro::Task<std::optional<FormPageResult>> FormPageRun::run()
{
    m.m_sink.setStatus(w.page < 2 ? QStringLiteral("Reading form...") : QStringLiteral("Reading page %1...").arg(w.page));

    if (!w.browser.accessibilityOnly) {
        auto reading = m.formFiller->extractFields(w.browser, true);
        const BrowserFormFiller::ExtractResult first = co_await kept(reading);
        if (stopped())
            co_return std::nullopt;
        if (first.error) {
            firstReadError = first.error;
        } else {
            browserFields = first.extraction.fields;
            unreachableRegions = first.extraction.unreachableRegions;
            withheld = first.extraction.withheld;
        }
    }

    // The accessibility road reads the window the user was in, and no other.
    if ((browserFields.isEmpty() || unreachableRegions >= 1) && w.window) {
        // Reached when the scripts gave no fields, and also when they gave some but could not see
        // into at least one region. In the second case both lists are filled, and
        // usesAccessibility() below picks between them.
        auto reading = m.axFiller->read(*w.window);
        axFields = co_await kept(reading);
        if (stopped())
            co_return std::nullopt;
    }
    QStringList browserKinds;
    for (const BrowserFormFiller::Field &field : browserFields)
        browserKinds.append(field.type);
    QStringList axKinds;
    for (const AXFormFiller::Field &field : axFields)
        axKinds.append(field.kind());
    usesAX = FormPageFill::usesAccessibility(browserKinds, unreachableRegions, axKinds);
    // The secrets noted so far came from the page scripts. Once the accessibility reading is the
    // one in use, its own list has to replace them, or the report would name fields of the wrong
    // reading.
    if (usesAX)
        withheld = m.axFiller->withheld();

    if (usesAX && axFields.isEmpty()) {
        ErrorReporter::shared().record(
            ErrorReporter::Kind::formFillFailed, appName(),
            QStringLiteral("No fields found. Page script: ")
                + (firstReadError ? describeFillError(*firstReadError) : QStringLiteral("no fields"))
                + QStringLiteral(", unreachable regions: ") + QString::number(unreachableRegions));
        QString output;
        // The script error goes in front of the general advice, since it may name the actual
        // cause. Without one, the user sees the advice alone.
        if (firstReadError)
            output = firstReadError->description() + QStringLiteral("\n\n");
        output += noFieldsAdvice(appName());
        m.finishStep(QStringLiteral("No fillable fields found on this page."), output);
        co_return std::nullopt;
    }

    m.m_sink.setStatus(QStringLiteral("Writing your answers..."));
    QStringList lines;
    if (usesAX) {
        for (const AXFormFiller::Field &field : axFields)
            lines.append(field.promptLine());
    } else {
        for (const BrowserFormFiller::Field &field : browserFields)
            lines.append(field.promptLine());
    }
    std::optional<QList<FormFieldAssignment>> reply;
    // An exception on the first request ends the page, as nothing has been written yet. The stop
    // is tested before the error is shown, so a request that fails because it was cancelled leaves
    // no message.
    try {
        auto asking = requestAnswers(lines, w.earlierAnswers);
        reply = co_await kept(asking);
    } catch (const std::exception &error) {
        if (stopped())
            co_return std::nullopt;
        co_return fail(error);
    }
    if (stopped())
        co_return std::nullopt;
    const auto nothingMatched = [this] {
        m.finishStep(QStringLiteral("Tarnbolt couldn't match your details to this form."), std::nullopt);
    };
    // A reply of another kind and a reply with no usable answer end the same way for the user; the
    // second case is caught by the check on accepted.
    if (!reply) {
        nothingMatched();
        co_return std::nullopt;
    }
    // Besides returning what to write now, this call is handed pageAnswers and draftedIDs, the
    // page's running record. The read-back, the counts and the report work from that record and
    // not from accepted.
    const QMap<int, QString> accepted = FormPageFill::accept(withoutSecrets(*reply), idsInUse(), pageAnswers, draftedIDs);
    if (accepted.isEmpty()) {
        nothingMatched();
        co_return std::nullopt;
    }

    m.m_sink.setStatus(QStringLiteral("Filling form..."));
    if (usesAX) {
        QHash<int, QString> values;
        for (auto it = accepted.cbegin(); it != accepted.cend(); ++it)
            values.insert(it.key(), it.value());
        auto writing = m.axFiller->fill(values, axFields);
        const AXFormFiller::FillResult written = co_await kept(writing);
        if (stopped())
            co_return std::nullopt;
        // On this road there is no later dropdown step, so a field the writer deferred counts as
        // failed at once. The accessibility road also skips the follow-up pass and goes straight
        // to the read-back.
        for (int id : written.deferred)
            failedIDs.insert(id);
        co_return co_await verifyAndReport();
    }

    auto writing = fillOnPage(accepted);
    const std::optional<BrowserFormFiller::FillError> writeError = co_await kept(writing);
    if (stopped())
        co_return std::nullopt;
    if (writeError)
        co_return fail(*writeError);

    // Questions an answer revealed get one follow-up pass.
    QSet<int> known;
    // The ids have to be collected before browserFields is replaced by the second reading. With 1,
    // 2 and 3 known and a second reading of 1, 2, 3 and 4, just field 4 is asked about. This
    // relies on a field keeping its id from one reading to the next.
    for (const BrowserFormFiller::Field &field : browserFields)
        known.insert(field.i);
    auto rereading = m.formFiller->extractFields(w.browser, false);
    const BrowserFormFiller::ExtractResult again = co_await kept(rereading);
    if (stopped())
        co_return std::nullopt;
    // If the page cannot be read again, the first reading stays in use and what was written is
    // still verified and reported.
    if (again.error || again.extraction.fields.isEmpty())
        co_return co_await verifyAndReport();
    browserFields = again.extraction.fields;
    withheld = again.extraction.withheld;
    QStringList newLines;
    QSet<int> newIDs;
    for (const BrowserFormFiller::Field &field : browserFields) {
        if (!known.contains(field.i)) {
            newLines.append(field.promptLine());
            newIDs.insert(field.i);
        }
    }
    if (newLines.isEmpty())
        co_return co_await verifyAndReport();
    m.m_sink.setStatus(QStringLiteral("Answering follow-up questions..."));
    std::optional<QList<FormFieldAssignment>> followUp;
    // Unlike the first request, a failure here is swallowed: the answers of the first pass are
    // already on the page, so the run goes on to report them and the new questions stay
    // unanswered.
    try {
        auto asking = requestAnswers(newLines, answersSoFar());
        followUp = co_await kept(asking);
    } catch (const std::exception &) {
        followUp.reset();
    }
    if (stopped())
        co_return std::nullopt;
    if (!followUp)
        co_return co_await verifyAndReport();
    // Passes newIDs instead of idsInUse(), so the follow-up is matched against the revealed fields
    // and not against those answered in the first pass.
    const QMap<int, QString> more = FormPageFill::accept(withoutSecrets(*followUp), newIDs, pageAnswers, draftedIDs);
    if (more.isEmpty())
        co_return co_await verifyAndReport();
    auto writingMore = fillOnPage(more);
    const std::optional<BrowserFormFiller::FillError> moreError = co_await kept(writingMore);
    if (stopped())
        co_return std::nullopt;
    // A script failure in this second write ends the page as failed, even though the first pass
    // was written; no report is made and fillPages() drops the wizard.
    if (moreError)
        co_return fail(*moreError);
    co_return co_await verifyAndReport();
}

QCoro::Task<std::optional<QList<FormFieldAssignment>>> FormPageRun::requestAnswers(QStringList lines,
                                                                                    QMap<QString, QString> filled)
{
    // The lines and the answers so far are taken by value, because a coroutine may resume after
    // the caller's own objects have changed. The saved answers are looked up by these same lines,
    // so a follow-up request brings the ones that suit the new questions.
    FormAnswerRequest::Context context;
    context.browserName = appName();
    context.fieldLines = lines;
    context.alreadyFilled = filled;
    context.savedAnswers = FormMemory::shared().promptContext(lines, FormAnswerRequest::kSavedAnswerLines);
    context.profileText = m.m_sink.profileText();
    context.accountName = AgentAPI::fullUserName();
    const QString screenContext = FormAnswerRequest::screenContext(context);
    const QString instruction = FormAnswerRequest::instruction(w.prompt);
    // The token arrives as a parameter because withToken() supplies it. The texts and the stop are
    // captured by copy, so the call does not depend on this run's members.
    const auto generation = [instruction, screenContext, cancel = stop](QString token) {
        return AIRequest{std::move(token)}.generate(instruction, screenContext, std::chrono::seconds(90), cancel);
    };
    QCoro::Task<TarnboltResponse> call = m.m_sink.withToken(generation);
    const TarnboltResponse response = co_await kept(call);
    if (response.action != QLatin1String("fillForm"))
        co_return std::nullopt;
    // A fillForm reply without a field list becomes an empty list, which is different from the
    // null returned above for a reply of another kind.
    co_return response.fields.value_or(QList<FormFieldAssignment>());
}

// Null means that no script error came back, not that each field took its answer: individual
// failures go into failedIDs, and a stop also returns null. The caller has to test stopped()
// first.
QCoro::Task<std::optional<BrowserFormFiller::FillError>> FormPageRun::fillOnPage(QMap<int, QString> answers)
{
    QHash<int, QString> values;
    for (auto it = answers.cbegin(); it != answers.cend(); ++it)
        values.insert(it.key(), it.value());
    auto filling = m.formFiller->fill(values, w.browser);
    const BrowserFormFiller::FillResult result = co_await kept(filling);
    if (stopped())
        co_return std::nullopt; // the caller sees the stop
    if (result.error)
        co_return result.error;
    for (int id : result.outcome.failed)
        failedIDs.insert(id);
    if (result.outcome.deferred.isEmpty())
        co_return std::nullopt;
    m.m_sink.setStatus(QStringLiteral("Choosing dropdowns..."));
    // Dropdowns are handled one after another, each awaited before the next. An id the page
    // deferred without there being an answer for it is passed over and not counted as failed.
    for (int id : result.outcome.deferred) {
        if (stopped())
            co_return std::nullopt;
        if (!answers.contains(id))
            continue;
        auto picking = m.formFiller->selectDropdown(id, answers.value(id), w.browser);
        const bool picked = co_await kept(picking);
        (picked ? pickedDropdownIDs : failedIDs).insert(id);
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<FormPageResult>> FormPageRun::verifyAndReport()
{
    // These controls hold a value in a form of their own, so comparing text would reject good
    // answers. A date field answered “3 May 2024” holds “2024-05-03”; for these types, any value
    // that is not empty counts as taken.
    static const QStringList looseTypes = {QStringLiteral("select"), QStringLiteral("date"), QStringLiteral("month"),
                                           QStringLiteral("time"), QStringLiteral("datetime-local"), QStringLiteral("week")};
    m.m_sink.setStatus(QStringLiteral("Verifying form..."));
    if (!usesAX) {
        auto reading = m.formFiller->extractFields(w.browser, false);
        const BrowserFormFiller::ExtractResult read = co_await kept(reading);
        if (stopped())
            co_return std::nullopt;
        // When this reading fails or is empty, no further answer is marked as failed, and the
        // report rests on what the writer and the dropdown step said.
        if (!read.error && !read.extraction.fields.isEmpty()) {
            browserFields = read.extraction.fields;
            withheld = read.extraction.withheld;
            for (const BrowserFormFiller::Field &field : browserFields) {
                // Fields without an answer are skipped, so what the user typed into them is not
                // judged. Fields already known to have failed, or picked and confirmed, are not
                // judged a second time.
                const auto answer = pageAnswers.constFind(field.i);
                if (answer == pageAnswers.cend() || failedIDs.contains(field.i) || pickedDropdownIDs.contains(field.i))
                    continue;
                const bool took = looseTypes.contains(field.type) ? !field.value.isEmpty()
                                                                  : FormProfile::valuesMatch(field.value, *answer);
                if (!took)
                    failedIDs.insert(field.i);
            }
        }
    } else {
        for (AXFormFiller::Field &field : axFields) {
            const auto answer = pageAnswers.constFind(field.index);
            if (answer == pageAnswers.cend() || failedIDs.contains(field.index))
                continue;
            // The field is changed in place, so the fresh value is also what lastFilledForm keeps
            // further down. holds() is given the whole list along with the one field.
            field.value = m.axFiller->string(field.element, QStringLiteral("AXValue"));
            if (!m.axFiller->holds(field, *answer, axFields))
                failedIDs.insert(field.index);
        }
    }

    QSet<int> answered(pageAnswers.keyBegin(), pageAnswers.keyEnd());
    // A set difference, not a subtraction of sizes: answers for 1, 2 and 3 with failures 3 and 9
    // give 2 filled, since 9 had no answer to begin with.
    const int filled = int((answered - failedIDs).size());
    const QList<FormPageFill::RowField> fields = fieldsInUse();
    if (!failedIDs.isEmpty())
        ErrorReporter::shared().record(ErrorReporter::Kind::formFillFailed, appName(),
                                       FormPageFill::failureDetail(fields, failedIDs, int(pageAnswers.size()), usesAX));
    // A field whose answer was a secret is reported as left for the user only.
    QList<FormPageFill::RowField> answerable = fields;
    // Without this, a field whose answer was refused would appear twice, once among the ordinary
    // rows and once among the rows left for the user that are added next.
    answerable.removeIf([this](const FormPageFill::RowField &field) { return refusedFields.contains(field.id); });
    const QList<FormFillReport::Entry> rows = FormPageFill::rows(w.page, answerable, pageAnswers, failedIDs, draftedIDs)
        + FormPageFill::leftRows(w.page, withheld + refusedFields.values());

    // Returns before the report, lastFilledForm and the drafts are touched, so those of an earlier
    // page or fill stay as they were. The failure record above has been made by then.
    if (filled == 0) {
        m.finishStep(QStringLiteral("Couldn't fill the fields on this page."),
                         QStringLiteral("Make sure the form's tab is the active one in ") + appName()
                             + QStringLiteral(" and try again."));
        co_return std::nullopt;
    }

    QList<FormFillReport::Entry> entries;
    // Later pages add to the report the sink already shows, so five rows from page 1 and three
    // from page 2 give eight. Page 1 starts from an empty list, which drops the report of an
    // earlier fill.
    if (w.page > 1 && m.m_sink.formFillReport())
        entries = m.m_sink.formFillReport()->entries;
    entries += rows;
    // Counts this page's rows, not the joined list, because the status line speaks of the page
    // just filled.
    int drafts = 0;
    for (const FormFillReport::Entry &entry : rows) {
        if (entry.kind == FormFillReport::Kind::drafted)
            ++drafts;
    }

    m.m_sink.setPrompt(QString());
    FormFillReport report;
    report.entries = entries;
    report.hasProfile = m.m_sink.profileText() && !m.m_sink.profileText()->isEmpty();
    report.pages = w.page;
    report.setupTip = FormPageFill::setupTip(w.browser, firstReadError, usesAX, unreachableRegions);
    // Over the accessibility bus a page's field at zero opacity looks like
    // one that shows.
    if (usesAX && m.axFiller->showedPage())
        report.caution = FormPageFill::hiddenFieldsCaution();
    else if (w.page > 1 && m.m_sink.formFillReport())
        report.caution = m.m_sink.formFillReport()->caution;
    // Has to happen before fillPages() looks for a Next button, since setNextStep() edits the
    // report held by the sink and does nothing when there is none.
    m.m_sink.setFormFillReport(report);
    // Whether the field list is present is how currentFormAnswers() later knows which road to read
    // back through: present for accessibility, absent for page scripts.
    m.lastFilledForm =
        FilledForm{w.browser, w.window, usesAX ? std::optional<QList<AXFormFiller::Field>>(axFields) : std::nullopt};
    // Remembers the text of drafted answers so that currentFormAnswers() can leave them out. The
    // key comes from the text and not from the field.
    for (int id : draftedIDs) {
        if (pageAnswers.contains(id))
            m.formDrafts.insert(FormPageFill::draftKey(pageAnswers.value(id)));
    }
    m.m_sink.setSavedFormAnswerCount(std::nullopt);
    m.finishStep(FormPageFill::doneStatus(filled, w.page, drafts), report.plainText());

    // Failed answers are left out, so later pages are not told that something is on the form when
    // it is not. Two fields with the same label share one entry, and the one with the higher id
    // wins.
    FormPageResult result;
    for (auto it = pageAnswers.cbegin(); it != pageAnswers.cend(); ++it) {
        if (!failedIDs.contains(it.key()))
            result.answers.insert(labelFor(it.key()), it.value());
    }
    result.viaPageScript = !usesAX;
    // Zero on the accessibility road has no effect, because fillPages() ends there before it looks
    // at this number.
    result.requiredLeft = usesAX ? 0 : FormPageFill::requiredLeft(fields, pageAnswers, failedIDs, withheld);
    co_return result;
}

// The null return type lets callers write co_return fail(...) and end the page in one step. The
// report gets the error kind as well; the user sees the description.
std::nullopt_t FormPageRun::fail(const BrowserFormFiller::FillError &error)
{
    ErrorReporter::shared().record(ErrorReporter::Kind::formFillFailed, appName(),
                                   QStringLiteral("Fill error: ") + describeFillError(error));
    m.finishStep(QStringLiteral("Failed: couldn't fill the form."), error.description());
    return std::nullopt;
}

std::nullopt_t FormPageRun::fail(const std::exception &error)
{
    ErrorReporter::shared().record(ErrorReporter::Kind::formFillFailed, appName(),
                                   errorTypeName(error) + QStringLiteral(": ") + describeError(error));
    m.finishStep(describeError(error), std::nullopt);
    return std::nullopt;
}

// --- The flow ---------------------------------------------------------------

FormFillFlow::FormFillFlow(FormFillSink &sink, QObject *parent)
    : QObject(parent)
    , formFiller(std::make_unique<BrowserFormFiller>(platform::PageScripts::shared()))
    , axFiller(std::make_unique<AXFormFiller>(editableFormRoles()))
    , m_sink(sink)
{
}

FormFillFlow::~FormFillFlow() = default;

// The constructor hands this list to the accessibility filler, so it sets which controls that road
// treats as fields. A role missing here is not offered for filling.
const QStringList &FormFillFlow::editableFormRoles()
{
    static const QStringList roles = {
        QStringLiteral("AXTextField"),   QStringLiteral("AXTextArea"),  QStringLiteral("AXComboBox"),
        QStringLiteral("AXPopUpButton"), QStringLiteral("AXCheckBox"), QStringLiteral("AXRadioButton"),
        // Beyond the six: what holds a number or a day, and a page's own list of options.
        QStringLiteral("AXIncrementor"), QStringLiteral("AXDateField"), QStringLiteral("AXListBox"),
    };
    return roles;
}

// The common end of a step. With no output, the results text and its visibility are left as they
// were, so an earlier result can stay on view under the new status.
void FormFillFlow::finishStep(const QString &status, const std::optional<QString> &output)
{
    m_sink.setIsWorking(false);
    m_sink.setStatus(status);
    m_sink.clearUndo();
    m_sink.setLastCommandDescription(kFillFormDescription);
    if (output) {
        m_sink.setCommandOutput(*output);
        m_sink.setShowResults(true);
    }
}

// Works on a copy and stores it back through the sink instead of changing the report in place. A
// null label removes the Next step.
void FormFillFlow::setNextStep(const std::optional<QString> &label)
{
    if (!m_sink.formFillReport())
        return;
    FormFillReport report = *m_sink.formFillReport();
    report.nextStep = label;
    m_sink.setFormFillReport(report);
}

// Drops the wizard, so continueFill() has nothing to resume. A running coroutine ends through its
// own cancellation token, which this method does not touch. The report stays, apart from a Next
// step that would no longer work.
void FormFillFlow::stop()
{
    if (!formWizard)
        return;
    formWizard.reset();
    if (m_sink.formFillReport() && m_sink.formFillReport()->nextStep)
        setNextStep(std::nullopt);
}

void FormFillFlow::forgetEarlierPages()
{
    earlierPageAnswers.clear();
    formDrafts.clear();
}

QCoro::Task<> FormFillFlow::waitForForm(int milliseconds)
{
    const auto scaled = std::chrono::milliseconds(qint64(std::lround(milliseconds * formWaitScale)));
    co_await QCoro::sleepFor(scaled);
}

// True means that the request is dealt with, even if nothing was filled: advice was shown, or the
// user stopped. False hands the text on to the agent, so it may be returned only while the fill
// has shown nothing to the user.
QCoro::Task<bool> FormFillFlow::fillRequest(QString text, platform::CancellationToken stop)
{
    const std::optional<RunningApplication> captured = m_sink.capturedApp();
    std::optional<QString> capturedID;
    if (captured && !captured->bundleIdentifier.isEmpty())
        capturedID = captured->bundleIdentifier;
    std::optional<WebBrowser> browser = WebBrowser::from(capturedID);
    // The window the user was in, for the accessibility road; a browser
    // found only as the last active application has none.
    std::optional<platform::WorkspaceWindow> window = m_sink.capturedWindow();
    // Asked for only when the captured application is no known browser. It stays empty otherwise,
    // which matters again below, where the process id is chosen.
    const std::optional<RunningApplication> lastActive = browser ? std::nullopt : LastActiveApp::shared().current();

    // Any other program whose window shows a form over the accessibility
    // bus is filled through it, named after itself.
    if (!browser && captured && window && FormFillIntent::isFillRequest(text) && axFiller->canRead()
        && !axFiller->extract(*window).isEmpty()) {
        browser = WebBrowser{captured->localizedName.isEmpty() ? QStringLiteral("this app") : captured->localizedName,
                             captured->bundleIdentifier, false, false, {}, true};
    }
    if (!browser && lastActive && !lastActive->bundleIdentifier.isEmpty()) {
        browser = WebBrowser::from(lastActive->bundleIdentifier);
        // The captured window belongs to the other program, not to this browser. Keeping it would
        // make the accessibility road read and fill the wrong application.
        window.reset();
    }

    if (!browser) {
        // Only the quick action, whose exact text is compared, gets advice when no browser is
        // found. Typed text may be meant for the agent, so it is passed on.
        if (text != FormFillIntent::kQuickActionPrompt)
            co_return false;
        QString appName;
        if (captured && !captured->localizedName.isEmpty())
            appName = captured->localizedName;
        else if (lastActive)
            appName = lastActive->localizedName;
        QString output;
        if (!appName.isEmpty())
            output = QStringLiteral("Tarnbolt can't fill forms in ") + appName + QStringLiteral(" yet. ");
        output += QStringLiteral("Open the job application in Chromium, Firefox, Chrome, Edge, Brave or Vivaldi, click on "
                                 "the page, then choose Fill Job Form again.");
        if (!m_sink.hasProfileDocument())
            output += QStringLiteral("\n\nTip: attach your CV with the paperclip so Tarnbolt can answer from it.");
        finishStep(QStringLiteral("Open the form in your browser"), output);
        co_return true;
    }

    if (!FormFillIntent::isFillRequest(text))
        co_return false;
    // Only a page with fields to fill is taken over; any other request that
    // reads like a fill goes on to the agent.
    const QPointer<FormFillFlow> self(this);
    bool hasFields = false;
    bool scriptsReach = false;
    if (!browser->accessibilityOnly) {
        // This reading serves to decide whether to take the request. Its fields are not kept; the
        // page run reads them again.
        auto reading = formFiller->extractFields(*browser, true);
        const BrowserFormFiller::ExtractResult read = co_await kept(reading);
        if (stop.isCancelled() || !self)
            co_return true; // stopped before the fill began: the request is over
        // Scripts that run and find nothing still count as reaching the page, which
        // PageReach::step() is told separately from whether there are fields.
        scriptsReach = !read.error;
        hasFields = scriptsReach && !read.extraction.fields.isEmpty();
    }
    PageReach::Facts facts;
    facts.chromiumFamily = PageReach::isChromiumFamily(*browser);
    facts.scriptsReach = scriptsReach;
    facts.switchOn = axFiller->canRead();
    // The browser's main process: the one its window names.
    qint64 pid = window ? window->pid : 0;
    // The window's process comes first, then the last active application's, then the captured
    // one's. The captured one is tried only when there is no last active application at all.
    if (!pid && lastActive)
        pid = lastActive->pid;
    else if (!pid && captured)
        pid = captured->pid;
    std::optional<platform::StartedCommand> started;
    // The start command is looked up just for a Chromium-family browser that showed no fields. It
    // serves twice: to see whether the renderer flag is there, and later as the command to restart
    // with.
    if (facts.chromiumFamily && !hasFields && pid > 0) {
        started = platform::ProgramRestart::shared().startedCommand(pid);
        facts.startedWithFlag = started && PageReach::hasRendererFlag(started->arguments);
    }
    if (!hasFields && facts.switchOn && window) {
        // A browser that can show its page over the accessibility bus is
        // given a while to: a busy machine, or Firefox making its tree only
        // once asked, shows it after the page has loaded. A Chromium started
        // without form filling on never does, and is asked about at once.
        std::chrono::milliseconds bound(0);
        if (!facts.chromiumFamily || facts.startedWithFlag)
            bound = kPageShowsWithin;
        auto reading = axFiller->awaitPage(*window, bound);
        hasFields = !(co_await kept(reading)).isEmpty();
        if (stop.isCancelled() || !self)
            co_return true;
        facts.showedNoPage = axFiller->showedNoPage();
        facts.heldDocument = axFiller->heldDocument();
    }
    facts.fieldsFound = hasFields;
    switch (PageReach::step(facts)) {
    case PageReach::Step::fill:
        break;
    case PageReach::Step::notAForm:
        co_return false;
    case PageReach::Step::noPageAdvice:
        // The browser's front tab shows no page: its own controls are never
        // filled, and the user is told where the form must be.
        finishStep(QStringLiteral("No fillable fields found on this page."), noFieldsAdvice(browser->appName));
        co_return true;
    case PageReach::Step::restartHint:
        // The program shows its window over the accessibility bus only once
        // the desktop's switch is on when it starts: the switch goes on, and
        // the user restarts it.
        axFiller->turnOnReading();
        finishStep(QStringLiteral("Accessibility is now on"),
                   QStringLiteral("Accessibility is now on. Restart ") + browser->appName
                       + QStringLiteral(" so Tarnbolt can see this page, then ask again."));
        co_return true;
    case PageReach::Step::askToRestart: {
        // The switch must be on before the restart, because a program takes notice of it when it
        // starts.
        if (!facts.switchOn)
            axFiller->turnOnReading();
        auto restarting = restartWithFormFilling(*browser, window, pid, started, stop);
        // The old window is gone after a restart, so the new one takes its place for the rest of
        // the fill. A null window means that the user was already told why, or stopped.
        window = co_await kept(restarting);
        if (!window || stop.isCancelled() || !self)
            co_return true;
        break;
    }
    }

    // Stored without any later details, because fillWithDetails() builds on it each time. A second
    // set of details thus replaces the first in the prompt instead of piling up behind it.
    lastFormPrompt = text;
    FormWizard wizard;
    wizard.browser = *browser;
    wizard.window = window;
    wizard.prompt = text;
    wizard.autoAdvance = FormFillIntent::wantsEveryPage(text);
    formWizard = wizard;
    // A new request starts clean. fillWithDetails() leaves both lists alone, so drafts written
    // earlier are still recognised after details were added.
    earlierPageAnswers.clear();
    formDrafts.clear();
    co_await fillPages(stop);
    co_return true;
}

QCoro::Task<std::optional<platform::WorkspaceWindow>>
FormFillFlow::restartWithFormFilling(WebBrowser browser, std::optional<platform::WorkspaceWindow> window, qint64 pid,
                                     std::optional<platform::StartedCommand> started, platform::CancellationToken stop)
{
    const QPointer<FormFillFlow> self(this);
    const auto ended = [&self, &stop] { return !self || stop.isCancelled(); };
    const QString name = browser.appName;
    // Without the command the program was started with, it cannot be started again with the same
    // arguments, so the user is given the command to type instead.
    if (!started) {
        finishStep(QStringLiteral("Start ") + name + QStringLiteral(" with form filling on"),
                   name + QStringLiteral(" shows its pages to Tarnbolt only when started with form filling on. Start it "
                                         "with “")
                       + browser.executable + u' ' + QString::fromLatin1(PageReach::kRendererFlag)
                       + QStringLiteral("”, then ask again."));
        co_return std::nullopt;
    }
    auto asking = m_sink.askYesNo(PageReach::restartQuestion(name));
    const bool yes = co_await kept(asking);
    if (ended())
        co_return std::nullopt;
    if (!yes) {
        finishStep(QStringLiteral("Left as it is"), PageReach::leftAsItIs(name));
        co_return std::nullopt;
    }
    m_sink.setStatus(QStringLiteral("Restarting ") + name + QStringLiteral("\u2026"));
    // Program and surroundings are kept from the running process, and just the arguments are
    // changed.
    platform::StartedCommand command = *started;
    command.arguments = PageReach::restartArguments(command.arguments);
    auto restarting = platform::ProgramRestart::shared().restart(pid, command);
    const std::optional<qint64> newPid = co_await kept(restarting);
    if (ended())
        co_return std::nullopt;
    if (!newPid) {
        finishStep(QStringLiteral("Couldn't restart ") + name,
                   name + QStringLiteral(" did not close. Close it yourself, start it with “") + browser.executable + u' '
                       + QString::fromLatin1(PageReach::kRendererFlag) + QStringLiteral("”, then ask again."));
        co_return std::nullopt;
    }
    // Its window comes back with the tab that was in front; the fill waits
    // until that tab's page shows.
    const QString title = window ? window->title : QString();
    // 120 polls with half a second between them make the minute, plus the time the readings take.
    // Each round lists the windows anew, as they may appear late or change their title while
    // loading.
    for (int poll = 0; poll < kRestartPolls; ++poll) {
        QList<platform::WorkspaceWindow> windows;
        for (const platform::WorkspaceWindow &one :
             platform::Workspace::shared().onScreenWindows().value_or(QList<platform::WorkspaceWindow>{})) {
            if (one.pid != *newPid || !one.ordinary)
                continue;
            // Windows whose title matches the old one are tried first, but the others are still
            // tried, since the title may differ after the restart. The first window that shows
            // fields is the one returned.
            if (one.title == title)
                windows.prepend(one);
            else
                windows.append(one);
        }
        for (const platform::WorkspaceWindow &one : windows) {
            if (axFiller->canRead() && !axFiller->extract(one).isEmpty())
                co_return one;
        }
        co_await QCoro::sleepFor(kRestartPoll);
        if (ended())
            co_return std::nullopt;
    }
    finishStep(QStringLiteral("No fillable fields found on this page."), noFieldsAdvice(name));
    co_return std::nullopt;
}

// Decides whether text typed under a finished report adds to that fill or is a new request. It
// needs a report on view, no work in progress, and the form and prompt of the last fill.
bool FormFillFlow::takesDetails(const QString &text) const
{
    const std::optional<FormFillReport> &report = m_sink.formFillReport();
    if (!m_sink.showResults() || m_sink.isWorking() || !report || !lastFilledForm || !lastFormPrompt)
        return false;
    if (FormFillIntent::isFillRequest(text))
        return false;
    // While a field still needs the user, whatever they type counts as details. Otherwise the text
    // must look like data: “5 years” passes by its digit and an email address by its @, while
    // “thanks” is left to soundsLikeDetails().
    return report->count(FormFillReport::Kind::needsYou) > 0 || containsNumber(text) || text.contains(u'@')
        || FormFillIntent::soundsLikeDetails(text);
}

void FormFillFlow::fillWithDetails(const QString &text, platform::CancellationToken stop)
{
    if (!lastFilledForm || !lastFormPrompt)
        return;
    m_sink.setPrompt(QString());
    m_sink.setIsWorking(true);
    m_sink.setStatus(QStringLiteral("Adding your details\u2026"));
    // A new wizard with no earlier answers and no automatic advance, so details fill the page at
    // hand and further pages wait for the user.
    FormWizard wizard;
    wizard.browser = lastFilledForm->browser;
    wizard.window = lastFilledForm->window;
    wizard.prompt = *lastFormPrompt
        + QStringLiteral("\n\nMORE DETAILS FROM THE USER (use them for fields that are still empty or need the user, "
                         "or to change what they say should change; keep every other answer already on the form): ")
        + text;
    formWizard = wizard;
    // The task is not awaited. A QCoro coroutine starts when called and runs on after its task
    // object is dropped, so this method returns at the first wait while the fill goes on.
    fillPages(std::move(stop));
}

QCoro::Task<> FormFillFlow::fillPages(platform::CancellationToken stop)
{
    const QPointer<FormFillFlow> self(this);
    // The flow may be gone, or the user stopped the fill (the stop has
    // ended it already; a new request may own the form state by now).
    const auto ended = [&self, &stop] { return !self || stop.isCancelled(); };
    while (formWizard && !stop.isCancelled()) {
        // Works on a copy, because formWizard can be reset or replaced during the waits below. The
        // copy is stored back once the next page is known.
        FormWizard w = *formWizard;
        auto filling = fillPage(w, stop);
        const std::optional<FormPageResult> result = co_await kept(filling);
        if (ended())
            co_return;
        if (!result) {
            formWizard.reset();
            co_return;
        }
        // Joined to the answers of the pages before, so the request for the next page can tell the
        // assistant what was already given.
        for (auto it = result->answers.cbegin(); it != result->answers.cend(); ++it)
            w.earlierAnswers.insert(it.key(), it.value());
        // The Next button is found and clicked through page scripts, so a page filled over
        // accessibility is the last one of its fill.
        if (!result->viaPageScript) {
            formWizard.reset();
            co_return;
        }
        auto finding = formFiller->findNextButton(w.browser);
        const std::optional<QString> next = co_await kept(finding);
        if (ended())
            co_return;
        if (!next) {
            formWizard.reset();
            co_return;
        }
        // The number moves on before the click. A retry through continueFill() therefore must not
        // raise it again, and it does not.
        w.page += 1;
        w.nextLabel = next;
        formWizard = w;
        // w.page is already the number of the page to come, so the page at the limit is still
        // reached automatically and the one after it waits for the user.
        if (w.autoAdvance && result->requiredLeft == 0 && w.page <= kAutoAdvancePageLimit) {
            // Must come before the click, because the fields are gone once the page moves on. The
            // values are read from the form, so changes made by the user are included.
            auto reading = currentFormAnswers();
            const QList<FormAnswerPair> answers = co_await kept(reading);
            if (ended())
                co_return;
            earlierPageAnswers += answers;
            m_sink.setIsWorking(true);
            auto advancing = advancePage(w, stop);
            const bool moved = co_await kept(advancing);
            // advancePage() has already set the status and decided whether the wizard stays, so
            // nothing is added here.
            if (ended() || !moved)
                co_return;
            continue;
        }
        setNextStep(next);
        // Replaces the usual done status when unanswered required fields are what kept the fill
        // from moving on by itself. The wizard is kept, so continueFill() can go on from here.
        if (w.autoAdvance && result->requiredLeft >= 1)
            m_sink.setStatus(FormPageFill::requiredFieldsStatus(result->requiredLeft));
        co_return;
    }
}

QCoro::Task<std::optional<FormPageResult>> FormFillFlow::fillPage(FormWizard wizard, platform::CancellationToken stop)
{
    // The run lives in this coroutine's frame, and so it must be awaited here. Returning its task
    // directly would destroy the run while its coroutine still uses it.
    FormPageRun page(*this, std::move(wizard), std::move(stop));
    co_return co_await page.run();
}

QCoro::Task<bool> FormFillFlow::advancePage(FormWizard w, platform::CancellationToken stop)
{
    const QPointer<FormFillFlow> self(this);
    // A stopped advance ends at once: no further poll, click or reading.
    const auto ended = [&self, &stop] { return !self || stop.isCancelled(); };
    // With canRetry the wizard stays and the Next step comes back, so the user can correct the
    // page and go on. Without it the fill is over and the step is removed. The result is false
    // either way, which suits co_return.
    const auto giveUp = [this, &w](const QString &message, bool canRetry) {
        m_sink.setIsWorking(false);
        m_sink.setStatus(message);
        if (canRetry) {
            setNextStep(w.nextLabel.value_or(QStringLiteral("Next")));
        } else {
            formWizard.reset();
            setNextStep(std::nullopt);
        }
        return false;
    };

    m_sink.setStatus(QStringLiteral("Going to page %1...").arg(w.page));
    setNextStep(std::nullopt);
    // Looked for again instead of relying on the label stored earlier, since the page may have
    // changed while it waited for the user. The result just decides whether a click is tried.
    auto finding = formFiller->findNextButton(w.browser);
    const std::optional<QString> label = co_await kept(finding);
    if (ended())
        co_return false;
    bool clicked = false;
    if (label) {
        auto clicking = formFiller->clickNextButton(w.browser);
        clicked = co_await kept(clicking);
    }
    if (ended())
        co_return false;
    if (!clicked)
        co_return giveUp(QStringLiteral("Couldn't find the form's Next button."), false);
    co_await waitForForm(kFormWaitMs);
    if (ended())
        co_return false;

    int polls = 0;
    int invalid = 0;
    for (;;) {
        if (ended())
            co_return false;
        auto polling = formFiller->readPageState(w.browser);
        const std::optional<BrowserFormFiller::PageState> state = co_await kept(polling);
        if (ended())
            co_return false;
        // A state that could not be read is an empty optional. It equals none of the values, so it
        // neither ends the wait nor counts as invalid, but it does use up a poll.
        if (state == BrowserFormFiller::PageState::newDocument || state == BrowserFormFiller::PageState::changed)
            break;
        // The counter goes up only on an invalid state and is not set back in between, so invalid,
        // another state, invalid, invalid gives up at the fourth poll.
        if (state == BrowserFormFiller::PageState::invalid && ++invalid >= kInvalidReplies)
            co_return giveUp(QStringLiteral("The form flagged a problem on this page. Fix the highlighted fields, then try again."), true);
        // One wait before the loop and one after each of the first 29 polls make 30 waits of 500
        // ms, about 15 seconds at a scale of 1.
        if (++polls >= kPageStatePolls)
            co_return giveUp(QStringLiteral("The page didn't move on. Check it, then try again."), true);
        co_await waitForForm(kFormWaitMs);
        if (ended())
            co_return false;
    }

    // The new page may have loaded without its fields being there yet, so an empty or failed
    // reading is tried again. The count is tested after the wait: 16 readings and 16 waits, about
    // 8 seconds at a scale of 1.
    for (int readings = 0;;) {
        auto reading = formFiller->extractFields(w.browser, true);
        const BrowserFormFiller::ExtractResult read = co_await kept(reading);
        if (ended())
            co_return false;
        if (!read.error && !read.extraction.fields.isEmpty())
            co_return true;
        co_await waitForForm(kFormWaitMs);
        if (ended())
            co_return false;
        if (++readings >= kFieldReadings)
            co_return giveUp(QStringLiteral("This page has nothing for Tarnbolt to fill. Check it over and submit it yourself."), false);
    }
}

void FormFillFlow::continueFill(platform::CancellationToken requestStop)
{
    if (!formWizard)
        return;
    const FormWizard wizard = *formWizard;
    // The lambda captures nothing and takes what it needs as parameters. Those are copied into the
    // coroutine's frame, while captures would live in the lambda object, which is gone once this
    // method returns.
    const auto resume = [](FormFillFlow *flow, FormWizard w, platform::CancellationToken stop) -> QCoro::Task<> {
        const QPointer<FormFillFlow> self(flow);
        auto reading = flow->currentFormAnswers();
        const QList<FormAnswerPair> answers = co_await kept(reading);
        if (!self)
            co_return;
        // Done before the stop is looked at, so the answers on the page are remembered even if the
        // user stops at this point. The automatic advance in fillPages() adds them to
        // earlierPageAnswers instead.
        FormMemory::shared().remember(answers);
        if (stop.isCancelled())
            co_return;
        auto advancing = flow->advancePage(w, stop);
        const bool moved = co_await kept(advancing);
        if (self && moved && !stop.isCancelled())
            co_await flow->fillPages(stop);
    };
    resume(this, wizard, std::move(requestStop));
}

// Gives pairs of question and answer as they stand on the form now, not as they were written.
// Checkboxes are left out on both roads, as their value alone says little without the question.
QCoro::Task<QList<FormAnswerPair>> FormFillFlow::currentFormAnswers()
{
    QList<FormAnswerPair> pairs;
    if (!lastFilledForm)
        co_return pairs;
    if (lastFilledForm->axFields) {
        for (const AXFormFiller::Field &field : *lastFilledForm->axFields) {
            const QString kind = field.kind();
            const QString value = axFiller->string(field.element, QStringLiteral("AXValue"));
            if (kind == QLatin1String("checkbox"))
                continue;
            // Each option of a radio group is a field of its own. The chosen one gives the pair:
            // in a group “Work permit”, the option “Yes” with value 1 becomes “Work permit” and
            // “Yes”. Options that are not chosen, or have no group, give nothing.
            if (kind == QLatin1String("radio")) {
                if (value == QLatin1String("1") && !field.group.isEmpty())
                    pairs.append({field.group, field.label});
                continue;
            }
            pairs.append({field.label, value});
        }
    } else {
        const QPointer<FormFillFlow> self(this);
        auto reading = formFiller->extractFields(lastFilledForm->browser, false);
        const BrowserFormFiller::ExtractResult read = co_await kept(reading);
        if (!self)
            co_return pairs;
        const QList<BrowserFormFiller::Field> fields = read.error ? QList<BrowserFormFiller::Field>() : read.extraction.fields;
        for (const BrowserFormFiller::Field &field : fields) {
            // The same rule as on the accessibility road, but a chosen option reads “true” here
            // and the question is in q.
            if (field.type == QLatin1String("radio")) {
                if (field.value == QLatin1String("true") && field.q && !field.q->isEmpty())
                    pairs.append({*field.q, field.label});
                continue;
            }
            if (field.type == QLatin1String("checkbox") || field.type == QLatin1String("contenteditable"))
                continue;
            // A field without a label is filed under its name attribute, so its answer still has a
            // key.
            pairs.append({field.label.isEmpty() ? field.name : field.label, field.value});
        }
    }
    // Drafts were worded by the assistant and are not to be kept as the user's own answers. One
    // that the user has reworded, so that its key differs, stays in. The test is on the text, so
    // another field holding the same text is dropped too.
    pairs.removeIf([this](const FormAnswerPair &pair) { return formDrafts.contains(FormPageFill::draftKey(pair.second)); });
    co_return pairs;
}

// --- The profile document ------------------------------------------------------

QCoro::Task<> FormFillFlow::attachDocument(QString path)
{
    // Reading the document happens in the background, so the flow may be gone when it ends; both
    // the error path and the normal path check for that before using the sink.
    const QPointer<FormFillFlow> self(this);
    QString text;
    try {
        auto reading = DocumentTextExtractor::textInBackground(path);
        text = co_await kept(reading);
    } catch (const std::exception &error) {
        if (self)
            m_sink.setStatus(describeError(error));
        co_return;
    }
    if (!self)
        co_return;
    const QString name = QFileInfo(path).fileName();
    // Text beyond the limit is cut off without notice, and the document is kept under its file
    // name without the folder. The status is set afterwards, so “Attached” appears once the
    // document has been handed over.
    m_sink.keepProfileDocument(name, text.left(kProfileDocumentCharacters));
    m_sink.setStatus(QStringLiteral("Attached ") + name);
}

} // namespace tarnbolt
