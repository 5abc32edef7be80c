// The agent's tool calls (other than screen control) run here, one at a
// time, each shown as a step line; the shell tool carries the command-safety
// rules; and a risky command waits for the user's OK.

#include "tarnbolt/app/TarnboltModel.h"

#include "tarnbolt/tools/AgentTools.h"
#include "tarnbolt/tools/CommandSafety.h"

#include "platform/appvisibility/AppVisibility.h"
#include "platform/time/Clock.h"

#include <QObject>

#include <qcoro/qcorosignal.h>

namespace tarnbolt {

namespace {

// Carries the user's answer from `resolveConfirmation` to the waiting call.
class ConfirmationWaiter final : public QObject {
    Q_OBJECT
public:
    // Runs inside `resolveConfirmation`: the signal wakes the coroutine that awaits it in
    // `requestConfirmation`.
    void answer(bool allow) { Q_EMIT answered(allow); }
Q_SIGNALS:
    void answered(bool allow);
};

} // namespace

// Appends a running line and returns its index, which the caller keeps and hands to `endStep`. The
// list is copied, changed and set as a whole, so that the change goes through `setAgentSteps`
// instead of being made behind it.
int TarnboltModel::beginStep(const QString &text, const QString &symbol)
{
    setStatus(text + QStringLiteral("…"));
    QList<AgentStepLine> steps = m_agentSteps;
    steps.append(AgentStepLine(text, symbol, AgentStepLine::State::running));
    setAgentSteps(steps);
    return static_cast<int>(m_agentSteps.size()) - 1;
}

// Closes the line that `beginStep` opened. Without `text` the line keeps the wording it started
// with.
void TarnboltModel::endStep(int index, AgentStepLine::State state, const std::optional<QString> &text)
{
    // A tool can be suspended between `beginStep` and here, and the list may be shorter by then;
    // an index past its end is dropped instead of written through.
    if (index < 0 || index >= m_agentSteps.size())
        return;
    QList<AgentStepLine> steps = m_agentSteps;
    steps[index].state = state;
    if (text)
        steps[index].text = *text;
    setAgentSteps(steps);
}

// Suspends the calling tool until `resolveConfirmation` delivers the answer. The texts are taken
// by value, so they live in the coroutine's frame and not in the caller's.
QCoro::Task<bool> TarnboltModel::requestConfirmation(QString description, QString command, bool undoable)
{
    setStatus(QStringLiteral("Waiting for your OK…"));
    setShowResults(true);
    ConfirmationWaiter waiter;
    // The callback refers to a local of this coroutine, so it may be called only while this call
    // is waiting. It is stored before the confirmation is published: whoever sees a pending
    // confirmation also finds something to resume.
    confirmationContinuation = [&waiter](bool allow) { waiter.answer(allow); };
    setPendingConfirmation(PendingConfirmation(description, command, undoable));
    const std::optional<bool> answer = co_await qCoro(&waiter, &ConfirmationWaiter::answered);
    // A wait that ends without an answer counts as a refusal.
    co_return answer.value_or(false);
}

namespace {

// An absent key, a value of another type and arguments that are no object all give an empty
// string: {"command": 5} reads as "". Callers can't tell these from an empty argument.
QString stringArgument(const JSONValue &args, const char *key)
{
    const JSONValue *value = args.find(QString::fromLatin1(key));
    return value && value->string() ? *value->string() : QString();
}

// Accepts a JSON boolean alone; the text "true" or the number 1 reads as false.
bool boolArgument(const JSONValue &args, const char *key)
{
    const JSONValue *value = args.find(QString::fromLatin1(key));
    return value && value->boolean() ? *value->boolean() : false;
}

// Shortens a path for a step line: "/a/Docs//" loses its trailing slashes and gives "Docs",
// "notes" has no slash and stays, and "/" stays "/" instead of becoming empty.
QString lastPathComponent(const QString &path)
{
    QString trimmed = path;
    while (trimmed.size() > 1 && trimmed.endsWith(QLatin1Char('/')))
        trimmed.chop(1);
    const qsizetype slash = trimmed.lastIndexOf(QLatin1Char('/'));
    return slash < 0 || trimmed.size() == 1 ? trimmed : trimmed.mid(slash + 1);
}

// Handed back as the tool's result in place of a command's output, so the agent reads both the
// reason and what to do instead.
const QString kGestureRefusal = QStringLiteral(
    "Not run: requests started from a gesture never delete anything. Move the files into a folder instead (for "
    "example a new folder named \"To review\" on the Desktop) and say where they went.");
const QString kDeclined = QStringLiteral("The user declined this step. Do not run it; finish and explain what was not done.");

} // namespace

// Picks the tool by name and brackets its work with `beginStep` and `endStep`. Failures come back
// as text too, not as exceptions raised here. `call` is a copy that lives as long as the
// coroutine, but `undoSteps` and `lastAction` are the caller's own and must outlive the task.
QCoro::Task<QString> TarnboltModel::performTool(AgentAPI::ToolCall call, QStringList &undoSteps,
                                                std::optional<QString> &lastAction)
{
    const JSONValue &args = call.args;
    using State = AgentStepLine::State;

    if (call.name == QLatin1String("find_files")) {
        const QString description =
            AgentTools::describeSearch(stringArgument(args, "query"), AgentTools::FileFilter::from(args));
        const int line = beginStep(QStringLiteral("Looking for ") + description, QStringLiteral("magnifyingglass"));
        const QString result = co_await AgentTools::findFiles(args);
        std::optional<QString> text;
        // The line is reworded only when nothing at all was found; a result that offers closest
        // matches keeps "Looking for …".
        if (result.startsWith(QLatin1String("No files")) && !result.contains(QLatin1String("Closest matches")))
            text = QStringLiteral("No matches for ") + description;
        // The note is added to whichever wording applies. With no new wording yet, the opening one
        // is built again, since an empty `text` would leave the line without the note.
        if (AgentTools::searchStoppedEarly(result))
            text = text.value_or(QStringLiteral("Looking for ") + description) + AgentTools::searchStoppedStepNote();
        // A search without matches still ends as done; only a result that begins with "Error"
        // marks the line failed.
        endStep(line, result.startsWith(QLatin1String("Error")) ? State::failed : State::done, text);
        co_return result;
    }

    if (call.name == QLatin1String("list_directory")) {
        const QString path = stringArgument(args, "path");
        const int line = beginStep(QStringLiteral("Checking ") + lastPathComponent(AgentTools::expand(path)),
                                   QStringLiteral("folder"));
        const QString result = AgentTools::listDirectory(path);
        endStep(line, result.startsWith(QLatin1String("Error")) ? State::failed : State::done);
        co_return result;
    }

    if (call.name == QLatin1String("run_command")) {
        const QString command = stringArgument(args, "command");
        const QString description = stringArgument(args, "description");
        const QString label = description.isEmpty() ? QStringLiteral("Running a command") : description;
        const QString undo = stringArgument(args, "undo");

        // Adds a line that is already declined. No step was begun for the command at this point,
        // so there is none to end.
        const auto declinedLine = [this, &label] {
            QList<AgentStepLine> steps = m_agentSteps;
            steps.append(AgentStepLine(label, QStringLiteral("hand.raised"), State::declined));
            setAgentSteps(steps);
        };

        // Comes before the question below, so a deletion detected in a gesture's request is
        // refused outright and the user's OK can't let it through.
        if (runFromGesture && AgentTools::deletesFiles(command)) {
            declinedLine();
            co_return kGestureRefusal;
        }
        // Any one of these reasons is enough. A call that says destructive: false is still held
        // back when `looksDestructive` recognises its command, and a move needs the OK only when a
        // gesture started the request.
        const bool needsOK = boolArgument(args, "destructive") || AgentTools::looksDestructive(command)
            || (runFromGesture && AgentTools::movesFiles(command));
        if (needsOK) {
            const bool confirmed = co_await requestConfirmation(label, command, !undo.isEmpty());
            if (!confirmed) {
                declinedLine();
                co_return kDeclined;
            }
        }

        // Begun after the OK, so a declined command leaves one declined line and no running one.
        const int line = beginStep(label, QStringLiteral("terminal"));
        const bool typesKeys = AgentTools::sendsKeystrokes(command);
        // Typed keys go to the window that has the focus. The program hides first and waits 300 ms
        // for the focus to move on, so that they don't land in its own windows.
        if (typesKeys) {
            platform::AppVisibility::shared().hideApplication();
            co_await platform::Clock::shared().sleep(std::chrono::milliseconds(300));
        }
        const AgentTools::RunResult result = co_await AgentTools::run(command, *commandExecutor);
        // Done after a failed command as well, or the program would stay hidden. It comes back
        // without taking the focus from the window that was typed into.
        if (typesKeys)
            platform::AppVisibility::shared().unhideWithoutActivating();
        endStep(line, result.success ? State::done : State::failed);
        // A failed command leaves both the undo list and the last action as they were. Undo
        // commands are appended in the order in which their commands ran.
        if (result.success) {
            lastAction = label;
            if (const QString trimmedUndo = undo.trimmed(); !trimmedUndo.isEmpty())
                undoSteps.append(trimmedUndo);
        }
        co_return result.output;
    }

    if (call.name == QLatin1String("read_temperatures")) {
        const int line = beginStep(QStringLiteral("Reading temperatures"), QStringLiteral("thermometer.medium"));
        const QString result = AgentTools::readTemperatures();
        endStep(line, result.startsWith(QLatin1String("No temperature")) ? State::failed : State::done);
        co_return result;
    }

    if (call.name == QLatin1String("add_note")) {
        const int line = beginStep(QStringLiteral("Adding a note"), QStringLiteral("note.text"));
        const QString result = AgentTools::addNote(args, true);
        endStep(line, State::done);
        co_return result;
    }

    co_return QStringLiteral("Unknown tool ") + call.name + QLatin1Char('.');
}

// Clears the shared state first and resumes last. The resumed tool may go straight on to ask its
// next question, and clearing afterwards would wipe that one out. The exchange empties the
// callback before it is called, so a second answer to the same question finds nothing to resume.
void TarnboltModel::resolveConfirmation(bool allow)
{
    setPendingConfirmation(std::nullopt);
    if (const std::function<void(bool)> resume = std::exchange(confirmationContinuation, {}))
        resume(allow);
}

} // namespace tarnbolt

#include "ToolDispatch.moc"
