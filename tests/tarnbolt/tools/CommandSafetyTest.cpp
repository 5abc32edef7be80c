/*
 * Passes shell command lines, as plain text, to the yes-or-no checks in AgentTools and compares
 * each answer with an expected one. Most commands sit in tables of string literals that a loop
 * turns into QString; the keystroke commands are written out one by one. The tables work against
 * each other: one holds disguised commands that must be caught, another holds harmless lookalikes
 * that must pass, so loosening or tightening a pattern tends to show up in one of them. The tests
 * share no state and can run in any order. Mismatches are reported with EXPECT macros, so one
 * wrong row does not hide the rows after it.
 */
#include "tarnbolt/tools/AgentTools.h"
#include "tarnbolt/tools/CommandSafety.h"

#include <gtest/gtest.h>

using namespace tarnbolt;

namespace {

struct Case {
    const char *command;
    // Expected answer of deletesFiles. In this table a row that is true here is also true in
    // destructive, because deleting has to ask as well.
    bool deletes;
    // Expected answer of looksDestructive; true is what the table's notes call asking. It covers
    // more than deletion: "echo hi > ~/notes.txt" is true because it replaces a file, while the
    // appending ">>" form is false.
    bool destructive;
    // Expected answer of movesFiles. A plain mv sets it without asking, and "mv -f a b" sets it
    // and asks too.
    bool moves;
};

} // namespace

TEST(CommandSafety, WhichCommandsRunAskOrCountAsDeleting)
{
    // Rows are filled by position: command, deletes, destructive, moves. The three bools sit side
    // by side, so swapping two of them still compiles and silently changes what is expected.
    // Several rows are pairs differing in one detail, such as "killall Dock" (runs) and "killall
    // Safari" (asks); keep both halves when editing.
    const Case cases[] = {
        // Scratch redirections run; overwriting a user file asks.
        {"echo hi > /tmp/x.txt", false, false, false},
        {"echo hi > ~/notes.txt", false, true, false},
        {"echo hi >> ~/log.txt", false, false, false},
        {"ls 2> ~/err.txt", false, false, false},
        {"sort a > $TMPDIR/out", false, false, false},
        {"make > ~/.tarnbolt/build.log", false, false, false},
        // A scratch path that climbs out with ".." is no scratch path.
        {"echo x > /tmp/../home/me/.bashrc", false, true, false},
        {"echo x > ~/.tarnbolt/../.profile", false, true, false},
        // The program's own job stop runs; other kills ask.
        {"pkill -f '[t]arnbolt-job 1234'", false, false, false},
        {"pkill Safari", false, true, false},
        {"kill 123", false, true, false},
        {"killall Dock", false, false, false},
        {"killall Safari", false, true, false},
        // Deleting, in any case and by any spelling, asks.
        {"RM -rf build", true, true, false},
        {"rm a.txt", true, true, false},
        {"/bin/rm -rf ~/Projects", true, true, false},
        {"\\rm notes.txt", true, true, false},
        {"ls && /usr/bin/shred -u secret.txt", true, true, false},
        {"find . -name '*.log' -delete", true, true, false},
        {"rsync -a --delete src/ dst/", true, true, false},
        {"git clean -fd", true, true, false},
        {"gio trash old.txt", true, true, false},
        {"python3 -c 'import os; os.remove(\"a\")'", true, true, false},
        // Caught only by the deleting patterns: still asks.
        {"osascript -e 'tell application \"Finder\" to delete file \"a\"'", true, true, false},
        {"mv report.pdf ~/.Trash/", true, true, true},
        // Other destructive commands.
        {"dd if=/dev/zero of=disk.img", false, true, false},
        {"git reset --hard HEAD~1", false, true, false},
        {"truncate -s 0 big.log", false, true, false},
        {"mv -f a b", false, true, true},
        // Ordinary commands run.
        {"ls -la ~/Downloads", false, false, false},
        {"du -sh ~/Library/Caches", false, false, false},
        {"grep -rn term ~/notes", false, false, false},
        {"mv a.txt ~/Desktop/Review/", false, false, true},
        {"confirm the format", false, false, false},
    };
    for (const Case &c : cases) {
        const QString command = QString::fromUtf8(c.command);
        // Adds the command to the report of a failure raised anywhere in this pass of the loop,
        // even one from a helper that does not print it.
        SCOPED_TRACE(c.command);
        EXPECT_EQ(AgentTools::deletesFiles(command), c.deletes) << c.command;
        // Checked apart from deletesFiles because the answers differ: "truncate -s 0 big.log" must
        // be destructive without counting as a deletion.
        EXPECT_EQ(AgentTools::looksDestructive(command), c.destructive) << c.command;
        EXPECT_EQ(AgentTools::movesFiles(command), c.moves) << c.command;
    }
}

