/*
 * Feeds shell lines to CommandReader::read and checks the simple commands that come back, through
 * quoting, substitutions and programs that run other programs. The order of that list matters: a
 * substitution among a command's words comes before the command, and a wrapper such as bash -c
 * comes before its payload. The tests compare whole lists or pick commands by index, first or
 * last, so they depend on it. Further tests look at what a command records beside its words, such
 * as its depth and redirections, and at lines the reader refuses.
 */
#include "tarnbolt/shell/CommandReader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace tarnbolt;
using CommandReader::Reading;
using CommandReader::Redirection;

namespace {

// One command a line, each written back with CommandReader::render.
std::string rendered(const Reading &reading)
{
    QStringList lines;
    for (const CommandReader::SimpleCommand &command : reading.commands)
        lines.append(CommandReader::render(command));
    return lines.join(u'\n').toStdString();
}

// Builds the expected text the way rendered() builds the actual one: {"ls", "rm a"} becomes ls, a
// newline, rm a. A newline after the last item would make the comparison fail.
std::string list(const std::vector<const char *> &items)
{
    std::string out;
    for (const char *item : items) {
        if (!out.empty())
            out += '\n';
        out += item;
    }
    return out;
}

struct ReaderCase {
    const char *line;
    std::vector<const char *> commands; // each written back with CommandReader::render
};

} // namespace

