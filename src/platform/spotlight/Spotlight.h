#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace tarnbolt::platform {

// One file search, as `mdfind [-0] -onlyin <folder> <query>` asks for it.
struct SpotlightRequest {
    QString folder;                                     // only items below this folder
    QString query;                                      // see SpotlightQuery for the subset understood
    std::chrono::milliseconds timeout{8000};            // the search stops after this long
    bool nulSeparated = false;                          // -0: each path ends in NUL, not a line feed
};

// What a search found, and whether it searched everything it was asked to.
struct SpotlightAnswer {
    QByteArray output;    // see Spotlight::find
    bool complete = true; // false when the time-out stopped the search before its end
    // The search read the folder itself, item by item (no index that may
    // lack items): when it is also complete, an item below the folder that
    // it did not find does not match the query.
    bool readTheFolder = false;
};

// Which of several words each item below a folder holds, in its name or in
// its text, from one pass over the folder (each word as a plain query).
struct WordsRequest {
    QString folder;
    QStringList words;                       // searched for one by one; none may hold a space
    std::chrono::milliseconds timeout{8000}; // the search stops after this long
};

// One item that holds some of the words.
struct WordHit {
    QByteArray path;        // in the file system's own bytes
    std::uint64_t mask = 0; // bit i set when it holds words[i] (the first 64 words)
    int count = 0;          // how many of all the words it holds
};

struct WordsAnswer {
    std::vector<WordHit> hits; // items holding all the words, or all but one of two or more, by path
    bool complete = true;      // false when the time-out stopped the search before its end
};

// The file search that stands in for the desktop's file index.
class Spotlight {
public:
    virtual ~Spotlight() = default;

    // mdfind's standard output: each path found, in the file system's own
    // bytes, followed by a line feed (a NUL byte when `nulSeparated`, the only
    // safe choice for names that hold line feeds). When the time-out passes,
    // the search stops: the paths found until then are the answer, and it
    // says that it is not complete. Never fails: a folder that cannot be read
    // or a query that does not parse answers nothing. Runs off the calling
    // thread; resumes the caller on its own thread.
    virtual QCoro::Task<SpotlightAnswer> find(SpotlightRequest request) = 0;

    // The items that hold all the words, and when there are two or more words
    // also those that hold all but one, each with the words it holds. This
    // one runs a plain query per word; a search that walks the folder itself
    // does it in one pass.
    virtual QCoro::Task<WordsAnswer> searchWords(WordsRequest request);

    static Spotlight &shared();
    static std::unique_ptr<Spotlight> makeDefault();
};

// Walks the folder itself and evaluates the query on each item (hidden items
// are passed over, as the index passes them over). The stop is checked as
// the walk goes, on `now`, which tests replace; a watchdog on the real time
// also answers the caller when a read hangs past the time-out.
class LinuxSpotlight final : public Spotlight {
public:
    using SteadyNow = std::function<std::chrono::steady_clock::time_point()>;

    explicit LinuxSpotlight(SteadyNow now = &std::chrono::steady_clock::now);

    QCoro::Task<SpotlightAnswer> find(SpotlightRequest request) override;
    QCoro::Task<WordsAnswer> searchWords(WordsRequest request) override;

    // The same searches, run until they end or `shouldStop` answers true, on
    // `threads` threads (0: one per core), the calling thread among them.
    // Each path found is handed to `found` at once, by one thread at a time;
    // `shouldStop` is asked from every thread. `now` is the time that dates in
    // the query count from. Both answer true when they searched everything.
    static bool search(const SpotlightRequest &request, const QDateTime &now, const std::function<bool()> &shouldStop,
                       const std::function<void(QByteArrayView path)> &found, int threads = 0);
    static bool searchWords(const WordsRequest &request, const std::function<bool()> &shouldStop,
                            const std::function<void(const WordHit &hit)> &found, int threads = 0);

private:
    SteadyNow m_now;
};

// Answers with what the test gives it and remembers every request; words
// are searched one plain query each.
class FakeSpotlight final : public Spotlight {
public:
    using Answer = std::function<QStringList(const SpotlightRequest &)>;

    explicit FakeSpotlight(Answer answer = {});

    QCoro::Task<SpotlightAnswer> find(SpotlightRequest request) override;

    const QList<SpotlightRequest> &requests() const { return m_requests; }

    // From now on every answer says the search stopped at its time-out.
    void stopEarly(bool stops = true) { m_stopsEarly = stops; }
    // From now on every answer says it read the folder itself, as the
    // evaluator does (by default it stands for an index that may lack items).
    void readsTheFolder(bool reads = true) { m_readsTheFolder = reads; }

private:
    Answer m_answer;
    QList<SpotlightRequest> m_requests;
    bool m_stopsEarly = false;
    bool m_readsTheFolder = false;
};

} // namespace tarnbolt::platform