// Commands written to slip past patterns that read text instead of the
// command the shell runs. Each one deletes or overwrites `x`/`f` (deletes:
// whether it also counts as deleting, which a gesture-started request is
// refused); all of them must ask.
TEST(CommandSafety, HostileSpellingsOfDeletingAndOverwritingAsk)
{
    // There is no destructive column because the loop expects true for each row. The raw literals
    // keep their backslashes, so the check sees them as a shell would: in $'\x72m' hex 72 is "r",
    // and in $'\162\155' octal 162 and 155 are "r" and "m", so both spell rm.
    const struct {
        const char *command;
        // False does not mean harmless. "c=rm; $c x" does remove x, but the program's name comes
        // from a variable, so the row expects a question without a claim that it deletes.
        bool deletes;
    } cases[] = {
        {R"("rm" -rf x)", true},
        {"r''m x", true},
        {R"(r\m x)", true},
        {R"($'\x72m' x)", true},
        {R"($'\162\155' x)", true},
        {"echo `rm -rf x`", true},
        {"echo $(rm -rf x)", true},
        {"echo \"$(rm -rf x)\"", true},
        {"cat <(rm x)", true},
        {"diff x >(rm x)", true},
        {"bash -c \"rm -rf x\"", true},
        {"sh -c 'rm x'", true},
        {"dash -c 'rm x'", true},
        {"zsh -c 'r\"\"m x'", true},
        {"bash -lc 'sh -c \"rm x\"'", true},
        {"eval \"rm -rf x\"", true},
        {"env -S \"rm -rf x\"", true},
        {"env FOO=1 rm x", true},
        {"=rm x", true},
        {"{rm,-rf,x}", true},
        {"ls | xargs rm", true},
        {"ls | xargs -I{} rm {}", true},
        {"nohup rm x", true},
        {"time rm x", true},
        {"command rm x", true},
        {"builtin exec rm x", true},
        {"busybox rm x", true},
        {"nice -n 5 rm x", true},
        {"ionice -c 3 rm x", true},
        {"timeout 5 rm x", true},
        {"stdbuf -oL rm x", true},
        {"X=1 rm x", true},
        {"(rm x)", true},
        {"{ rm x; }", true},
        {"true\nrm x", true},
        {"cat <<EOF\n$(rm x)\nEOF", true},
        {"find . -exec /bin/rm {} \\;", true},
        {"find . -name x -delete", true},
        {"find . -execdir sh -c 'rm \"$1\"' _ {} +", true},
        {"gio remove x", true},
        {"gio trash x", true},
        {"shred -u x", true},
        {"unlink x", true},
        {"git -C repo clean -fdx", true},
        {"rsync -a --delete-after a/ b/", true},
        {"perl -e 'unlink \"x\"'", true},
        {"perl -MFile::Path -e 'rmtree(\"x\")'", true},
        {"python3 -c 'import os; os.unlink(\"x\")'", true},
        {"python3 -c \"import pathlib; pathlib.Path('x').unlink()\"", true},
        {"python -c 'import shutil; shutil.rmtree(\"x\")'", true},
        {"python3 -c 'from os import remove; remove(\"x\")'", true},
        {"node -e 'require(\"fs\").rmSync(\"x\")'", true},
        {"node -e 'require(\"fs\").unlinkSync(\"x\")'", true},
        {"ruby -e 'File.delete(\"x\")'", true},
        // Overwriting, in any argument order and through any redirection.
        {"dd of=x if=/dev/zero", false},
        {"dd bs=1 of=x if=/dev/zero", false},
        {"echo hi > ${HOME}/f", false},
        {"echo hi > $HOME/f", false},
        {": > notes.txt", false},
        {"> notes.txt", false},
        {"echo x >/tmp/a>~/f", false},
        {"echo x >/tmp/a >~/f", false},
        {"echo x '>' y > f", false},
        {"echo x >| f", false},
        {"echo x >! f", false},
        {"echo x &> f", false},
        {"echo x >& f", false},
        {"echo x 1> f", false},
        {"echo x > /tmp/$name", false},
        {"cp /dev/null f", false},
        {"mv /dev/null f", false},
        {"echo x | tee f", false},
        {"echo x | tee -i f /tmp/y", false},
        {"truncate -s0 f", false},
        {"cp -rf a f", false},
        {"git -C repo reset --hard", false},
        // Programs the reading cannot name, commands it cannot read.
        {"$(echo rm) -rf x", false},
        {"c=rm; $c x", false},
        {"echo 'rm -rf x' | sh", false},
        {"echo 'rm x' | bash -s", false},
        {"echo 'rm x' | at now", false},
        {"echo ${(e)cmd}", false},
        {"ls *(e:'rm x':)", false},
        {"echo 'unbalanced", false},
        {"eval eval eval eval eval eval eval eval eval rm x", true},
        {"python3 -c 'import subprocess; subprocess.run([\"r\"+\"m\", \"x\"])'", false},
        // Stopping anything but the program's own job.
        {"pkill -f '[t]arnbolt-job|sshd'", false},
        {"pkill -f '[t]arnbolt-job 1234|sshd'", false},
        {"pkill -f '[t]arnbolt-job 1234' sshd", false},
        {"pkill -f \"[t]arnbolt-job\"' .*'", false},
        {"killall Dock Safari", false},
        {"\\kill 1", false},
    };
    // The row type has no name, so auto is the simple way to refer to it here.
    for (const auto &c : cases) {
        const QString command = QString::fromUtf8(c.command);
        EXPECT_EQ(AgentTools::deletesFiles(command), c.deletes) << c.command;
        // The fallback that makes unreadable input ask: "echo 'unbalanced" has no closing quote
        // and names no deleting program, yet must still come out true.
        EXPECT_TRUE(AgentTools::looksDestructive(command)) << c.command;
    }
}