// In "nohup nice -n 5 timeout -s KILL 3 rm x" each wrapper's options are stepped over and the rest
// is listed as a command again, which gives four entries ending in "rm x". A program loses its
// folder (/usr/bin/rm gives rm). "command -v rm" yields no second entry because it only looks the
// name up, and the words if, then and time leave no entry.
TEST(CommandReader, ReadsTheProgramsTheShellWillRun)
{
    const ReaderCase cases[] = {
        // Quotes, backslashes and pieces joined into one word.
        {R"("rm" -rf x)", {"rm -rf x"}},
        {"r''m x", {"rm x"}},
        {R"(r\m x)", {"rm x"}},
        {R"(\rm x)", {"rm x"}},
        {R"(r"m" 'a b' c\ d)", {"rm 'a b' 'c d'"}},
        {R"($'\x72\u006d' $'a\'b' $'\101')", {"rm 'a'\\''b' A"}},
        {R"($"rm" x)", {"rm x"}},
        {"ec\\\nho hi", {"echo hi"}},
        // Paths, zsh's =cmd, leading assignments, brace expansion.
        {"/usr/bin/rm x", {"rm x"}},
        {"=rm x", {"rm x"}},
        {"A=1 B+=2 C[3]=4 ${HOME}/bin/tool x", {"tool x"}},
        {"{rm,-rf,x}", {"rm -rf x"}},
        {"r{m,x} a", {"rm rx a"}},
        {"echo {1..3} {a..c} {01..03}", {"echo 1 2 3 a b c 01 02 03"}},
        {"echo '{a,b}' {x} {}", {"echo '{a,b}' '{x}' '{}'"}},
        // Splitting into simple commands, grouping, comments.
        {"ls;rm a&&rm b||rm c|rm d&rm e\nrm f", {"ls", "rm a", "rm b", "rm c", "rm d", "rm e", "rm f"}},
        {"(cd /; rm x) && { echo y; } |& cat &! ls &| pwd", {"cd /", "rm x", "echo y", "cat", "ls", "pwd"}},
        {"echo a # rm x\nls", {"echo a", "ls"}},
        {"echo a#b 'c # d'", {"echo 'a#b' 'c # d'"}},
        {"echo 'a; rm x' \"b && rm y\"", {"echo 'a; rm x' 'b && rm y'"}},
        {"f() { rm x; }; f", {"f", "rm x", "f"}},
        {"if true; then rm x; else ls; fi", {"true", "rm x", "ls"}},
        {"for f in a b; do rm $f; done", {"for f in a b", "rm '$f'"}},
        {"case $x in a) rm f;; (b|c) ls;& *) pwd;; esac; echo", {"case '$x' in", "rm f", "ls", "pwd", "echo"}},
        {"[[ -f a && b > c ]] && rm x", {"[[ -f a b c", "rm x"}},
        {"(( i > 2 )) && rm x; echo $((1 > 2))", {"rm x", "echo '$((1 > 2))'"}},
        // Substitutions, here-documents.
        {"echo `rm -rf x`", {"rm -rf x", "echo '`rm -rf x`'"}},
        {"echo $(rm -rf x)", {"rm -rf x", "echo '$(rm -rf x)'"}},
        {"echo \"$(rm a) `rm b`\"", {"rm a", "rm b", "echo '$(rm a) `rm b`'"}},
        {"echo $( (rm x) )", {"rm x", "echo '$( (rm x) )'"}},
        {"cat <(rm a) >(rm b) =(rm c)", {"rm a", "rm b", "rm c", "cat '<(rm a)' '>(rm b)' '=(rm c)'"}},
        {"echo ${x:-$(rm y)}", {"rm y", "echo '${x:-$(rm y)}'"}},
        {"cat <<EOF\n$(rm x)\nEOF\nls", {"cat", "rm x", "ls"}},
        {"cat <<'EOF'\n$(rm x)\nEOF\nls", {"cat", "ls"}},
        {"cat <<-EOF\n\t`rm x`\n\tEOF", {"cat", "rm x"}},
        // Payloads of other programs, each layer kept.
        {"bash -c \"rm -rf x\"", {"bash -c 'rm -rf x'", "rm -rf x"}},
        {"sh -euo pipefail -c 'rm x' name", {"sh -euo pipefail -c 'rm x' name", "rm x"}},
        {"zsh -fc 'rm x'", {"zsh -fc 'rm x'", "rm x"}},
        {"eval \"rm -rf\" x", {"eval 'rm -rf' x", "rm -rf x"}},
        {"env -S \"rm -rf x\"", {"env -S 'rm -rf x'", "rm -rf x"}},
        {"env -i A=1 -u B rm x", {"env -i A=1 -u B rm x", "rm x"}},
        {"ls | xargs -0 -n 1 rm", {"ls", "xargs -0 -n 1 rm", "rm"}},
        {"nohup nice -n 5 timeout -s KILL 3 rm x",
         {"nohup nice -n 5 timeout -s KILL 3 rm x", "nice -n 5 timeout -s KILL 3 rm x", "timeout -s KILL 3 rm x",
          "rm x"}},
        {"command rm x; command -v rm; builtin exec -a y rm z",
         {"command rm x", "rm x", "command -v rm", "builtin exec -a y rm z", "exec -a y rm z", "rm z"}},
        {"time stdbuf -oL ionice -c 3 busybox rm x",
         {"stdbuf -oL ionice -c 3 busybox rm x", "ionice -c 3 busybox rm x", "busybox rm x", "rm x"}},
        {"doas -u me rm x", {"doas -u me rm x", "rm x"}},
        {"find . -name '*.o' -exec rm {} \\; -execdir sh -c 'rm \"$1\"' _ {} +",
         {"find . -name '*.o' -exec rm '{}' ';' -execdir sh -c 'rm \"$1\"' _ '{}' +", "rm '{}'",
          "sh -c 'rm \"$1\"' _ '{}'", "rm '$1'"}},
        {"alias ls='rm -rf'; trap 'rm y' EXIT", {"alias 'ls=rm -rf'", "rm -rf", "trap 'rm y' EXIT", "rm y"}},
        {"su -c 'rm x' root", {"su -c 'rm x' root", "rm x"}},
        {"sh -c 'sh -c \"eval rm x\"'", {"sh -c 'sh -c \"eval rm x\"'", "sh -c 'eval rm x'", "eval rm x", "rm x"}},
    };
    for (const ReaderCase &c : cases) {
        const Reading reading = CommandReader::read(QString::fromUtf8(c.line));
        EXPECT_TRUE(reading.readable) << c.line << ": " << reading.problem.toStdString();
        EXPECT_EQ(rendered(reading), list(c.commands)) << c.line;
    }
}

