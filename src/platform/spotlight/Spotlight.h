#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>

namespace tarnbolt::platform {

// One file search, as `mdfind [-0] -onlyin <folder> <query>` asks for it.
struct SpotlightRequest {
    QString folder;                                     // only items below this folder
    QString query;                                      // see SpotlightQuery for the subset understood
    std::chrono::milliseconds timeout{8000};            // the search stops after this long
    bool nulSeparated = false;                          // -0: each path ends in NUL, not a line feed
};

// The file search that stands in for the desktop's file index.
class Spotlight {
public:
    virtual ~Spotlight() = default;

    // mdfind's standard output: each path found, in the file system's own
    // bytes, followed by a line feed (a NUL byte when `nulSeparated`, the only
    // safe choice for names that hold line feeds). When the time-out passes,
    // the search stops and the paths printed until then are the answer.
    // Never fails: a folder that cannot be read or a query that does not parse
    // answers nothing. Runs off the calling thread; resumes the caller on its
    // own thread.
    virtual QCoro::Task<QByteArray> find(SpotlightRequest request) = 0;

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

    QCoro::Task<QByteArray> find(SpotlightRequest request) override;

    // The same search, run on the calling thread until it ends or `shouldStop`
    // answers true; each path found is handed to `found` at once. `now` is
    // the time that dates in the query count from.
    static void search(const SpotlightRequest &request, const QDateTime &now, const std::function<bool()> &shouldStop,
                       const std::function<void(const QByteArray &path)> &found);

private:
    SteadyNow m_now;
};

// Answers with what the test gives it and remembers every request.
class FakeSpotlight final : public Spotlight {
public:
    using Answer = std::function<QStringList(const SpotlightRequest &)>;

    explicit FakeSpotlight(Answer answer = {});

    QCoro::Task<QByteArray> find(SpotlightRequest request) override;

    const QList<SpotlightRequest> &requests() const { return m_requests; }

private:
    Answer m_answer;
    QList<SpotlightRequest> m_requests;
};

} // namespace tarnbolt::platform