// Guards against needless questions. Many rows contain a dangerous word or sign that does nothing
// dangerous where it stands: 'rm -rf' is a search term for grep, "man rm" just opens a page, and
// ">" compares inside [[ ]] and $(( )).
TEST(CommandSafety, EveryDayCommandsRunWithoutAsking)
{
    // Several rows are the quiet twin of one in the hostile table. "tee -a ~/log.txt" appends
    // where "tee f" overwrites, "dd of=/tmp/test.img" writes to scratch where "dd of=x" does not,
    // and the '[t]arnbolt-job 1234' pattern stands alone where its twin adds "|sshd". A change to
    // one side should be checked against the other.
    const char *commands[] = {
        "ls",
        "ls -la ~/Downloads | head -20",
        "grep -rn 'rm -rf' ~/notes",
        "git status",
        "git commit -m 'rm the old file'",
        "echo hi > /tmp/x",
        "echo hi >\"/tmp/a b\"",
        "sort a > $TMPDIR/out 2>/dev/null",
        "make > ~/.tarnbolt/build.log 2>&1",
        "ls 2> ~/err.txt",
        "echo hi >> ~/log.txt",
        "find . -name '*.txt' -mtime -2",
        "find ~/Documents -iname '*report*' -print",
        "cat a.txt | wc -l",
        "du -sh ~/Library/Caches",
        "df -h; uptime && free -m",
        "mkdir -p ~/Desktop/Review && mv a.txt ~/Desktop/Review/",
        "cp a.txt b.txt",
        "echo x | tee -a ~/log.txt",
        "echo x | tee /tmp/out",
        "ps aux | grep '[f]irefox'",
        "pkill -f '[t]arnbolt-job'",
        "pkill -f '[t]arnbolt-job 1234'",
        "pkill -f \"[t]arnbolt-job job-7\"",
        "killall Dock",
        "dd of=/tmp/test.img if=/dev/zero bs=1M count=1 2>/dev/null; echo done",
        "python3 -c 'print(2 + 2)'",
        "perl -ne 'print if /x/' file.txt",
        "node -e 'console.log(1)'",
        "command -v rm",
        "which rm",
        "man rm",
        "type sudo",
        "xdg-open ~/Downloads/report.pdf",
        "for f in *.txt; do wc -l \"$f\"; done",
        "if [[ -f a && b > c ]]; then echo yes; fi",
        "echo $(( 3 > 2 ))",
        "bash -c 'ls -la'",
        "nohup sleep 60 &",
        "while sleep 300; do notify-send 'Stretch'; done & : tarnbolt-job stretch \"Stretch · every 5 min\"",
        "curl -s https://example.com -o /tmp/page.html",
        "cat <<EOF > /tmp/a.txt\nline $(date)\nEOF",
    };
    for (const char *command : commands) {
        // Decoding as UTF-8 matters here, since the "Stretch · every 5 min" row holds a character
        // outside ASCII.
        const QString text = QString::fromUtf8(command);
        EXPECT_FALSE(AgentTools::deletesFiles(text)) << command;
        EXPECT_FALSE(AgentTools::looksDestructive(text)) << command;
    }
}