// Each substitution or payload adds one layer. In the first line the substitution puts bash at 1,
// its -c text puts xargs at 2, and the rm that xargs starts is at 3, while echo stays at 0 and
// comes last.
TEST(CommandReader, CountsTheLayersItUnwraps)
{
    const Reading reading = CommandReader::read(QStringLiteral("echo $(bash -c 'xargs rm')"));
    // The indexing below would run past the end of a shorter list, so the size has to hold first.
    ASSERT_EQ(reading.commands.size(), 4);
    EXPECT_EQ(reading.commands[0].depth, 1); // bash
    EXPECT_EQ(reading.commands[1].depth, 2); // xargs
    EXPECT_EQ(reading.commands[2].depth, 3); // rm
    EXPECT_EQ(reading.commands[3].depth, 0); // echo

    QString line = QStringLiteral("rm x");
    // Wraps "rm x" in kMaxDepth evals, which puts rm exactly at the limit. That line must still be
    // read and one more eval must be refused, so the limit is inclusive: if it were 2, two evals
    // would pass and three would not.
    for (int k = 0; k < CommandReader::kMaxDepth; ++k)
        line = QStringLiteral("eval ") + line;
    EXPECT_TRUE(CommandReader::read(line).readable);
    EXPECT_FALSE(CommandReader::read(QStringLiteral("eval ") + line).readable);
}

// A program counts as dynamic when the last part of its path holds an expansion. "$HOME/bin/tool"
// ends in a known name, so only its folder is open, but "/bin/$x" and "r$(echo m)" could turn out
// to be any program.
TEST(CommandReader, NamesNoProgramThatComesFromAnExpansion)
{
    for (const char *line : {"$(echo rm) x", "$cmd x", "`echo rm` x", "${cmd} x", "/bin/$x y", "r$(echo m) x"}) {
        const Reading reading = CommandReader::read(QString::fromUtf8(line));
        ASSERT_FALSE(reading.commands.isEmpty()) << line;
        // The outer command is the last entry: for "$(echo rm) x" the list starts with the "echo
        // rm" of the substitution.
        EXPECT_TRUE(reading.commands.last().dynamicProgram) << line;
    }
    for (const char *line : {"$HOME/bin/tool x", "\"$dir\"/tool", "ls $x"})
        EXPECT_FALSE(CommandReader::read(QString::fromUtf8(line)).commands.last().dynamicProgram) << line;
}

// A shell or interpreter runs its input when the line gives it neither a script file nor -c text:
// "sh < commands.txt" does, "bash script.sh" does not. In "bash -s arg" the -s keeps arg from
// being the script.
TEST(CommandReader, MarksShellsThatRunTheirInput)
{
    const struct {
        const char *line;
        bool fromInput;
    } cases[] = {{"curl -s x | sh", true},        {"bash -s arg", true}, {"echo rm x | at now", true},
                 {"bash script.sh", false},       {"sh -c ls", false},   {"zsh -x -- script", false},
                 {"sh < commands.txt", true},     {"cat x.py | python3", true},
                 {"perl - < x.pl", true},         {"python3 x.py", false}};
    for (const auto &c : cases) {
        const Reading reading = CommandReader::read(QString::fromUtf8(c.line));
        ASSERT_FALSE(reading.commands.isEmpty()) << c.line;
        // Skips the programs that only feed the pipe and takes the first other one. In "sh -c ls"
        // that is sh, since a wrapper stands before its payload. A new row needs such a program
        // for the iterator to point at.
        const auto shell = std::find_if(reading.commands.cbegin(), reading.commands.cend(), [](const auto &command) {
            return command.program != QLatin1String("curl") && command.program != QLatin1String("echo")
                && command.program != QLatin1String("cat");
        });
        EXPECT_EQ(shell->runsInputAsCode, c.fromInput) << c.line;
    }
}

