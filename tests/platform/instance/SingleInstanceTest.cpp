#include "platform/display/DisplayCheck.h"
#include "platform/instance/SingleInstance.h"
#include "platform/loginitem/LoginItem.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <QThread>

#include <atomic>
#include <memory>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace tarnbolt::platform;

TEST(LocalSocketSingleInstance, ASecondClaimAsksTheFirstToReopen)
{
    QTemporaryDir dir;
    const QString name = dir.filePath(QStringLiteral("instance.socket"));
    LocalSocketSingleInstance first(name);
    ASSERT_TRUE(first.claim());
    QSignalSpy reopened(&first, &SingleInstance::reopenRequested);

    LocalSocketSingleInstance second(name);
    EXPECT_FALSE(second.claim());
    EXPECT_TRUE(tarnbolt::test::waitUntil([&] { return reopened.count() == 1; }));
}

TEST(LocalSocketSingleInstance, AStaleSocketOfACrashedInstanceIsTakenOver)
{
    QTemporaryDir dir;
    const QString name = dir.filePath(QStringLiteral("instance.socket"));
    QFile stale(name);
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly)); // a leftover file nobody listens on
    stale.close();
    LocalSocketSingleInstance instance(name);
    EXPECT_TRUE(instance.claim());
    EXPECT_FALSE(LocalSocketSingleInstance(name).claim());
}

// The lock beside the socket decides who runs: while the instance holds it
// no launch takes over, not even when its socket is gone (a launch at the
// moment the instance is between taking the lock and listening); once the
// instance has ended, a leftover lock file and socket hold nobody back.
TEST(LocalSocketSingleInstance, TheLockDecidesWhoRuns)
{
    QTemporaryDir dir;
    const QString name = dir.filePath(QStringLiteral("instance.socket"));
    const QString lock = dir.filePath(QStringLiteral("tarnbolt.lock"));
    {
        LocalSocketSingleInstance first(name);
        ASSERT_TRUE(first.claim());
        struct stat status = {};
        ASSERT_EQ(::lstat(QFile::encodeName(lock).constData(), &status), 0);
        EXPECT_TRUE(S_ISREG(status.st_mode));
        EXPECT_EQ(status.st_mode & 0777, 0600u);

        ASSERT_TRUE(QFile::remove(name)); // the socket is not there (yet)
        LocalSocketSingleInstance second(name, ::getuid(), std::chrono::milliseconds(300));
        EXPECT_FALSE(second.claim());
        EXPECT_FALSE(QFileInfo::exists(name)); // and it did not listen there either
    }
    ASSERT_TRUE(QFileInfo::exists(lock));
    LocalSocketSingleInstance next(name);
    EXPECT_TRUE(next.claim());
    EXPECT_FALSE(LocalSocketSingleInstance(name, ::getuid(), std::chrono::milliseconds(300)).claim());
}

// Launches whose runtime folders differ (one from cron, one from the
// desktop) cannot see each other's socket; the lock in the data folder keeps
// the second from running on the same data, and lets go when the first ends.
TEST(LocalSocketSingleInstance, TheDataFolderTakesOneInstanceWhateverTheRuntimeFolder)
{
    QTemporaryDir desktop, cron, data, otherData;
    const QString dataLock = data.filePath(QStringLiteral("instance.lock"));
    const auto launch = [&](const QTemporaryDir &runtime, const QString &lock) {
        return std::make_unique<LocalSocketSingleInstance>(runtime.filePath(QStringLiteral("tarnbolt.socket")),
                                                           ::getuid(), std::chrono::milliseconds(300), lock);
    };
    auto first = launch(desktop, dataLock);
    ASSERT_TRUE(first->claim());
    EXPECT_FALSE(launch(cron, dataLock)->claim());
    EXPECT_FALSE(QFileInfo::exists(cron.filePath(QStringLiteral("tarnbolt.socket")))); // it did not listen
    EXPECT_TRUE(launch(cron, otherData.filePath(QStringLiteral("instance.lock")))->claim()); // other data: runs

    first.reset();
    auto second = launch(cron, dataLock);
    EXPECT_TRUE(second->claim());
    EXPECT_FALSE(launch(desktop, dataLock)->claim());
}

// A launch that finds the lock held waits for the instance to listen and
// asks it to reopen (the instance here claims on another thread after a
// while, as a launch that started a moment earlier does).
TEST(LocalSocketSingleInstance, ALaunchWaitsForTheLockHolderToListen)
{
    QTemporaryDir dir;
    const QString name = dir.filePath(QStringLiteral("instance.socket"));
    const QString lockPath = dir.filePath(QStringLiteral("tarnbolt.lock"));
    // The instance's lock, held here while "it" starts.
    const int held = ::open(QFile::encodeName(lockPath).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);

    QByteArray heard;
    QLocalServer instance;
    QObject::connect(&instance, &QLocalServer::newConnection, [&] {
        while (QLocalSocket *socket = instance.nextPendingConnection())
            QObject::connect(socket, &QLocalSocket::readyRead, [&heard, socket] { heard += socket->readAll(); });
    });
    std::atomic<int> claimed{-1};
    QThread *launch = QThread::create([&] { claimed = LocalSocketSingleInstance(name).claim() ? 1 : 0; });
    launch->start();
    QThread::msleep(300); // the launch is polling
    ASSERT_TRUE(instance.listen(name));
    ASSERT_TRUE(tarnbolt::test::waitUntil([&] { return claimed != -1; }));
    launch->wait();
    delete launch;
    EXPECT_EQ(claimed, 0);
    EXPECT_TRUE(tarnbolt::test::waitUntil([&] { return heard == "reopen\n"; })) << heard.constData();
    ::close(held);
}

