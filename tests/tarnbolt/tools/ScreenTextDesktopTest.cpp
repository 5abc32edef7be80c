// The screen-text fallback for real: another application's windows on the
// test desktop are listed front to back by the window manager's stacking, and
// the text of its frontmost normal window is captured and recognised.

#include "platform/workspace/X11Workspace.h"
#include "platform/workspace/XcbProperties.h"
#include "support/TestSupport.h"
#include "tarnbolt/tools/ScreenText.h"

#include <QDir>
#include <QGuiApplication>
#include <QProcess>
#include <QThread>
#include <QtConcurrent>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

using namespace tarnbolt;
using namespace std::chrono_literals;
using platform::WorkspaceWindow;

namespace {

// The class part of a window's WM_CLASS ("Tint2"), read on a connection of its own.
QString classOf(quint64 window)
{
    const platform::xcb::Connection connection;
    if (!connection.get())
        return {};
    return QString::fromLatin1(
        platform::xcb::propertyBytes(connection.get(), xcb_window_t(window), XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8)
            .split('\0')
            .value(1));
}

class ScreenTextDesktop : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance())
            || QGuiApplication::platformName() != QLatin1String("xcb"))
            GTEST_SKIP() << "needs the test desktop (X11)";
        target.setProgram(QStringLiteral(TARNBOLT_SCREEN_TEXT_APP));
        target.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        target.start();
        ASSERT_TRUE(test::waitUntil([this] { return target.canReadLine(); }, 20s)) << "the windows did not show";
        const QStringList ready = QString::fromUtf8(target.readLine()).trimmed().split(QLatin1Char(' '));
        ASSERT_EQ(ready.size(), 8);
        backId = ready[1].toULongLong();
        frontId = ready[2].toULongLong();
        paletteId = ready[3].toULongLong();
        frontFrame = QRect(ready[4].toInt(), ready[5].toInt(), ready[6].toInt(), ready[7].toInt());
    }

    void TearDown() override
    {
        if (target.state() != QProcess::NotRunning) {
            target.kill();
            target.waitForFinished(5000);
        }
    }

    // The target's windows in the list, once the window manager has stacked
    // all three as they were shown.
    QList<WorkspaceWindow> targetWindows()
    {
        QList<WorkspaceWindow> mine;
        test::waitUntil([&] {
            mine.clear();
            const auto windows = workspace.onScreenWindows();
            for (const WorkspaceWindow &window : windows.value_or(QList<WorkspaceWindow>()))
                if (window.pid == target.processId())
                    mine.append(window);
            return mine.size() == 3 && mine[0].id == paletteId && mine[1].id == frontId && mine[2].id == backId
                && mine[1].frame == frontFrame;
        });
        return mine;
    }

    QProcess target;
    quint64 backId = 0, frontId = 0, paletteId = 0;
    QRect frontFrame;
    platform::X11Workspace workspace;
};

TEST_F(ScreenTextDesktop, ListsTheWindowsFrontToBackWithTheirKindAndArea)
{
    ASSERT_TRUE(workspace.isConnected());
    const QList<WorkspaceWindow> mine = targetWindows();
    ASSERT_EQ(mine.size(), 3);
    EXPECT_EQ(mine[0].id, paletteId);
    EXPECT_FALSE(mine[0].ordinary); // a utility palette
    EXPECT_EQ(mine[1].id, frontId);
    EXPECT_TRUE(mine[1].ordinary);
    EXPECT_EQ(mine[1].frame, frontFrame);
    EXPECT_EQ(mine[2].id, backId);
    EXPECT_TRUE(mine[2].ordinary);

    // The desktop's panel (a dock) is on screen too, but it is no application's window.
    std::optional<WorkspaceWindow> panel;
    const bool shown = test::waitUntil([&] {
        for (const WorkspaceWindow &window : workspace.onScreenWindows().value_or(QList<WorkspaceWindow>())) {
            if (classOf(window.id) == QLatin1String("Tint2"))
                panel = window;
        }
        return panel.has_value();
    });
    ASSERT_TRUE(shown) << "the test desktop shows no tint2 panel";
    EXPECT_FALSE(panel->ordinary);
}

// The threads of this process.
int threadCount()
{
    return static_cast<int>(QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}

// One CPU hog per core, started here and ended by the destructor, or after
// two minutes whatever happens.
class CpuHogs {
public:
    CpuHogs()
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        for (int i = 0; i < QThread::idealThreadCount(); ++i) {
            m_threads.emplace_back([this, until] {
                volatile unsigned long spin = 0;
                while (!m_stop.load(std::memory_order_relaxed) && std::chrono::steady_clock::now() < until)
                    for (int j = 0; j < 100000; ++j)
                        spin = spin + 1;
            });
        }
    }
    ~CpuHogs()
    {
        m_stop = true;
        for (std::thread &thread : m_threads)
            thread.join();
    }
    int count() const { return static_cast<int>(m_threads.size()); }

private:
    std::atomic<bool> m_stop = false;
    std::vector<std::thread> m_threads;
};

// Every core busy: the window is read by one thread (Tesseract starts no
// team of its own beside it), and the text is still right.
TEST_F(ScreenTextDesktop, ReadsWithOneThreadWhileEveryCoreIsBusy)
{
    ASSERT_EQ(targetWindows().size(), 3);
    // The pool's worker exists before the read. (This is the process's first
    // read: a team Tesseract started would stay in its pool afterwards.)
    QtConcurrent::run([] {}).waitForFinished();
    const RunningApplication app{target.processId(), QStringLiteral("Harbour"), QString()};

    const CpuHogs hogs;
    const int before = threadCount();
    const std::optional<QString> text = test::run(ScreenText::read(app), 90s);
    const int after = threadCount();
    ASSERT_TRUE(text) << "nothing was read";
    EXPECT_TRUE(text->contains(QLatin1String("Harbour tide tables"), Qt::CaseInsensitive)) << text->toStdString();
    EXPECT_LE(after, before + 1) << "threads started by the read with " << hogs.count() << " hogs running";
}

TEST_F(ScreenTextDesktop, ReadsTheFrontmostNormalWindowOfTheApplication)
{
    ASSERT_EQ(targetWindows().size(), 3);
    const RunningApplication app{target.processId(), QStringLiteral("Harbour"), QString()};
    const std::optional<QString> text = test::run(ScreenText::read(app), 90s);
    ASSERT_TRUE(text) << "nothing was read";
    for (const char *word : {"Harbour tide tables", "ferries leave at noon", "Lighthouse keeper"})
        EXPECT_TRUE(text->contains(QLatin1String(word), Qt::CaseInsensitive)) << word << "\n" << text->toStdString();
    // Neither the palette in front nor the window behind is read.
    EXPECT_FALSE(text->contains(QLatin1String("Tools"), Qt::CaseInsensitive)) << text->toStdString();
    EXPECT_FALSE(text->contains(QLatin1String("counts"), Qt::CaseInsensitive)) << text->toStdString();

    // A process without windows on screen (this one) gives nothing.
    const RunningApplication windowless{QCoreApplication::applicationPid(), QStringLiteral("Tests"), QString()};
    EXPECT_FALSE(test::run(ScreenText::read(windowless), 30s));
}

} // namespace