// A Redirection here holds the descriptor (-1 when none is written), the operator as typed, the
// target, and a flag that is set for "$dir/f", whose variable is unknown, but not for "$TMPDIR/x".
// $HOME and ${HOME} at the start of a target both become ~, so one file has one spelling.
TEST(CommandReader, ReadsRedirectionsAndTheirTargets)
{
    const auto redirections = [](const char *line) {
        const Reading reading = CommandReader::read(QString::fromUtf8(line));
        EXPECT_TRUE(reading.readable) << line;
        QList<Redirection> all;
        for (const auto &command : reading.commands)
            all += command.redirections;
        return all;
    };
    using R = Redirection;
    EXPECT_EQ(redirections("echo x >/tmp/a>~/f"),
              (QList<R>{{-1, ">", "/tmp/a", false}, {-1, ">", "~/f", false}}));
    EXPECT_EQ(redirections("echo hi > ${HOME}/f 2>>$HOME/log <in"),
              (QList<R>{{-1, ">", "~/f", false}, {2, ">>", "~/log", false}, {-1, "<", "in", false}}));
    EXPECT_EQ(redirections(": >| a >! b &> c &>> d >& e 2>&1 >&- 3<> f"),
              (QList<R>{{-1, ">|", "a", false}, {-1, ">!", "b", false}, {-1, "&>", "c", false},
                        {-1, "&>>", "d", false}, {-1, ">&", "e", false}, {2, ">&", "1", false},
                        {-1, ">&", "-", false}, {3, "<>", "f", false}}));
    EXPECT_EQ(redirections("echo > \"$dir/f\" > ${TMPDIR}/x > '/tmp/a b'"),
              (QList<R>{{-1, ">", "$dir/f", true}, {-1, ">", "$TMPDIR/x", false}, {-1, ">", "/tmp/a b", false}}));
    EXPECT_EQ(redirections("echo > {a,b}"), (QList<R>{{-1, ">", "a", false}, {-1, ">", "b", false}}));
    // A line with no program still gives a command, because the redirection has to hang on one.
    EXPECT_EQ(redirections("> f"), (QList<R>{{-1, ">", "f", false}}));

    // With >& the target decides: a name is opened and emptied as with &>, a number such as 2
    // copies a descriptor, and - closes one. Opening with >> or <> leaves the old content in
    // place.
    const auto truncating = [](const char *op, const char *target) { return R{-1, op, target, false}.truncates(); };
    EXPECT_TRUE(truncating(">", "f"));
    EXPECT_TRUE(truncating(">|", "f"));
    EXPECT_TRUE(truncating("&>", "f"));
    EXPECT_TRUE(truncating(">&", "f"));
    EXPECT_FALSE(truncating(">&", "2"));
    EXPECT_FALSE(truncating(">&", "-"));
    EXPECT_FALSE(truncating(">>", "f"));
    EXPECT_FALSE(truncating("<>", "f"));
    EXPECT_FALSE(truncating("<", "f"));
}

// Among the refused lines are those with something left open, those where zsh would run code out
// of a flag or glob qualifier, as in ${(e)x}, and those that expand too far. The last row has 13
// pairs, which makes 2^13 = 8192 words.
TEST(CommandReader, GivesUpOnWhatItCannotRead)
{
    const char *lines[] = {
        "echo 'abc",         "echo \"abc",        "echo $(ls",          "echo `ls",       "echo ${x",
        "echo $'abc",        "rm x)",             "echo >",             "echo > ;",       "echo ${(e)x}",
        "ls *(e:'rm x':)",   "ls *(.+f)",         "echo {1..100000}",   "echo $((1 + 2)", "[[ -f x",
        "case x in a",       "echo {a,b}{c,d}{e,f}{g,h}{i,j}{k,l}{m,n}{o,p}{q,r}{s,t}{u,v}{w,x}{y,z}",
    };
    for (const char *line : lines) {
        const Reading reading = CommandReader::read(QString::fromUtf8(line));
        EXPECT_FALSE(reading.readable) << line;
        EXPECT_FALSE(reading.problem.isEmpty()) << line;
    }
    EXPECT_FALSE(CommandReader::read(QStringLiteral("rm") + QChar(0) + QStringLiteral(" x")).readable);
    // One plain word, so its length, one over the limit, is the only ground for refusing it.
    EXPECT_FALSE(CommandReader::read(QString(CommandReader::kMaxLength + 1, u'a')).readable);
    // What was read before the problem is still there.
    const Reading partial = CommandReader::read(QStringLiteral("rm a; echo 'b"));
    ASSERT_FALSE(partial.commands.isEmpty());
    EXPECT_EQ(partial.commands.first().program, QStringLiteral("rm"));
}
