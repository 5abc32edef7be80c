/*
 * Sorts a shell command line into deleting, destructive, moving or keystroke-sending by searching
 * its raw text with tables of regular expressions. Each table is a function-local static, compiled
 * on first use and only read afterwards. The public predicates share one matcher; the destructive
 * test asks the deletion test first, then blanks out harmless parts and searches what remains. The
 * text is not split into commands here, so a match inside a quoted argument counts too.
 */
#include "tarnbolt/tools/CommandSafety.h"

#include <QList>
#include <QRegularExpression>

namespace tarnbolt::AgentTools {

namespace {

// An invalid pattern trips the assertion in a debug build. With assertions compiled out it would
// stay in the list and match nothing, so run a debug build after changing a table.
QList<QRegularExpression> compile(std::initializer_list<const char *> patterns, bool ignoreCase = true)
{
    QList<QRegularExpression> compiled;
    for (const char *pattern : patterns) {
        compiled.append(QRegularExpression(QString::fromUtf8(pattern),
                                           ignoreCase ? QRegularExpression::CaseInsensitiveOption
                                                      : QRegularExpression::NoPatternOption));
        Q_ASSERT(compiled.last().isValid());
    }
    return compiled;
}

bool anyMatches(const QList<QRegularExpression> &patterns, const QString &text)
{
    for (const QRegularExpression &pattern : patterns) {
        if (pattern.match(text).hasMatch())
            return true;
    }
    return false;
}

// A deleting tool called by its path or with its alias suppressed
// (/bin/rm, ./shred, \rm), which the word patterns below do not see.
constexpr const char *kDeleterByPath = R"((^|[\s;&|(])(\\|[^\s;&|()'"]*/)(rm|rmdir|unlink|srm|shred|trash)\s)";

// The first pattern wants the tool name at the start or after white space or one of ; & | ( and
// white space behind it: `ls && rm x` matches, `farm x` does not. A `.*` does not cross a line
// break.
const QList<QRegularExpression> &deletePatterns()
{
    static const QList<QRegularExpression> patterns = compile({
        R"((^|[\s;&|(])(rm|rmdir|unlink|srm|shred|trash)\s)",
        R"(\bfind\b.*\s-(delete|exec\s+rm)\b)",
        R"(\brsync\b.*\s--delete)",
        R"(empty\s+(the\s+)?trash)",
        R"(\.Trash\b)",
        R"(\bdelete\b.*\b(file|folder|item|alias|POSIX))",
        R"(\b(file|folder|item)s?\b.*\bdelete\b)",
        R"(\bgit\s+clean\s)",
        R"(\btmutil\s+delete)",
        R"(diskutil\s+(erase|zero|secureErase))",
        R"(\bremoveItem\b)",
        R"(\bos\.(remove|unlink|rmdir)\b)",
        R"(\bshutil\.rmtree\b)",
        kDeleterByPath,
    });
    return patterns;
}

// Removed before the destructive test, each match replaced by a space:
// redirections into scratch places (never a path that climbs out with ".."),
// and the stop of the program's own background job.
const QList<QRegularExpression> &harmlessParts()
{
    // With `echo hi > /tmp/a` the whole redirection goes; with `> /tmp/../etc/x` the lookahead
    // finds the ".." and leaves it in place to be judged. Case counts here, because paths and
    // variable names differ by case.
    static const QList<QRegularExpression> patterns = compile(
        {
            R"([0-9]?>>?\s*["']?(?![^\s;&|]*\.\.)(/tmp/|/private/tmp/|/private/var/folders/|\$TMPDIR|\$\{TMPDIR\}|/dev/null|(~|\$HOME|\$\{HOME\})/\.tarnbolt/)[^\s;&|]*["']?)",
            R"(pkill\s+-f\s+["']\[t\]arnbolt-job[^"']*["'])",
        },
        /*ignoreCase=*/false);
    return patterns;
}

const QList<QRegularExpression> &destructivePatterns()
{
    // The redirection pattern wants a quote, ~ or / after a `>` that does not follow >, & or 2:
    // `ls > ~/a` matches, `ls >> ~/a` and `ls 2> ~/a` do not.
    static const QList<QRegularExpression> patterns = compile({
        R"((^|[\s;&|(])rm\s)",
        R"((^|[\s;&|(])rmdir\s)",
        R"(\bsrm\b)",
        R"(\bshred\b)",
        R"(empty\s+(the\s+)?trash)",
        R"(diskutil\s+(erase|zero|secureErase))",
        R"(\bdd\s+if=)",
        R"(\bmv\s+-f\b)",
        R"(\bcp\s+-f\b)",
        R"(\bfind\b.*\s-delete\b)",
        R"((^|[\s;&|(])unlink\s)",
        R"(\brsync\b.*\s--delete)",
        R"(\bgit\s+(clean\s|reset\s+--hard))",
        R"(\bxcrun\s+simctl\s+(delete|erase)\b)",
        R"(\btmutil\s+delete)",
        R"(application\s+\\?"(Mail|Messages|Microsoft Outlook)\\?".*\bsend\b)",
        R"((^|[\s;&|(])(kill|pkill)\s)",
        R"((^|[\s;&|(])killall\s+(-9\s+)?(?!Finder\b|Dock\b|SystemUIServer\b|cfprefsd\b))",
        R"((^|[^>&2])>\s*["'~/])",
        R"(\btruncate\b)",
        kDeleterByPath,
    });
    return patterns;
}

const QList<QRegularExpression> &movePatterns()
{
    // Only `mv` is tied to a command position. The others match as words anywhere, so `echo move
    // it to x` counts as well.
    static const QList<QRegularExpression> patterns = compile({
        R"((^|[\s;&|(])mv\s)",
        R"(\bmove\b.*\bto\b)",
        R"(\brename\b)",
        R"(\bmoveItem\b)",
        R"(\bos\.rename\b)",
        R"(\bshutil\.move\b)",
        R"(\bset name of\b)",
    });
    return patterns;
}

const QList<QRegularExpression> &keystrokePatterns()
{
    // xdotool is how typing into other windows is scripted on X11.
    static const QList<QRegularExpression> patterns = compile({
        R"(\b(keystroke|key code)\b)",
        R"(\bxdotool\b.*\b(type|key|keydown|keyup)\b)",
    });
    return patterns;
}

} // namespace

bool deletesFiles(const QString &command)
{
    return anyMatches(deletePatterns(), command);
}

bool looksDestructive(const QString &command)
{
    // Judged on the command as written, so blanking can never hide a deletion: `rm a > /tmp/x`
    // returns here.
    if (deletesFiles(command))
        return true;
    QString cleaned = command;
    // A redirection match ends at white space, ;, & or |, so `ls >/dev/null;kill 5` keeps its
    // `;kill 5` and still counts.
    for (const QRegularExpression &harmless : harmlessParts())
        cleaned.replace(harmless, QStringLiteral(" "));
    return anyMatches(destructivePatterns(), cleaned);
}

bool movesFiles(const QString &command)
{
    return anyMatches(movePatterns(), command);
}

bool sendsKeystrokes(const QString &command)
{
    return anyMatches(keystrokePatterns(), command);
}

} // namespace tarnbolt::AgentTools
