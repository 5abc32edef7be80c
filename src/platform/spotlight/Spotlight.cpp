/*
 * Answers file searches by walking the folder when asked, within a time limit. find and
 * searchWords wrap a blocking search in a work function, which runSearch puts on a thread pool of
 * its own and awaits; that search in turn spreads the walk over several threads. Hits come back
 * through a Run, whose mutex guards the result and whose stop flag ends the walk. A timer on the
 * caller's side wakes the coroutine when the search has not returned in time, so what was found so
 * far is still answered, marked as incomplete. FakeSpotlight gives prepared answers in the same
 * format without touching the disk.
 */
#include "platform/spotlight/Spotlight.h"

#include "util/Shared.h"
#include "platform/spotlight/FileTree.h"
#include "platform/spotlight/SpotlightQuery.h"
#include "util/time/Clock.h"

#include <QFile>
#include <QFuture>
#include <QPromise>
#include <QThread>
#include <QThreadPool>
#include <QTimer>

#include <qcoro/qcorofuture.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <set>

namespace tarnbolt::platform {

namespace {

// The searches run here, never on the caller's thread. The pool is never
// destroyed: a search stuck in a read must not hold up the end of the process.
QThreadPool &searchPool()
{
    static QThreadPool *pool = [] {
        auto *created = new QThreadPool;
        // A search stuck in a read occupies its pool thread for as long as the read lasts, so even
        // a machine with few cores gets 8.
        created->setMaxThreadCount(std::max(8, QThread::idealThreadCount()));
        return created;
    }();
    return *pool;
}

// How often a name search looks at the clock, in items.
constexpr int kItemsBetweenChecks = 32;

// The words one search looks for at most.
constexpr int kMaskWords = 64;

// The fewest words an item of a words search must hold to be listed.
int wordsNeeded(qsizetype words)
{
    // One word may be missing once there are two or more: 1 word needs 1, 2 need 1, 3 need 2, 5
    // need 4.
    return words >= 2 ? static_cast<int>(words) - 1 : 1;
}

// One search run off the caller's thread: what it found so far, its stop,
// and whether it ended. The caller takes the result when the search ends or
// the watchdog fires, whichever is first.
template <class Result>
struct Run {
    // Guards `result` and `ended`. The stop flag is atomic because the search polls it without the
    // lock.
    std::mutex lock;
    Result result;
    bool ended = false; // the search returned (and said in `result` whether it was complete)
    std::atomic<bool> stop{false};
    QPromise<void> done;
    std::atomic_flag finished = ATOMIC_FLAG_INIT;