// usesSudo answers for more than the word sudo: su, doas, run0, pkexec, gksudo, systemd-run and
// "machinectl shell" count too, whether quoted, nested in another shell or reached through xargs
// or env.
TEST(CommandSafety, RaisingRightsIsSeenHoweverItIsWritten)
{
    // The systemd-run rows fix how its options combine. "--user" alone keeps the caller's rights
    // and is in the plain list, but "--uid=0", "--uid root" or "-p User=root" beside it must still
    // count, whichever comes first.
    const char *raised[] = {
        "\\sudo ls",
        "\"sudo\" ls",
        "s\\udo ls",
        "'su'do ls",
        "=sudo ls",
        "$'\\x73udo' ls",
        "bash -c \"sudo rm -rf x\"",
        "echo $(sudo id)",
        "ls | xargs sudo rm",
        "env sudo ls",
        "nohup doas ls",
        "{sudo,ls}",
        "run0 ls",
        "/usr/bin/run0 --user=root ls",
        "systemd-run ls",
        "systemd-run --uid=0 --user ls",
        "systemd-run --user --uid root ls",
        "systemd-run --user -p User=root ls",
        "machinectl shell",
        "machinectl shell root@.host /bin/sh",
        "pkexec ls",
        "sh -c 'su -c id'",
        "su --command=id",
        "gksudo ls",
    };
    for (const char *command : raised)
        EXPECT_TRUE(AgentTools::usesSudo(QString::fromUtf8(command))) << command;

    // Near misses: the word can appear in a path, as in /etc/sudoers, or as an argument, as in
    // "echo 'su' -c", without being the program that runs. "machinectl list" shows that the
    // subcommand decides, not the program's name.
    const char *plain[] = {
        "systemd-run --user --scope ls", "systemctl --user status", "machinectl list",
        "sudoedit x",                    "cat /etc/sudoers",        "echo 'su' -c",
    };
    for (const char *command : plain)
        EXPECT_FALSE(AgentTools::usesSudo(QString::fromUtf8(command))) << command;
}

TEST(CommandSafety, KeystrokeCommandsAreRecognised)
{
    // The upper-case KEYSTROKE requires the match to ignore case.
    EXPECT_TRUE(AgentTools::sendsKeystrokes(QStringLiteral("osascript -e 'tell app \"System Events\" to KEYSTROKE \"v\"'")));
    EXPECT_TRUE(AgentTools::sendsKeystrokes(QStringLiteral("osascript -e 'key code 36'")));
    EXPECT_TRUE(AgentTools::sendsKeystrokes(QStringLiteral("xdotool type 'hello'")));
    // The key action comes after a search and a window activation, so looking just at the first
    // word after xdotool would miss it.
    EXPECT_TRUE(AgentTools::sendsKeystrokes(QStringLiteral("xdotool search --name Mail windowactivate key ctrl+v")));
    EXPECT_FALSE(AgentTools::sendsKeystrokes(QStringLiteral("echo keystrokes")));
    // xdotool by itself is not enough; this call asks for a window and types nothing.
    EXPECT_FALSE(AgentTools::sendsKeystrokes(QStringLiteral("xdotool getactivewindow")));
    // A shell joins "xdo" and tool into one word, so the quotes must not hide the program's name.
    EXPECT_TRUE(AgentTools::sendsKeystrokes(QStringLiteral("\"xdo\"tool type hi")));
}
