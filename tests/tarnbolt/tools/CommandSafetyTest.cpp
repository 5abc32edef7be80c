#include "tarnbolt/tools/CommandSafety.h"

#include <gtest/gtest.h>

using namespace tarnbolt;

namespace {

struct Case {
    const char *command;
    bool deletes;
    bool destructive;
    bool moves;
};

} // namespace

TEST(CommandSafety, WhichCommandsRunAskOrCountAsDeleting)
{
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
        EXPECT_EQ(AgentTools::deletesFiles(command), c.deletes) << c.command;
        EXPECT_EQ(AgentTools::looksDestructive(command), c.destructive) << c.command;
        EXPECT_EQ(AgentTools::movesFiles(command), c.moves) << c.command;
    }
}

TEST(CommandSafety, KeystrokeCommandsAreRecognised)
{
    EXPECT_TRUE(AgentTools::sendsKeystrokes(QStringLiteral("osascript -e 'tell app \"System Events\" to KEYSTROKE \"v\"'")));
    EXPECT_TRUE(AgentTools::sendsKeystrokes(QStringLiteral("osascript -e 'key code 36'")));
    EXPECT_TRUE(AgentTools::sendsKeystrokes(QStringLiteral("xdotool type 'hello'")));
    EXPECT_TRUE(AgentTools::sendsKeystrokes(QStringLiteral("xdotool search --name Mail windowactivate key ctrl+v")));
    EXPECT_FALSE(AgentTools::sendsKeystrokes(QStringLiteral("echo keystrokes")));
    EXPECT_FALSE(AgentTools::sendsKeystrokes(QStringLiteral("xdotool getactivewindow")));
}
