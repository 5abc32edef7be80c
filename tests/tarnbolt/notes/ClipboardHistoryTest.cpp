// The clipboard history: what a copy does to it (recorded, moved to the
// front, skipped, or emptying it), its limits, its file (private, set aside
// when unreadable, expired entries dropped at load, read while copies are
// already being recorded), the texts of a row, and the ages of the shown
// section, reckoned afresh while it is on screen.

#include "tarnbolt/notes/ClipboardHistory.h"
#include "tarnbolt/designkit/DesignSystem.h"
#include "tarnbolt/notes/views/ClipboardSectionModel.h"

#include "support/QmlViewTesting.h"
#include "support/TestSupport.h"

#include "platform/clipboard/Clipboard.h"
#include "platform/settings/SettingsStore.h"
#include "platform/workspace/Workspace.h"
#include "util/Shared.h"
#include "util/datafiles/DataFile.h"
#include "util/json/Json.h"
#include "util/time/Clock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarnbolt {
namespace {

using namespace std::chrono_literals;
using platform::FakeClipboard;
using platform::FakeWorkspace;
using test::waitUntil;

QStringList texts(const ClipboardHistory &history)
{
    QStringList list;
    for (const ClipboardHistory::Clip &clip : history.clips())
        list.append(clip.text);
    return list;
}

class ClipboardHistoryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        file = dir.filePath(QStringLiteral("clipboard-history.json"));
    }

    // A store with its file read.
    std::unique_ptr<ClipboardHistory> make()
    {
        auto history = makeLoading();
        EXPECT_TRUE(waitUntil([&] { return history->isLoaded(); }, 5s));
        return history;
    }
    // A store still reading its file, watching the clipboard.
    std::unique_ptr<ClipboardHistory> makeLoading()
    {
        auto history = std::make_unique<ClipboardHistory>(ClipboardHistory::Services{&clipboard, &workspace, file});
        history->applySetting();
        return history;
    }
    // Makes the history file a pipe that is read only once `release` writes
    // `content` into it: a disk slow to give the file.
    void holdFile()
    {
        ASSERT_EQ(::mkfifo(QFile::encodeName(file).constData(), 0600), 0);
        // Open for both ends: the reader's open does not wait, its read does.
        held = ::open(QFile::encodeName(file).constData(), O_RDWR);
        ASSERT_GE(held, 0);
    }
    void release(const QByteArray &content = {})
    {
        if (held < 0)
            return;
        // Closed before the store's reader has opened it, the pipe would
        // drop what was written and the reader's open would wait for a
        // writer for ever: the reader's thread may start late on a busy
        // machine, while a copy is now seen at once.
        EXPECT_TRUE(waitUntil([&] { return readerHasThePipe(); }, 10s));
        EXPECT_EQ(::write(held, content.constData(), content.size()), content.size());
        ::close(held);
        held = -1;
    }
    // Whether a descriptor of this process besides ours has the pipe open.
    bool readerHasThePipe() const
    {
        struct stat pipe {};
        if (::fstat(held, &pipe) != 0)
            return false;
        const QDir fds(QStringLiteral("/proc/self/fd"));
        for (const QString &name : fds.entryList(QDir::Files | QDir::System)) {
            struct stat other {};
            if (name.toInt() != held && ::stat(QFile::encodeName(fds.filePath(name)).constData(), &other) == 0
                && other.st_ino == pipe.st_ino && other.st_dev == pipe.st_dev)
                return true;
        }
        return false;
    }
    void TearDown() override { release(); }

    // Copies and waits until the history has looked at the copy.
    void copy(ClipboardHistory &history, const QString &text, const QHash<QString, QByteArray> &extra = {})
    {
        clipboard.setText(text, extra);
        ASSERT_TRUE(seen(history));
    }
    bool seen(ClipboardHistory &history)
    {
        return waitUntil([&] { return history.lastChangeCount() == clipboard.changeCount() && history.isIdle(); }, 5s);
    }

    platform::SharedOverride<platform::SettingsStore> settings{std::make_unique<platform::MemorySettingsStore>()};
    platform::SharedOverride<platform::Clock> clock{std::make_unique<platform::FakeClock>()};
    QTemporaryDir dir;
    QString file;
    FakeClipboard clipboard;
    FakeWorkspace workspace;
    int held = -1;
};

