#include "platform/spotlight/Spotlight.h"

#include "platform/Shared.h"
#include "platform/spotlight/FileTree.h"
#include "platform/spotlight/SpotlightQuery.h"
#include "platform/time/Clock.h"

#include <QFile>
#include <QFuture>
#include <QPromise>
#include <QThread>
#include <QThreadPool>
#include <QTimer>

#include <qcoro/qcorofuture.h>

#include <atomic>
#include <mutex>

namespace tarnbolt::platform {

namespace {

// The searches run here, never on the caller's thread. The pool is never
// destroyed: a search stuck in a read must not hold up the end of the process.
QThreadPool &searchPool()
{
    static QThreadPool *pool = [] {
        auto *created = new QThreadPool;
        created->setMaxThreadCount(std::max(8, QThread::idealThreadCount()));
        return created;
    }();
    return *pool;
}

// How often the walk looks at the clock, in items.
constexpr int kItemsBetweenChecks = 32;

} // namespace

Spotlight &Spotlight::shared()
{
    return Shared<Spotlight>::get();
}

std::unique_ptr<Spotlight> Spotlight::makeDefault()
{
    return std::make_unique<LinuxSpotlight>();
}

LinuxSpotlight::LinuxSpotlight(SteadyNow now)
    : m_now(std::move(now))
{
}

void LinuxSpotlight::search(const SpotlightRequest &request, const QDateTime &now,
                            const std::function<bool()> &shouldStop,
                            const std::function<void(const QByteArray &path)> &found)
{
    const SpotlightQuery query(request.query, now);
    if (!query.isValid() || shouldStop())
        return;
    ContentReader reader;
    int sinceCheck = 0;
    QByteArray path;
    FileTree::walk(request.folder, FileTree::WalkOptions{.skipHidden = true},
                   [&](const FileTree::Entry &entry) {
                       if (query.isPlain() || ++sinceCheck >= kItemsBetweenChecks) {
                           sinceCheck = 0;
                           if (shouldStop())
                               return FileTree::Step::stop;
                       }
                       QueryItem item(entry.path, entry.name, entry.kind, entry.folderFd);
                       if (query.matches(item, reader, shouldStop)) {
                           path = entry.path.toByteArray();
                           found(path);
                       }
                       return FileTree::Step::descend;
                   });
}

QCoro::Task<QByteArray> LinuxSpotlight::find(SpotlightRequest request)
{
    struct Run {
        std::mutex lock;
        QByteArray output;
        std::atomic<bool> stop{false};
        QPromise<void> done;
    };
    auto run = std::make_shared<Run>();
    run->done.start();
    QFuture<void> finished = run->done.future();

    const QDateTime now = Clock::shared().now();
    const SteadyNow steadyNow = m_now;
    const auto deadline = steadyNow() + request.timeout;
    const char separator = request.nulSeparated ? '\0' : '\n';

    searchPool().start([run, request, now, steadyNow, deadline, separator] {
        search(
            request, now, [&] { return run->stop.load() || steadyNow() >= deadline; },
            [&](const QByteArray &path) {
                const std::lock_guard guard(run->lock);
                run->output.append(path);
                run->output.append(separator);
            });
        run->done.finish();
    });

    // Answers the caller on time even when the search is stuck in a read.
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [run] {
        run->stop = true;
        run->done.finish();
    });
    watchdog.start(request.timeout);

    co_await finished;
    run->stop = true;
    const std::lock_guard guard(run->lock);
    co_return run->output;
}

FakeSpotlight::FakeSpotlight(Answer answer)
    : m_answer(std::move(answer))
{
}

QCoro::Task<QByteArray> FakeSpotlight::find(SpotlightRequest request)
{
    m_requests.append(request);
    QByteArray output;
    if (m_answer) {
        const char separator = request.nulSeparated ? '\0' : '\n';
        for (const QString &path : m_answer(request)) {
            output.append(QFile::encodeName(path));
            output.append(separator);
        }
    }
    co_return output;
}

} // namespace tarnbolt::platform
