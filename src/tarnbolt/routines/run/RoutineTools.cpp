/*
 * Builds the table of tools for unattended runs and decides which shell commands they may carry
 * out. A command passes two gates: `commandRisk` asks `review` before anything runs, and
 * `runCommand` then runs it contained and holds it if its effects call for that. Both use
 * `heldEntry` as the step's text, which is how a held command shows up under its description.
 */
#include "tarnbolt/routines/run/RoutineTools.h"

#include "tarnbolt/shell/CommandSafety.h"
#include "tarnbolt/shell/CommandVerdict.h"
#include "tarnbolt/tools/AgentTools.h"

#include "util/coro/KeptTask.h"

#include <QRegularExpression>

namespace tarnbolt::RoutineTools {

namespace {

QString stringArgument(const JSONValue &args, const char *key)
{
    const JSONValue *value = args.find(QString::fromLatin1(key));
    // A missing key and a value that is no string both read as an empty string, so callers test
    // for emptiness.
    return value && value->string() ? *value->string() : QString();
}

bool boolArgument(const JSONValue &args, const char *key)
{
    const JSONValue *value = args.find(QString::fromLatin1(key));
    return value && value->boolean() ? *value->boolean() : false;
}

QString heldEntry(const JSONValue &args)
{
    const QString description = stringArgument(args, "description");
    return description.isEmpty() ? kUnnamedStep : description;
}

ToolRisk commandRisk(const JSONValue &args, const ToolContext &)
{
    // The text from `review` goes to the service as the reason for the refusal; no text means the
    // command may go on to `runCommand`.
    const std::optional<QString> held =
        review(stringArgument(args, "command"), boolArgument(args, "destructive"));
    return held ? ToolRisk::refused(*held) : ToolRisk::safe();
}

// The command runs contained first; what would change or delete an existing
// file is held, never applied unattended.
QCoro::Task<ToolOutcome> runCommand(JSONValue args, ToolContext context)
{
    AgentTools::CommandRoad road;
    road.command = stringArgument(args, "command");
    QCoro::Task<ToolOutcome> running = runShellByEffect(road, heldEntry(args), false, context, kReviewHeld);
    ToolOutcome outcome = co_await kept(running);
    if (outcome.kind == ToolOutcome::Kind::done) {
        outcome.action = heldEntry(args);
        const QString undo = stringArgument(args, "undo").trimmed();
        // The service's undo command is kept only when the outcome brings no restore of its own,
        // so a step does not end up with two ways back.
        if (!undo.isEmpty() && !outcome.restore)
            outcome.undo = undo;
    }
    co_return outcome;
}

QCoro::Task<ToolOutcome> addNote(JSONValue args, ToolContext)
{
    // Nobody is at the screen: the note is added but not opened.
    const QString answer = AgentTools::addNote(args, false);
    co_return ToolOutcome::ended(AgentTools::noteAdded(answer), answer);
}

ToolDispatcher makeTable()
{
    // The three standard tools are named one by one, so a tool added to the standard table later
    // stays out of unattended runs until it is listed here. The two below get handlers of their
    // own for running with nobody present.
    ToolDispatcher table = ToolDispatcher::standard().only(
        {QStringLiteral("find_files"), QStringLiteral("list_directory"), QStringLiteral("read_temperatures")});
    table.add({QStringLiteral("run_command"), heldEntry, QStringLiteral("terminal"), commandRisk, runCommand});
    table.add({QStringLiteral("add_note"), [](const JSONValue &) { return QStringLiteral("Adding a note"); },
               QStringLiteral("note.text"), {}, addNote});
    return table;
}

} // namespace

std::optional<QString> review(const QString &command, bool markedDestructive)
{
    // Typing through the desktop's input tools, or a script that names keystrokes.
    static const QRegularExpression keystrokes(QStringLiteral("\\b(keystroke|key code)\\b"),
                                               QRegularExpression::CaseInsensitiveOption);
    // Checked ahead of the general verdict so that a typing command gets the text about typing,
    // even where the rules would hold it as well.
    if (AgentTools::sendsKeystrokes(command) || keystrokes.match(command).hasMatch())
        return kTypingHeld;
    // What the verdict would ask about is held: nobody is there to answer.
    AgentTools::CommandRoad road;
    road.command = command;
    road.markedDestructive = markedDestructive;
    const AgentTools::CommandVerdict verdict = AgentTools::decide(road);
    // A verdict that gives a reason is held even if its kind is not `refuse`: a reason means a
    // question to the user.
    if (verdict.kind == AgentTools::CommandVerdict::Kind::refuse || !verdict.reason.isEmpty())
        return kReviewHeld;
    return std::nullopt;
}

const ToolDispatcher &table()
{
    // Built at the first call and kept for the life of the program, so callers may hold on to the
    // reference.
    static const ToolDispatcher restricted = makeTable();
    return restricted;
}

} // namespace tarnbolt::RoutineTools
