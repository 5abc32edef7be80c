// On the test desktop: the program holds the clipboard and another program
// (xclip) asks for it, as a program that pastes does. A request for the
// content counts, for the process that made it; one for the list of types
// does not. A refused request gets nothing, and only the refused process is
// refused.

#include "platform/clipboard/Clipboard.h"
#include "platform/clipboard/XcbClipboardRequests.h"

#include "support/TestSupport.h"

#include <QProcess>

#include <gtest/gtest.h>

#include <chrono>

using namespace tarnbolt;
using namespace std::chrono_literals;
using tarnbolt::test::waitUntil;

namespace {

// What xclip read from the clipboard, and its process.
struct Read {
    QString output;
    qint64 pid = 0;
};

// xclip reads the clipboard (as `target` when given) while the event loop
// runs, so that the program can answer it.
Read readWithXclip(const QString &target = {})
{
    QProcess xclip;
    QStringList arguments = {QStringLiteral("-o"), QStringLiteral("-selection"), QStringLiteral("clipboard")};
    if (!target.isEmpty())
        arguments << QStringLiteral("-t") << target;
    xclip.start(QStringLiteral("xclip"), arguments);
    Read read;
    if (!xclip.waitForStarted())
        return read;
    read.pid = xclip.processId();
    EXPECT_TRUE(waitUntil([&] { return xclip.state() == QProcess::NotRunning; }, 20s));
    read.output = QString::fromUtf8(xclip.readAllStandardOutput());
    return read;
}

TEST(ClipboardRequestsDesktop, TellsWhichProgramTookTheContentAndRefusesOnlyTheOneNamed)
{
    platform::QtClipboard board;
    platform::XcbClipboardRequests requests;
    ASSERT_TRUE(requests.watching());
    board.putTransientText(QStringLiteral("Zürich"));

    // The list of types takes nothing.
    const Read types = readWithXclip(QStringLiteral("TARGETS"));
    EXPECT_TRUE(types.output.contains(QStringLiteral("UTF8_STRING"))) << types.output.toStdString();
    EXPECT_EQ(requests.taken(0), 0u);

    // The content, taken by xclip's process and counted for it alone.
    const Read first = readWithXclip();
    EXPECT_EQ(first.output, QStringLiteral("Zürich"));
    EXPECT_EQ(requests.taken(first.pid), 1u);
    EXPECT_EQ(requests.taken(first.pid + 100000), 0u);
    EXPECT_EQ(requests.taken(0), 1u);

    struct Case {
        const char *name;
        qint64 refused; // -1: none; 0: every program; else a process other than xclip's
        bool served;
    };
    const Case cases[] = {
        {"another program refused", qint64(QCoreApplication::applicationPid()), true},
        {"every program refused", 0, false},
        {"refusal ended", -1, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        requests.allow();
        if (c.refused >= 0)
            requests.refuse(c.refused, 60s);
        const quint64 before = requests.taken(0);
        const Read read = readWithXclip();
        EXPECT_EQ(read.output, c.served ? QStringLiteral("Zürich") : QString());
        EXPECT_EQ(requests.taken(read.pid), c.served ? 1u : 0u);
        EXPECT_EQ(requests.taken(0), before + (c.served ? 1u : 0u));
    }
    // A refused program's own process named: refused, while others would be served.
    requests.refuse(first.pid, 60s);
    EXPECT_TRUE(requests.refusing(first.pid));
    EXPECT_FALSE(requests.refusing(first.pid + 1));
    requests.refuse(first.pid, 0ms);
    EXPECT_FALSE(requests.refusing(first.pid));
}

} // namespace
