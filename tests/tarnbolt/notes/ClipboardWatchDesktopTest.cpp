// The clipboard history watching the real clipboard of the test desktop:
// copies made by other programs (xclip, and a Qt program that marks its copy
// as a password manager does), the owner quitting, and the section's own
// copy back to the clipboard.

#include "tarnbolt/notes/ClipboardHistory.h"
#include "tarnbolt/notes/views/ClipboardSectionModel.h"

#include "support/TestSupport.h"

#include "platform/clipboard/Clipboard.h"
#include "platform/settings/SettingsStore.h"
#include "util/Shared.h"

#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QMimeData>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace tarnbolt {
namespace {

using namespace std::chrono_literals;
using test::waitUntil;

QStringList texts(const ClipboardHistory &history)
{
    QStringList list;
    for (const ClipboardHistory::Clip &clip : history.clips())
        list.append(clip.text);
    return list;
}

// A program that holds the clipboard until it ends.
class Owner {
public:
    // xclip with `text`.
    static std::unique_ptr<Owner> xclip(const QString &text)
    {
        auto owner = std::make_unique<Owner>();
        owner->process.start(QStringLiteral("xclip"), {"-selection", "clipboard", "-i", "-quiet"});
        if (!owner->process.waitForStarted(5000))
            return nullptr;
        owner->process.write(text.toUtf8());
        owner->process.closeWriteChannel();
        return owner;
    }
    // The Qt helper with `text` and extra types.
    static std::unique_ptr<Owner> qt(const QString &text, const QStringList &extra = {})
    {
        auto owner = std::make_unique<Owner>();
        owner->process.start(QStringLiteral(TARNBOLT_CLIPBOARD_OWNER), QStringList{text} + extra);
        if (!owner->process.waitForStarted(5000) || !owner->process.waitForReadyRead(10000))
            return nullptr;
        return owner;
    }
    ~Owner() { quit(); }
    void quit()
    {
        if (process.state() == QProcess::NotRunning)
            return;
        process.terminate();
        if (!process.waitForFinished(5000))
            process.kill();
        process.waitForFinished(5000);
    }

    QProcess process;
};

bool clipboardHolds(const QString &text)
{
    const QMimeData *data = QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard);
    return data && data->hasText() && data->text() == text;
}

class ClipboardWatchDesktop : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(QStandardPaths::findExecutable(QStringLiteral("xclip")).isEmpty()) << "xclip is needed";
        ASSERT_TRUE(dir.isValid());
        file = dir.filePath(QStringLiteral("clipboard-history.json"));
        history = std::make_unique<ClipboardHistory>(ClipboardHistory::Services{&clipboard, nullptr, file});
        history->applySetting();
    }

    // Waits until the history has seen the clipboard's latest change.
    bool seen()
    {
        return waitUntil([&] { return history->lastChangeCount() == clipboard.changeCount() && history->isIdle(); }, 5s);
    }
    // Another program took the clipboard after `before`; waits until the
    // history looked at it.
    bool copied(const std::unique_ptr<Owner> &owner, qint64 before)
    {
        return owner && waitUntil([&] { return clipboard.changeCount() > before; }, 10s) && seen();
    }

    platform::SharedOverride<platform::SettingsStore> settings{std::make_unique<platform::MemorySettingsStore>()};
    QTemporaryDir dir;
    QString file;
    platform::QtClipboard clipboard;
    std::unique_ptr<ClipboardHistory> history;
};

TEST_F(ClipboardWatchDesktop, AnotherProgramsCopyIsRecordedAndStaysWhenItQuits)
{
    const qint64 firstBefore = clipboard.changeCount();
    auto first = Owner::xclip(QStringLiteral("copied in xclip"));
    ASSERT_TRUE(copied(first, firstBefore));
    EXPECT_EQ(texts(*history), QStringList{"copied in xclip"});

    // The owner quits: X11 leaves the clipboard without content. That is no
    // copy, and the history keeps what it has.
    const qint64 before = clipboard.changeCount();
    first->quit();
    ASSERT_TRUE(waitUntil([] { return QGuiApplication::clipboard()->mimeData()->formats().isEmpty(); }, 10s));
    EXPECT_EQ(clipboard.changeCount(), before);

    const qint64 secondBefore = clipboard.changeCount();
    auto second = Owner::xclip(QStringLiteral("https://example.com/next"));
    ASSERT_TRUE(copied(second, secondBefore));
    EXPECT_EQ(texts(*history), (QStringList{"https://example.com/next", "copied in xclip"}));
    EXPECT_TRUE(history->clips().first().isLink());
    EXPECT_TRUE(QFile::exists(file));
}

TEST_F(ClipboardWatchDesktop, SecretsMarkedByTheCopyingProgramAreLeftOut)
{
    const qint64 plainBefore = clipboard.changeCount();
    auto plain = Owner::qt(QStringLiteral("plain words"));
    ASSERT_TRUE(copied(plain, plainBefore));
    for (const QStringList &marker :
         {QStringList{"x-kde-passwordManagerHint=secret"}, QStringList{"org.nspasteboard.ConcealedType=1"},
          QStringList{ClipboardHistory::transientType() + QStringLiteral("=")}}) {
        SCOPED_TRACE(marker.join(u' ').toStdString());
        const qint64 secretBefore = clipboard.changeCount();
        auto secret = Owner::qt(QStringLiteral("hunter2-secret"), marker);
        ASSERT_TRUE(copied(secret, secretBefore));
        EXPECT_EQ(texts(*history), QStringList{"plain words"});
    }
    QFile stored(file);
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
    EXPECT_FALSE(stored.readAll().contains("hunter2"));
}

TEST_F(ClipboardWatchDesktop, TheSectionsCopyReachesOtherProgramsAndIsNotRecordedTwice)
{
    const qint64 aBefore = clipboard.changeCount();
    auto a = Owner::xclip(QStringLiteral("alpha"));
    ASSERT_TRUE(copied(a, aBefore));
    const qint64 bBefore = clipboard.changeCount();
    auto b = Owner::xclip(QStringLiteral("beta"));
    ASSERT_TRUE(copied(b, bBefore));

    ClipboardSectionModel section(*history);
    const QString alphaId = history->clips().at(1).id.toString(QUuid::WithoutBraces);
    section.copy(alphaId);
    EXPECT_EQ(texts(*history), (QStringList{"alpha", "beta"}));
    const QUuid copiedId = history->clips().first().id;
    EXPECT_EQ(section.copiedID(), copiedId);
    // Another program pastes it (this program, the owner, answers it from
    // its event loop, after the server's news of the new owner).
    QProcess paste;
    paste.start(QStringLiteral("xclip"), {"-selection", "clipboard", "-o"});
    ASSERT_TRUE(waitUntil([&] { return paste.state() == QProcess::NotRunning; }, 10s));
    EXPECT_EQ(paste.readAllStandardOutput(), QByteArray("alpha"));
    EXPECT_TRUE(clipboardHolds(QStringLiteral("alpha")));
    // The history's next look does not take the section's write for a copy.
    ASSERT_TRUE(seen());
    EXPECT_EQ(history->clips().first().id, copiedId);
    EXPECT_EQ(history->clips().size(), 2);
    // The copied mark goes after 1.2 s.
    EXPECT_TRUE(waitUntil([&] { return !section.copiedID(); }, 5s));
}

} // namespace
} // namespace tarnbolt
