// Reads one text as a shell command line. The reading never crashes or
// hangs; a reading is either readable with no problem or unreadable with
// one; no command lies deeper than the limit; every deleting command also
// needs the user's OK; and a command written back by `render` reads again as
// the same program with the same arguments.

#include "tarnbolt/shell/CommandReadOnly.h"
#include "tarnbolt/shell/CommandReader.h"
#include "tarnbolt/shell/CommandSafety.h"

#include <QRegularExpression>
#include <QSet>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

using namespace tarnbolt;

namespace {

void check(bool condition, const char *what)
{
    if (!condition) {
        std::fprintf(stderr, "violated: %s\n", what);
        std::abort();
    }
}

// Program names that read back as themselves: no shell syntax, no reserved
// word. Anchored on the whole name: a "$" would also let a name ending in a
// newline ("rm\n", from a quoted word) pass as plain.
bool plainProgram(const QString &program)
{
    static const QRegularExpression plain(
        QRegularExpression::anchoredPattern(QStringLiteral("[A-Za-z0-9_][A-Za-z0-9_.+-]*")));
    static const QSet<QString> reserved = {
        QStringLiteral("if"),    QStringLiteral("then"),  QStringLiteral("else"), QStringLiteral("elif"),
        QStringLiteral("fi"),    QStringLiteral("do"),    QStringLiteral("done"), QStringLiteral("while"),
        QStringLiteral("until"), QStringLiteral("function"), QStringLiteral("time"), QStringLiteral("end"),
        QStringLiteral("esac"),  QStringLiteral("case"),  QStringLiteral("for"),
    };
    return plain.match(program).hasMatch() && !reserved.contains(program);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString line = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    const CommandReader::Reading reading = CommandReader::read(line);
    check(reading.readable == reading.problem.isEmpty(), "a problem exactly when unreadable");
    for (const CommandReader::SimpleCommand &command : reading.commands) {
        check(command.depth >= 0 && command.depth <= CommandReader::kMaxDepth, "depth within the limit");
        if (command.dynamicProgram || !plainProgram(command.program))
            continue;
        const CommandReader::Reading again = CommandReader::read(CommandReader::render(command));
        check(!again.commands.isEmpty(), "a written-back command reads again");
        check(again.commands.first().program == command.program, "the same program");
        check(again.commands.first().arguments == command.arguments, "the same arguments");
    }
    if (AgentTools::deletesFiles(line))
        check(AgentTools::looksDestructive(line), "deleting needs the OK");
    (void)AgentTools::movesFiles(line);
    (void)AgentTools::sendsKeystrokes(line);
    (void)AgentTools::raisesRights(line);
    (void)AgentTools::provablyReadOnly(line);
    return 0;
}