QByteArray fileOf(const QStringList &texts, const QDateTime &copied)
{
    Json list = Json::array();
    for (const QString &text : texts) {
        Json clip = Json::object();
        clip["id"] = json::from(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
        clip["text"] = json::from(text);
        clip["copied"] = platform::DataFile::toReferenceSeconds(copied);
        list.push_back(clip);
    }
    return json::dump(list);
}

TEST_F(ClipboardHistoryTest, CopiesGoToTheFrontOnceEachAndTheOldestFallOffAfterThirty)
{
    auto history = make();
    copy(*history, QStringLiteral("one"));
    copy(*history, QStringLiteral("two"));
    const QUuid firstId = history->clips().at(1).id;
    copy(*history, QStringLiteral("one"));
    EXPECT_EQ(texts(*history), (QStringList{"one", "two"}));
    EXPECT_NE(history->clips().first().id, firstId);

    for (int i = 0; i < 30; ++i)
        copy(*history, QStringLiteral("text %1").arg(i));
    ASSERT_EQ(history->clips().size(), 30);
    EXPECT_EQ(history->clips().first().text, QStringLiteral("text 29"));
    EXPECT_FALSE(texts(*history).contains(QStringLiteral("two")));
    EXPECT_FALSE(texts(*history).contains(QStringLiteral("one")));
}

TEST_F(ClipboardHistoryTest, WhatACopyDoesToTheHistory)
{
    struct Case {
        const char *what;
        QHash<QString, QByteArray> content; // empty: the clipboard emptied
        QStringList after;                  // the history after it, from {"kept"}
    };
    const QString exact(ClipboardHistory::kMaxLength, u'x');
    const QString tooLong(ClipboardHistory::kMaxLength + 1, u'x');
    // 20000 characters of two code units each are 20000 characters, not 40000.
    QString emoji;
    for (int i = 0; i < ClipboardHistory::kMaxLength; ++i)
        emoji += QString::fromUtf8("😀");
    const Case cases[] = {
        {"a plain text is recorded untrimmed", {{"text/plain", "  new \n"}}, {"  new \n", "kept"}},
        {"exactly 20000 characters", {{"text/plain", exact.toUtf8()}}, {exact, "kept"}},
        {"20000 emoji", {{"text/plain", emoji.toUtf8()}}, {emoji, "kept"}},
        {"20001 characters", {{"text/plain", tooLong.toUtf8()}}, {"kept"}},
        {"only spaces and line breaks", {{"text/plain", " \n\t "}}, {"kept"}},
        {"an empty text empties the history", {{"text/plain", ""}}, {}},
        {"an image without text", {{"image/png", "PNG"}}, {"kept"}},
        {"the clipboard found empty (its owner quit before the look)", {}, {"kept"}},
        {"concealed", {{"text/plain", "pw"}, {"org.nspasteboard.ConcealedType", ""}}, {"kept"}},
        {"transient", {{"text/plain", "pw"}, {ClipboardHistory::transientType(), ""}}, {"kept"}},
        {"generated", {{"text/plain", "pw"}, {"org.nspasteboard.AutoGeneratedType", ""}}, {"kept"}},
        {"a password manager's own type", {{"text/plain", "pw"}, {"com.agilebits.onepassword", "x"}}, {"kept"}},
        {"a secret by the password-manager hint", {{"text/plain", "pw"}, {"x-kde-passwordManagerHint", "secret"}},
         {"kept"}},
        {"the hint without a secret", {{"text/plain", "fine"}, {"x-kde-passwordManagerHint", "other"}},
         {"fine", "kept"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QFile::remove(file);
        auto history = make();
        copy(*history, QStringLiteral("kept"));
        clipboard.set(c.content);
        ASSERT_TRUE(seen(*history));
        EXPECT_EQ(texts(*history), c.after);
        EXPECT_EQ(QFile::exists(file), !c.after.isEmpty());
        // A skipped secret never reaches the file.
        QFile stored(file);
        if (stored.open(QIODevice::ReadOnly)) {
            EXPECT_FALSE(stored.readAll().contains("\"pw\""));
        }
    }
}

TEST_F(ClipboardHistoryTest, NothingIsRecordedWhileAPasswordManagerIsInFront)
{
    auto history = make();
    copy(*history, QStringLiteral("kept"));
    for (const char *desktopId : {"org.keepassxc.KeePassXC.desktop", "bitwarden.desktop", "1password.desktop",
                                  "org.gnome.seahorse.Application.desktop"}) {
        SCOPED_TRACE(desktopId);
        workspace.frontmost = platform::WorkspaceApplication{42, QStringLiteral("Vault"), QString::fromUtf8(desktopId)};
        copy(*history, QStringLiteral("secret"));
        // Switching away does not bring the copy in later.
        workspace.frontmost = platform::WorkspaceApplication{43, QStringLiteral("Editor"),
                                                             QStringLiteral("org.gnome.TextEditor.desktop")};
        EXPECT_EQ(texts(*history), QStringList{"kept"});
    }
    // The next copy is recorded, and the ones made in front of a password
    // manager did not come in meanwhile.
    copy(*history, QStringLiteral("after"));
    EXPECT_EQ(texts(*history), (QStringList{"after", "kept"}));
}

TEST_F(ClipboardHistoryTest, APasswordManagerIsKnownByItsWindowClassOrProgramToo)
{
    // Windows that name no process (no application, no desktop id) or whose
    // process was started without a desktop entry.
    const struct {
        platform::WorkspaceWindowClass window;
        bool skipped;
    } cases[] = {
        {{"keepassxc", "KeePassXC", 0, ""}, true},
        {{"bitwarden", "Bitwarden", 0, ""}, true},
        {{"1password", "1Password", 0, ""}, true},
        {{"secrets", "Secrets", 0, ""}, true},
        {{"org.gnome.seahorse.Application", "Seahorse", 0, ""}, true},
        {{"kwalletmanager5", "kwalletmanager5", 0, ""}, true},
        {{"AppRun", "AppRun", 77, "bitwarden"}, true},       // an AppImage: only its program tells
        {{"vault", "Vault", 78, "keepassxc"}, true},
        {{"gedit", "Gedit", 79, "gedit"}, false},
        {{"xterm", "XTerm", 0, ""}, false},
        {{"", "", 0, ""}, false},
        {{"keepassxc-notes", "Notes", 80, "notes"}, false}, // a name that only starts like one
    };
    for (const auto &c : cases) {
        SCOPED_TRACE((c.window.instance + u'/' + c.window.className + u'/' + c.window.executable).toStdString());
        EXPECT_EQ(ClipboardHistory::isPasswordManagerWindow(c.window), c.skipped);
    }

    auto history = make();
    copy(*history, QStringLiteral("kept"));
    workspace.frontmost.reset(); // the window names no process
    workspace.frontmostClass = platform::WorkspaceWindowClass{"keepassxc", "KeePassXC", 0, ""};
    copy(*history, QStringLiteral("secret"));
    workspace.frontmost = platform::WorkspaceApplication{55, QStringLiteral("Bitwarden"), QString()}; // no entry
    workspace.frontmostClass = platform::WorkspaceWindowClass{"AppRun", "AppRun", 55, "bitwarden"};
    copy(*history, QStringLiteral("secret 2"));
    workspace.frontmost = platform::WorkspaceApplication{43, QStringLiteral("Editor"), QStringLiteral("org.gnome.TextEditor.desktop")};
    workspace.frontmostClass = platform::WorkspaceWindowClass{"gnome-text-editor", "Gnome-text-editor", 43, "gnome-text-editor"};
    // The keyboard is already on KeePassXC; the window manager still names
    // the editor active.
    workspace.keyboardClass = platform::WorkspaceWindowClass{"keepassxc", "KeePassXC", 0, ""};
    copy(*history, QStringLiteral("secret 3"));
    workspace.keyboardClass = workspace.frontmostClass;
    copy(*history, QStringLiteral("after"));
    EXPECT_EQ(texts(*history), (QStringList{"after", "kept"}));
}

TEST_F(ClipboardHistoryTest, TheSettingStartsAndStopsTheWatchAndOffEmptiesTheHistory)
{
    clipboard.setText(QStringLiteral("on the clipboard at launch"));
    auto history = make();
    ASSERT_TRUE(history->isWatching());
    EXPECT_TRUE(seen(*history));
    EXPECT_TRUE(history->clips().isEmpty());
    copy(*history, QStringLiteral("kept"));
    ASSERT_TRUE(QFile::exists(file));

    platform::SettingsStore::shared().setValue(ClipboardHistory::settingKey, false);
    history->applySetting();
    EXPECT_FALSE(history->isWatching());
    EXPECT_TRUE(history->clips().isEmpty());
    history->waitForWrites();
    EXPECT_FALSE(QFile::exists(file));

    // Copied while off, and still there when switched on: not recorded.
    clipboard.setText(QStringLiteral("while off"));
    platform::SettingsStore::shared().setValue(ClipboardHistory::settingKey, true);
    history->applySetting();
    EXPECT_TRUE(seen(*history));
    EXPECT_TRUE(history->clips().isEmpty());
    copy(*history, QStringLiteral("later"));
    EXPECT_EQ(texts(*history), QStringList{"later"});
}

// Nothing polls the clipboard: a change is looked at on the very next turn
// of the event loop, and a change while the history is off is not looked at.
TEST_F(ClipboardHistoryTest, AChangeIsLookedAtOnTheNextTurnOfTheEventLoopAndOnlyWhileOn)
{
    auto history = make();
    clipboard.setText(QStringLiteral("copied"));
    EXPECT_NE(history->lastChangeCount(), clipboard.changeCount()); // not in the writer's call
    QCoreApplication::processEvents();
    EXPECT_EQ(history->lastChangeCount(), clipboard.changeCount());
    ASSERT_TRUE(seen(*history));
    EXPECT_EQ(texts(*history), QStringList{"copied"});

    platform::SettingsStore::shared().setValue(ClipboardHistory::settingKey, false);
    history->applySetting();
    const qint64 before = history->lastChangeCount();
    clipboard.setText(QStringLiteral("while off"));
    QCoreApplication::processEvents();
    EXPECT_EQ(history->lastChangeCount(), before);
    platform::SettingsStore::shared().setValue(ClipboardHistory::settingKey, true);
    history->applySetting();
    clipboard.setText(QStringLiteral("again"));
    QCoreApplication::processEvents();
    EXPECT_EQ(history->lastChangeCount(), clipboard.changeCount());
    ASSERT_TRUE(seen(*history));
    EXPECT_EQ(texts(*history), QStringList{"again"});
}

TEST_F(ClipboardHistoryTest, ACopyStillBeingJudgedFollowsWhatCameBeforeIt)
{
    // Copies are judged away from the main thread; their results land in
    // the order they were copied, and a clear made meanwhile drops them.
    auto history = make();
    clipboard.setText(QStringLiteral("first"));
    history->poll();
    clipboard.setText(QString()); // an empty text empties the history
    history->poll();
    clipboard.setText(QStringLiteral("second"));
    history->poll();
    ASSERT_TRUE(seen(*history));
    EXPECT_EQ(texts(*history), QStringList{"second"});

    clipboard.setText(QStringLiteral("dropped"));
    history->poll();
    history->clear();
    ASSERT_TRUE(seen(*history));
    EXPECT_TRUE(history->clips().isEmpty());
    history->waitForWrites();
    EXPECT_FALSE(QFile::exists(file));

    // Gone before its copy was judged: the copy is dropped and nothing crashes.
    clipboard.setText(QStringLiteral("last"));
    history->poll();
    history.reset();
    EXPECT_FALSE(QFile::exists(file));
}

TEST_F(ClipboardHistoryTest, TheFileIsPrivateAndExpiredClipsAreDroppedAtLoad)
{
    auto &fakeClock = static_cast<platform::FakeClock &>(*clock);
    {
        auto history = make();
        copy(*history, QStringLiteral("old"));
        fakeClock.advance(2s);
        copy(*history, QStringLiteral("new"));
    }
    EXPECT_EQ(QFileInfo(file).permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup),
              QFile::Permissions());
    const platform::DataFile::ReadResult read = platform::DataFile::readJson(file);
    ASSERT_EQ(read.status, platform::DataFile::ReadStatus::Ok);
    ASSERT_TRUE(read.document.is_array());
    EXPECT_EQ(read.document[0]["text"], "new");
    const QString id = QString::fromStdString(read.document[0]["id"].get<std::string>());
    EXPECT_EQ(id, id.toUpper());

    // "old" is 7 days and 1 s old, "new" 7 days less 1 s.
    fakeClock.advance(std::chrono::seconds(ClipboardHistory::kMaxAge) - 1s);
    auto history = make();
    EXPECT_EQ(texts(*history), QStringList{"new"});
}

TEST_F(ClipboardHistoryTest, CopiesMadeWhileTheFileIsReadStayInFrontOfItsClips)
{
    QStringList stored;
    for (int i = 0; i < ClipboardHistory::kLimit; ++i)
        stored.append(QStringLiteral("stored %1").arg(i));
    holdFile();
    auto history = makeLoading();
    const auto unblock = qScopeGuard([&] { release(); });
    ASSERT_TRUE(history->isWatching());
    EXPECT_FALSE(history->isLoaded());

    // Recorded while the file is still being read; nothing is written yet.
    clipboard.setText(QStringLiteral("new"));
    ASSERT_TRUE(waitUntil([&] { return texts(*history) == QStringList{"new"}; }, 5s));
    clipboard.setText(QStringLiteral("stored 3"));
    ASSERT_TRUE(waitUntil([&] { return texts(*history) == QStringList({"stored 3", "new"}); }, 5s));
    QFileInfo info(file);
    EXPECT_FALSE(info.isFile());

    QSignalSpy changes(history.get(), &ClipboardHistory::clipsChanged);
    release(fileOf(stored, platform::Clock::shared().now()));
    ASSERT_TRUE(waitUntil([&] { return history->isLoaded(); }, 5s));
    // The file's clips follow, without the text copied again, up to the limit.
    QStringList expected{"stored 3", "new"};
    for (const QString &text : stored) {
        if (text != QStringLiteral("stored 3") && expected.size() < ClipboardHistory::kLimit)
            expected.append(text);
    }
    EXPECT_EQ(texts(*history), expected);
    EXPECT_EQ(changes.size(), 1);

    // The file then holds the merged history.
    history->waitForWrites();
    const platform::DataFile::ReadResult read = platform::DataFile::readJson(file);
    ASSERT_EQ(read.status, platform::DataFile::ReadStatus::Ok);
    ASSERT_EQ(read.document.size(), std::size_t(ClipboardHistory::kLimit));
    EXPECT_EQ(read.document[0]["text"], "stored 3");
    EXPECT_EQ(read.document[2]["text"], "stored 0");
}

TEST_F(ClipboardHistoryTest, AStoreEndedBeforeItsFileIsReadWritesItsCopiesWithTheFilesClips)
{
    holdFile();
    auto history = makeLoading();
    clipboard.setText(QStringLiteral("new"));
    ASSERT_TRUE(waitUntil([&] { return texts(*history) == QStringList{"new"}; }, 5s));
    release(fileOf({QStringLiteral("stored")}, platform::Clock::shared().now()));
    history.reset();
    const platform::DataFile::ReadResult read = platform::DataFile::readJson(file);
    ASSERT_EQ(read.status, platform::DataFile::ReadStatus::Ok);
    ASSERT_EQ(read.document.size(), 2u);
    EXPECT_EQ(read.document[0]["text"], "new");
    EXPECT_EQ(read.document[1]["text"], "stored");
}

TEST_F(ClipboardHistoryTest, AClearMadeWhileTheFileIsReadDropsItsClipsAndTheFile)
{
    holdFile();
    auto history = makeLoading();
    const auto unblock = qScopeGuard([&] { release(); });
    clipboard.setText(QStringLiteral("before the clear"));
    ASSERT_TRUE(waitUntil([&] { return !history->clips().isEmpty(); }, 5s));
    platform::SettingsStore::shared().setValue(ClipboardHistory::settingKey, false);
    history->applySetting();
    EXPECT_TRUE(history->clips().isEmpty());

    release(fileOf({QStringLiteral("stored")}, platform::Clock::shared().now()));
    ASSERT_TRUE(waitUntil([&] { return history->isLoaded(); }, 5s));
    EXPECT_TRUE(history->clips().isEmpty());
    history->waitForWrites();
    EXPECT_FALSE(QFile::exists(file));
}

TEST_F(ClipboardHistoryTest, AnUnreadableFileIsSetAsideNotOverwritten)
{
    for (const QByteArray &content : {QByteArray("not json"),
                                      QByteArray(R"([{"id":"6F9619FF-8B86-D011-B42D-00CF4FC964FF","text":"a"}])")}) {
        SCOPED_TRACE(content.toStdString());
        for (const QString &name : QDir(dir.path()).entryList(QDir::Files))
            QFile::remove(dir.filePath(name));
        ASSERT_TRUE(platform::DataFile::writeBytes(file, content));
        auto history = make();
        EXPECT_TRUE(history->clips().isEmpty());
        copy(*history, QStringLiteral("fresh"));
        QFile kept(platform::DataFile::unreadableCopyPath(file, 1));
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        EXPECT_EQ(kept.readAll(), content);
    }
}

TEST_F(ClipboardHistoryTest, ClearAndRemoveTouchTheFileOnlyWhenThereIsSomething)
{
    auto history = make();
    history->clear();
    EXPECT_FALSE(QFile::exists(file));
    // An empty history does not even remove a file someone put there.
    ASSERT_TRUE(platform::DataFile::writeBytes(file, "[]"));
    history->clear();
    EXPECT_TRUE(QFile::exists(file));
    QFile::remove(file);

    copy(*history, QStringLiteral("a"));
    copy(*history, QStringLiteral("b"));
    history->remove(history->clips().first().id);
    EXPECT_EQ(texts(*history), QStringList{"a"});
    history->clear();
    EXPECT_TRUE(history->clips().isEmpty());
    history->waitForWrites();
    EXPECT_FALSE(QFile::exists(file));
}

TEST(ClipboardClip, LinksAreHttpAddressesWithoutWhitespace)
{
    const std::pair<const char *, bool> cases[] = {
        {"https://example.com/a?b=c", true},  {"HTTPS://EXAMPLE.COM", true},   {"http://x.org", true},
        {" https://example.com", false},      {"example.com", false},         {"https://a b.com", false},
        {"https://example.com\n", false},     {"ftp://example.com", false},   {"", false},
        {"mailto:a@b.c", false},
    };
    for (const auto &[text, link] : cases)
        EXPECT_EQ((ClipboardHistory::Clip{QUuid::createUuid(), QString::fromUtf8(text), {}}.isLink()), link) << text;
}

TEST(ClipboardClip, PreviewAndAgeTexts)
{
    const std::pair<const char *, const char *> previews[] = {
        {"first\nsecond", "first"},
        {"\n\n  \tindented line \t\nnext", "indented line"},
        {"\r\n\r\nafter crlf", "after crlf"},
        {"a\u2028b", "a"},
        {"\n\n", "\n\n"},
        {"", ""},
        {"   \nword", ""},
    };
    for (const auto &[text, preview] : previews)
        EXPECT_EQ(ClipText::preview(QString::fromUtf8(text)), QString::fromUtf8(preview)) << text;

    // What a screen reader names a row by: the first line's first words.
    const std::pair<const char *, const char *> words[] = {
        {"  copied\tonce \nsecond line", "copied once"},
        {"one two three four five six seven", "one two three four five six…"},
        {"https://example.org/a/very/long/address/that/runs/on", "https://example.org/a/very/long/address/…"},
        {"a-rather-long-first-word and-another-long-one after", "a-rather-long-first-word…"},
        {"\n \n", "blank text"},
    };
    for (const auto &[text, spoken] : words)
        EXPECT_EQ(ClipText::firstWords(QString::fromUtf8(text)), QString::fromUtf8(spoken)) << text;

    const QDateTime now(QDate(2026, 5, 1), QTime(12, 0), QTimeZone::utc());
    const std::pair<qint64, const char *> ages[] = {
        {-30, "now"}, {0, "now"}, {59, "now"}, {60, "1m"}, {300, "5m"}, {3599, "59m"},
        {3600, "1h"}, {7200, "2h"}, {86399, "23h"}, {86400, "1d"}, {3 * 86400, "3d"},
    };
    for (const auto &[seconds, age] : ages)
        EXPECT_EQ(ClipText::age(now.addSecs(-seconds), now), QString::fromUtf8(age)) << seconds;
}

// The section in a window: its rows' ages ("now", "2m") are reckoned afresh
// while it shows on screen; hidden with its window, or gone, it keeps no
// refresh running.
TEST_F(ClipboardHistoryTest, TheShownSectionsAgesAreReckonedAfreshOnlyWhileOnScreen)
{
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    DesignKit::registerTypes();
    auto history = make();
    copy(*history, QStringLiteral("alpha"));
    ClipboardSectionModel section(*history);
    test::MessageCollector warnings;
    QQmlEngine engine;
    QQuickWindow window;
    window.resize(400, 300);
    window.show();
    std::unique_ptr<QQuickItem> view(test::createItem(engine, QUrl(QStringLiteral("qrc:/tarnbolt/notes/views/ClipboardSection.qml")),
                                                      {{QStringLiteral("section"), QVariant::fromValue<QObject *>(&section)}}));
    ASSERT_NE(view, nullptr);
    view->setParentItem(window.contentItem());
    const auto age = [&] {
        QQuickItem *item = test::findItem(view.get(), QStringLiteral("clipAge"));
        return item ? item->property("text").toString() : QString();
    };
    ASSERT_TRUE(waitUntil([&] { return age() == QStringLiteral("now"); })) << age().toStdString();
    EXPECT_TRUE(section.refreshesAges());
    static_cast<platform::FakeClock &>(*clock).advance(2min);
    EXPECT_TRUE(waitUntil([&] { return age() == QStringLiteral("2m"); }, RelativeTimeRefresh::kInterval + 3s))
        << age().toStdString();
    window.hide();
    EXPECT_TRUE(waitUntil([&] { return !section.refreshesAges(); }));
    window.show();
    EXPECT_TRUE(waitUntil([&] { return section.refreshesAges(); }));
    view.reset();
    EXPECT_TRUE(waitUntil([&] { return !section.refreshesAges(); }));
    EXPECT_TRUE(warnings.messages().isEmpty()) << warnings.text();
}

} // namespace
} // namespace tarnbolt