// Places another local user could have prepared: none of them is trusted,
// so the launch runs instead of stepping aside for whoever listens there.
TEST(LocalSocketSingleInstance, AFolderOrSocketThatIsNotPrivatelyOursIsNotTrusted)
{
    const uid_t me = ::getuid();
    const uid_t stranger = me + 4242;
    enum class Setup { openFolder, groupReadable, symlinkedFolder, strangersFolder, strangersSocket, strangerAnswers };
    const struct {
        Setup setup;
        const char *what;
        bool needsRoot; // changing a file's owner
    } cases[] = {
        {Setup::openFolder, "a folder anyone may write in", false},
        {Setup::groupReadable, "a folder the group may enter", false},
        {Setup::symlinkedFolder, "a symbolic link to a private folder", false},
        {Setup::strangersFolder, "a folder owned by another user", true},
        {Setup::strangersSocket, "a socket owned by another user", true},
        {Setup::strangerAnswers, "a socket served by another user's program", true},
    };
    for (const auto &c : cases) {
        if (c.needsRoot && ::geteuid() != 0)
            continue; // only root can give a file away
        QTemporaryDir dir;
        QString folder = dir.filePath(QStringLiteral("run"));
        ASSERT_EQ(::mkdir(QFile::encodeName(folder).constData(), 0700), 0);
        const QString name = folder + QStringLiteral("/tarnbolt.socket");

        // Someone listens there first (a listener of its own, which holds
        // no instance lock) and writes down what it hears.
        QLocalServer squatter;
        ASSERT_TRUE(squatter.listen(name)) << c.what;
        ASSERT_TRUE(QFileInfo::exists(name)) << c.what;
        QByteArray heard;
        QObject::connect(&squatter, &QLocalServer::newConnection, [&] {
            while (QLocalSocket *socket = squatter.nextPendingConnection())
                QObject::connect(socket, &QLocalSocket::readyRead, [&heard, socket] { heard += socket->readAll(); });
        });

        uid_t owner = me;
        QString claimedName = name;
        switch (c.setup) {
        case Setup::openFolder:
            ::chmod(QFile::encodeName(folder).constData(), 0777);
            break;
        case Setup::groupReadable:
            ::chmod(QFile::encodeName(folder).constData(), 0750);
            break;
        case Setup::symlinkedFolder:
            ASSERT_EQ(::symlink(QFile::encodeName(folder).constData(),
                                QFile::encodeName(dir.filePath(QStringLiteral("link"))).constData()), 0);
            claimedName = dir.filePath(QStringLiteral("link/tarnbolt.socket"));
            break;
        case Setup::strangersFolder:
            ASSERT_EQ(::chown(QFile::encodeName(folder).constData(), stranger, static_cast<gid_t>(-1)), 0);
            break;
        case Setup::strangersSocket:
            ASSERT_EQ(::lchown(QFile::encodeName(name).constData(), stranger, static_cast<gid_t>(-1)), 0);
            break;
        case Setup::strangerAnswers:
            // The folder and the socket look like the stranger's own, but the
            // program answering on it runs as this user.
            owner = stranger;
            ASSERT_EQ(::chown(QFile::encodeName(folder).constData(), stranger, static_cast<gid_t>(-1)), 0);
            ASSERT_EQ(::lchown(QFile::encodeName(name).constData(), stranger, static_cast<gid_t>(-1)), 0);
            break;
        }

        LocalSocketSingleInstance launch(claimedName, owner, std::chrono::milliseconds(300));
        EXPECT_TRUE(launch.claim()) << c.what;
        QCoreApplication::processEvents();
        EXPECT_TRUE(heard.isEmpty()) << c.what;
    }
}

TEST(LocalSocketSingleInstance, WithoutARuntimeFolderAPrivateFolderInTheTempFolderIsMade)
{
    QTemporaryDir temp;
    const QByteArray savedRuntime = qgetenv("XDG_RUNTIME_DIR");
    const QByteArray savedTemp = qgetenv("TMPDIR");
    qunsetenv("XDG_RUNTIME_DIR");
    qputenv("TMPDIR", temp.path().toUtf8());

    const QString folder = temp.filePath(QStringLiteral("tarnbolt-%1").arg(::getuid()));
    EXPECT_EQ(LocalSocketSingleInstance::defaultName(), folder + QStringLiteral("/tarnbolt.socket"));
    LocalSocketSingleInstance first;
    EXPECT_TRUE(first.claim());
    struct stat status = {};
    ASSERT_EQ(::lstat(QFile::encodeName(folder).constData(), &status), 0);
    EXPECT_TRUE(S_ISDIR(status.st_mode));
    EXPECT_EQ(status.st_mode & 0777, 0700u);
    EXPECT_FALSE(LocalSocketSingleInstance().claim()); // the next launch finds the first

    // A runtime folder others may write in is passed over for the private one.
    QTemporaryDir runtime;
    ::chmod(QFile::encodeName(runtime.path()).constData(), 0777);
    qputenv("XDG_RUNTIME_DIR", runtime.path().toUtf8());
    EXPECT_EQ(LocalSocketSingleInstance::defaultName(), folder + QStringLiteral("/tarnbolt.socket"));

    savedRuntime.isNull() ? qunsetenv("XDG_RUNTIME_DIR") : qputenv("XDG_RUNTIME_DIR", savedRuntime);
    savedTemp.isNull() ? qunsetenv("TMPDIR") : qputenv("TMPDIR", savedTemp);
}