    void finish()
    {
        // Both the search and the watchdog call this, from different threads. The second finds the
        // flag already set and does nothing.
        if (!finished.test_and_set())
            done.finish();
    }
};

// Runs `work` on the search pool and answers with its result; when it has not
// ended by `timeout` (a read that hangs), answers with what it has, marked as
// not complete by `markIncomplete`.
template <class Result, class Work, class MarkIncomplete>
QCoro::Task<Result> runSearch(std::chrono::milliseconds timeout, Work work, MarkIncomplete markIncomplete)
{
    // Shared with the pool task and the timer, because a search stuck in a read can still be using
    // it after this coroutine has answered.
    auto run = std::make_shared<Run<Result>>();
    run->done.start();
    QFuture<void> finished = run->done.future();
    searchPool().start([run, work = std::move(work)] {
        work(*run);
        {
            const std::lock_guard guard(run->lock);
            // Set before the promise is finished, so a coroutine woken by the search itself finds
            // it true and keeps the result's own word on completeness.
            run->ended = true;
        }
        run->finish();
    });

    // Answers the caller on time even when the search is stuck in a read.
    QTimer watchdog;
    watchdog.setSingleShot(true);
    // The timer belongs to the calling thread and fires only while that thread runs an event loop.
    QObject::connect(&watchdog, &QTimer::timeout, [run] {
        // A search that is slow but not stuck sees this at its next check and gives its pool
        // thread back.
        run->stop = true;
        run->finish();
    });
    watchdog.start(timeout);

    co_await finished;
    run->stop = true;
    const std::lock_guard guard(run->lock);
    // Copied and not moved, since a search that is still running may go on adding to the original
    // once the lock is released.
    Result result = run->result;
    if (!run->ended)
        markIncomplete(result);
    co_return result;
}

} // namespace

Spotlight &Spotlight::shared()
{
    return Shared<Spotlight>::get();
}

std::unique_ptr<Spotlight> Spotlight::makeDefault()
{
    return std::make_unique<LinuxSpotlight>();
}

// Fallback built on find(), with one search per word, one after the other. Each has the full
// timeout, so three words may take up to three times as long as one.
QCoro::Task<WordsAnswer> Spotlight::searchWords(WordsRequest request)
{
    WordsAnswer answer;
    if (request.words.isEmpty())
        co_return answer;
    // Path to the words it holds, ordered by path.
    std::map<QByteArray, std::pair<std::uint64_t, int>> held;
    for (qsizetype i = 0; i < request.words.size(); ++i) {
        SpotlightRequest query;
        query.folder = request.folder;
        query.query = request.words.at(i);
        query.timeout = request.timeout;
        // A path may contain a newline but never a NUL byte, so only this separator splits the
        // output without doubt.
        query.nulSeparated = true;
        const SpotlightAnswer found = co_await find(query);
        answer.complete = answer.complete && found.complete;
        // A set, so a path listed twice in one answer counts once for that word.
        std::set<QByteArray> paths;
        for (const QByteArray &path : found.output.split('\0'))
            if (!path.isEmpty())
                paths.insert(path);
        for (const QByteArray &path : paths) {
            // A new entry starts with mask 0 and count 0. A path found for words 0 and 2 of three
            // ends with mask 1 + 4 = 5 and count 2, which is just enough.
            auto &[mask, count] = held[path];
            // Shifting a 64-bit value by 64 or more is undefined. Later words still add to the
            // count but have no bit in the mask.
            if (i < kMaskWords)
                mask |= std::uint64_t(1) << i;
            ++count;
        }
    }
    const int needed = wordsNeeded(request.words.size());
    for (const auto &[path, words] : held)
        if (words.second >= needed)
            answer.hits.push_back(WordHit{path, words.first, words.second});
    co_return answer;
}

LinuxSpotlight::LinuxSpotlight(SteadyNow now)
    : m_now(std::move(now))
{
}

bool LinuxSpotlight::search(const SpotlightRequest &request, const QDateTime &now,
                            const std::function<bool()> &shouldStop, const std::function<void(QByteArrayView path)> &found,
                            int threads)
{
    const SpotlightQuery query(request.query, now);
    // An invalid query matches nothing, so the empty result counts as complete.
    if (!query.isValid())
        return true;
    if (shouldStop())
        return false;
    threads = threads > 0 ? threads : std::max(1, QThread::idealThreadCount());
    // One per thread, so the reader and the counter need no lock. The alignment puts each worker
    // on cache lines of its own, and counting on one thread does not slow its neighbours.
    struct alignas(64) Worker {
        ContentReader reader;
        int sinceCheck = 0;
    };
    std::vector<Worker> workers(static_cast<std::size_t>(threads));
    std::mutex foundLock;
    std::atomic<bool> stopped{false};
    FileTree::parallelWalk(request.folder, FileTree::WalkOptions{.skipHidden = true}, threads,
                           [&](const FileTree::Entry &entry, int index) {
                               Worker &worker = workers[static_cast<std::size_t>(index)];
                               // A plain query checks for a stop at every item. For the others
                               // each worker checks at its own 32nd, 64th item and so on, which
                               // spares most of the clock calls.
                               if (query.isPlain() || ++worker.sinceCheck >= kItemsBetweenChecks) {
                                   worker.sinceCheck = 0;
                                   if (shouldStop()) {
                                       stopped = true;
                                       return FileTree::Step::stop;
                                   }
                               }
                               QueryItem item(entry.path, entry.name, entry.kind, entry.folderFd);
                               if (query.matches(item, worker.reader, shouldStop)) {
                                   // The lock lets `found` run on one thread at a time. The path
                                   // view ends with the visit, so the callback must copy what it
                                   // keeps.
                                   const std::lock_guard guard(foundLock);
                                   found(entry.path);
                               }
                               // A folder that matches is entered all the same, as items inside it
                               // may match too.
                               return FileTree::Step::descend;
                           });
    // A stop asked for while the last file was read may have cut it short.
    return !stopped && !shouldStop();
}

bool LinuxSpotlight::searchWords(const WordsRequest &request, const std::function<bool()> &shouldStop,
                                 const std::function<void(const WordHit &hit)> &found, int threads)
{
    std::vector<QueryWord> words;
    for (const QString &word : request.words)
        words.emplace_back(word);
    if (words.empty())
        return true;
    if (shouldStop())
        return false;
    const int needed = wordsNeeded(request.words.size());
    threads = threads > 0 ? threads : std::max(1, QThread::idealThreadCount());
    struct alignas(64) Worker {
        ContentReader reader;
        std::vector<bool> held;
    };
    std::vector<Worker> workers(static_cast<std::size_t>(threads));
    std::mutex foundLock;
    std::atomic<bool> stopped{false};
    FileTree::parallelWalk(
        request.folder, FileTree::WalkOptions{.skipHidden = true}, threads,
        [&](const FileTree::Entry &entry, int index) {
            // Checked for each item, since an item here may mean reading a whole file.
            if (shouldStop()) {
                stopped = true;
                return FileTree::Step::stop;
            }
            Worker &worker = workers[static_cast<std::size_t>(index)];
            // Clears what the previous item left behind; the vector is kept per worker so that its
            // storage is used again.
            worker.held.assign(words.size(), false);
            int count = 0;
            // The assignment inside the condition is intended: it records whether the name holds
            // the word and counts it in one go.
            for (std::size_t i = 0; i < words.size(); ++i)
                if ((worker.held[i] = words[i].inName(entry.name)))
                    ++count;
            // A file is opened only when its name lacks some of the words, and only a regular file
            // is. The reader gets `held` as the name left it and adds to it, so the count is then
            // taken afresh over both.
            if (count < static_cast<int>(words.size()) && entry.kind == FileTree::Kind::regular) {
                const QueryItem item(entry.path, entry.name, entry.kind, entry.folderFd);
                worker.reader.find(item, words, worker.held, shouldStop);
                count = static_cast<int>(std::count(worker.held.begin(), worker.held.end(), true));
            }
            if (count < needed)
                return FileTree::Step::descend;
            // With three words, the second in the name and the third in the text, the mask is 2 +
            // 4 = 6 and the count 2.
            WordHit hit{entry.path.toByteArray(), 0, count};
            for (std::size_t i = 0; i < words.size() && i < kMaskWords; ++i)
                if (worker.held[i])
                    hit.mask |= std::uint64_t(1) << i;
            const std::lock_guard guard(foundLock);
            found(hit);
            return FileTree::Step::descend;
        });
    return !stopped && !shouldStop();
}

QCoro::Task<SpotlightAnswer> LinuxSpotlight::find(SpotlightRequest request)
{
    // Taken once, so the whole search measures dates against the same moment. The deadline uses
    // the steady clock instead, which does not jump when the system time is set.
    const QDateTime now = Clock::shared().now();
    // Copied so that the work does not refer to this object, which may be gone while a stuck
    // search still runs.
    const SteadyNow steadyNow = m_now;
    // Counted from the call, so time spent waiting for a free pool thread is part of the timeout.
    const auto deadline = steadyNow() + request.timeout;
    const char separator = request.nulSeparated ? '\0' : '\n';
    using Result = std::pair<std::vector<QByteArray>, bool>; // the paths by path, complete
    auto work = [request, now, steadyNow, deadline](Run<Result> &run) {
        const bool complete = search(
            request, now, [&] { return run.stop.load() || steadyNow() >= deadline; },
            [&](QByteArrayView path) {
                const std::lock_guard guard(run.lock);
                run.result.first.push_back(path.toByteArray());
            });
        const std::lock_guard guard(run.lock);
        run.result.second = complete;
    };
    const auto incomplete = [](Result &result) { result.second = false; };
    Result found = co_await runSearch<Result>(request.timeout, std::move(work), incomplete);
    // The threads find in no fixed order; the answer is the same each time.
    std::sort(found.first.begin(), found.first.end());
    SpotlightAnswer answer;
    answer.complete = found.second;
    answer.readTheFolder = true;
    // The separator follows every path, the last one too: "a" and "b" give "a\nb\n". Whoever
    // splits the output gets an empty last piece and must pass over it.
    for (const QByteArray &path : found.first) {
        answer.output.append(path);
        answer.output.append(separator);
    }
    co_return answer;
}

// Replaces the search per word of the base class with one walk that tests all words on each item,
// so the timeout holds for the request as a whole.
QCoro::Task<WordsAnswer> LinuxSpotlight::searchWords(WordsRequest request)
{
    const SteadyNow steadyNow = m_now;
    const auto deadline = steadyNow() + request.timeout;
    auto work = [request, steadyNow, deadline](Run<WordsAnswer> &run) {
        const bool complete = LinuxSpotlight::searchWords(
            request, [&] { return run.stop.load() || steadyNow() >= deadline; },
            [&](const WordHit &hit) {
                const std::lock_guard guard(run.lock);
                run.result.hits.push_back(hit);
            });
        const std::lock_guard guard(run.lock);
        run.result.complete = complete;
    };
    const auto incomplete = [](WordsAnswer &result) { result.complete = false; };
    WordsAnswer answer = co_await runSearch<WordsAnswer>(request.timeout, std::move(work), incomplete);
    // The threads report hits in no fixed order; sorting by path gives the same order as the base
    // class, whose map is ordered by path.
    std::sort(answer.hits.begin(), answer.hits.end(),
              [](const WordHit &a, const WordHit &b) { return a.path < b.path; });
    co_return answer;
}

FakeSpotlight::FakeSpotlight(Answer answer)
    : m_answer(std::move(answer))
{
}

QCoro::Task<SpotlightAnswer> FakeSpotlight::find(SpotlightRequest request)
{
    // Recorded first, so a request is kept even when no answer function was given.
    m_requests.append(request);
    SpotlightAnswer answer;
    answer.complete = !m_stopsEarly;
    answer.readTheFolder = m_readsTheFolder;
    if (m_answer) {
        const char separator = request.nulSeparated ? '\0' : '\n';
        // Paths are written in the order given, without sorting, and each is followed by the
        // separator as in the real search.
        for (const QString &path : m_answer(request)) {
            answer.output.append(QFile::encodeName(path));
            answer.output.append(separator);
        }
    }
    co_return answer;
}

} // namespace tarnbolt::platform
