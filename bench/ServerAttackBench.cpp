// tarnbolt-server under attacks, each beside a well-behaved client: slow
// heads (slowloris), slow bodies, idle keep-alive connections, 100 MB bodies
// without a token, connections flooding heads, registrations with an empty
// body pipelined as fast as they are taken from another address (127.0.0.2),
// a model that streams without end, and 200 sessions at once. Under each, the
// well-behaved client registers a new device and runs one step every second,
// and the service's memory is read from /proc, its log's growth from its file.
//
// Goals: a registration and its step within 1 s under every attack (2 s with
// 200 sessions at once), the service's memory within +20 MB of its fresh
// level (+50 MB during the endless stream), and back within 2 MiB 5 s after
// the attack (with 200 sessions: the step within 2 s and the memory back; the
// peak is shown without a goal); under the registration flood the log grows
// by 64 KiB at most. Each attack runs for a bounded time (30 s; 2 s with
// TARNBOLT_BENCH_QUICK=1, with a tenth of the connections and no nginx), loopback only,
// SQLite; the run exits 1 when a figure is missed (not in the quick mode,
// whose loads are too small to judge).
//
// With nginx installed (Debian's /usr/sbin/nginx), every attack and the 200
// sessions, but not the endless stream (nginx has no model), also run against
// nginx with Debian's default configuration in front of a trivial handler (a
// fixed JSON answer to every /v1/ request), started from a generated config in
// the run's temporary folder on a free port, the same well-behaved client
// probing it; its figures are printed as NGINX lines, and at the end one table
// gives both side by side with the load average of each spell.

#include "server/FakeModel.h"

#include "BenchSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace tarnbolt;
using Clock = std::chrono::steady_clock;

namespace {

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The resident memory of a process in MB (0 when it is gone).
double rssMb(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').front().toDouble() / 1024.0;
    }
    return 0;
}

// The resident memory of a process and its children (nginx's workers).
double treeRssMb(qint64 pid)
{
    double total = rssMb(pid);
    QFile children(QStringLiteral("/proc/%1/task/%1/children").arg(pid));
    if (children.open(QIODevice::ReadOnly)) {
        for (const QByteArray &child : children.readAll().split(' ')) {
            if (!child.trimmed().isEmpty())
                total += rssMb(child.trimmed().toLongLong());
        }
    }
    return total;
}

// A connection to the loopback port, from `from` (an address of the
// loopback network; none: the system's choice, 127.0.0.1).
int openTo(quint16 port, bool blocking, const char *from = nullptr)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | (blocking ? 0 : SOCK_NONBLOCK) | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    if (from) {
        sockaddr_in source{};
        source.sin_family = AF_INET;
        if (::inet_pton(AF_INET, from, &source.sin_addr) != 1
            || ::bind(fd, reinterpret_cast<sockaddr *>(&source), sizeof source) != 0) {
            ::close(fd);
            return -1;
        }
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 && errno != EINPROGRESS) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// One request on a connection of its own, blocking, at most `limit`
// seconds; the status (0: none) and the body.
std::pair<int, QByteArray> exchange(quint16 port, const QByteArray &request, double limit)
{
    const int fd = openTo(port, true);
    if (fd < 0)
        return {0, {}};
    timeval wait{long(limit), long((limit - long(limit)) * 1e6)};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);
    const auto start = Clock::now();
    QByteArray answer;
    if (::send(fd, request.constData(), size_t(request.size()), MSG_NOSIGNAL) == request.size()) {
        char buffer[16384];
        while (secondsSince(start) < limit) {
            const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
            if (got <= 0)
                break;
            answer.append(buffer, got);
        }
    }
    ::close(fd);
    const int status = answer.startsWith("HTTP/1.1 ") ? answer.mid(9, 3).toInt() : 0;
    const qsizetype split = answer.indexOf("\r\n\r\n");
    return {status, split < 0 ? QByteArray() : answer.mid(split + 4)};
}

QByteArray postRequest(const QByteArray &path, const QByteArray &body, const QByteArray &token = {})
{
    return "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
        + (token.isEmpty() ? QByteArray() : "Authorization: Bearer " + token + "\r\n")
        + "Content-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

QByteArray hex64(quint64 seed)
{
    return QByteArray::number(seed, 16).rightJustified(64, '0');
}

QByteArray tokenOf(const QByteArray &body)
{
    const qsizetype at = body.indexOf("\"token\":\"");
    if (at < 0)
        return {};
    const qsizetype from = at + 9;
    return body.mid(from, body.indexOf('"', from) - from);
}

const QByteArray kStep = R"({"instruction":"say hello","env":"User: Ada"})";
const QByteArray kEndlessStep = R"({"instruction":"go on for ever","env":"User: Ada"})";

// A well-behaved client: a new device registers, then runs one step. The
// seconds it took, or a negative number when either failed.
double probe(quint16 port, quint64 seed, bool stepToo)
{
    const auto start = Clock::now();
    const auto [status, body] = exchange(
        port, postRequest("/v1/register", R"({"deviceHash":")" + hex64(seed) + R"(","deviceSecret":")" + hex64(seed + 1) + R"("})"),
        20);
    if (status != 200)
        return -1;
    if (stepToo) {
        const auto [stepStatus, stepBody] = exchange(port, postRequest("/v1/agent", kStep, tokenOf(body)), 20);
        if (stepStatus != 200)
            return -1;
    }
    return secondsSince(start);
}

// The attackers' connections, each with what it sends and when.
struct Attacker {
    int fd = -1;
    QByteArray pending; // still to send now
    Clock::time_point next;
};

// An attack: how it opens a connection (the bytes sent at once), what it
// sends later and how often, and how many connections it keeps.
struct Attack {
    const char *name;
    int connections;
    QByteArray opening;
    QByteArray later;        // sent every `every`, or endlessly when `flood`
    std::chrono::milliseconds every{5000};
    bool flood = false;      // write as fast as the socket takes
    const char *from = nullptr; // the attacker's own address
};

// Runs `attack` against `port` until `stop`; reopens connections that close.
void runAttack(const Attack &attack, quint16 port, const std::atomic<bool> &stop)
{
    std::vector<Attacker> attackers(size_t(attack.connections));
    const QByteArray floodPiece = attack.flood ? attack.later.repeated(std::max<qsizetype>(1, 65536 / std::max<qsizetype>(1, attack.later.size()))) : QByteArray();
    char sink[65536];
    while (!stop) {
        const auto now = Clock::now();
        for (size_t i = 0; i < attackers.size() && !stop; ++i) {
            Attacker &a = attackers[i];
            if (a.fd < 0) {
                a.fd = openTo(port, false, attack.from);
                a.pending = attack.opening;
                a.next = now + attack.every;
                continue;
            }
            // Answers are read and dropped; a closed connection is opened again.
            const ssize_t got = ::recv(a.fd, sink, sizeof sink, MSG_DONTWAIT);
            if (got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != ENOTCONN)) {
                ::close(a.fd);
                a.fd = -1;
                continue;
            }
            if (a.pending.isEmpty()) {
                if (attack.flood)
                    a.pending = floodPiece;
                else if (!attack.later.isEmpty() && now >= a.next) {
                    a.pending = attack.later;
                    a.next = now + attack.every;
                }
            }
            if (!a.pending.isEmpty()) {
                const ssize_t sent = ::send(a.fd, a.pending.constData(), size_t(a.pending.size()), MSG_DONTWAIT | MSG_NOSIGNAL);
                if (sent > 0)
                    a.pending.remove(0, sent);
                else if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != ENOTCONN) {
                    ::close(a.fd);
                    a.fd = -1;
                }
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(attack.flood ? 1 : 20));
    }
    for (Attacker &a : attackers) {
        if (a.fd >= 0)
            ::close(a.fd);
    }
}

// The machine's load average over the last minute.
double loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    return file.open(QIODevice::ReadOnly) ? file.readAll().split(' ').front().toDouble() : 0;
}

struct Result {
    double worstProbe = 0; // seconds; negative: a probe failed
    double peakRss = 0;
    double afterRss = 0;
    qint64 logBytes = 0; // what the log grew by, up to 5 s after
    int probes = 0;
    std::vector<double> took; // each probe's seconds

    double median() const
    {
        if (took.empty())
            return 0;
        std::vector<double> sorted = took;
        std::sort(sorted.begin(), sorted.end());
        return sorted[sorted.size() / 2];
    }
};

// Runs `load` on its own thread for `seconds` while probing every second;
// the memory is read beside, and 5 s after the load stopped.
Result underLoad(quint16 port, qint64 pid, double seconds, bool stepToo, quint64 &seed,
                 const std::function<void(const std::atomic<bool> &)> &load, bool tree, const QString &log)
{
    const qint64 logBefore = QFileInfo(log).size();
    std::atomic<bool> stop{false};
    std::thread loader([&] { load(stop); });
    Result result;
    std::atomic<bool> done{false};
    std::thread watcher([&] {
        while (!done) {
            result.peakRss = std::max(result.peakRss, tree ? treeRssMb(pid) : rssMb(pid));
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    });
    const auto start = Clock::now();
    std::this_thread::sleep_for(std::chrono::milliseconds(500)); // the load builds up
    while (secondsSince(start) < seconds) {
        const auto round = Clock::now();
        const double took = probe(port, seed += 2, stepToo);
        ++result.probes;
        result.took.push_back(took);
        if (took < 0 || result.worstProbe < 0)
            result.worstProbe = -1;
        else
            result.worstProbe = std::max(result.worstProbe, took);
        const double rest = 1.0 - secondsSince(round);
        if (rest > 0)
            std::this_thread::sleep_for(std::chrono::duration<double>(rest));
    }
    stop = true;
    loader.join();
    done = true;
    watcher.join();
    std::this_thread::sleep_for(std::chrono::seconds(5));
    result.afterRss = tree ? treeRssMb(pid) : rssMb(pid);
    result.logBytes = QFileInfo(log).size() - logBefore;
    return result;
}

// The attacks of the run; `scale` is 1 or a tenth.
std::vector<Attack> attacks(double scale)
{
    const auto count = [scale](int n) { return std::max(1, int(n * scale)); };
    QByteArray heads;
    while (heads.size() < 57 * 1024) {
        QByteArray head = "GET /v1/status HTTP/1.1\r\nHost: x\r\n";
        for (int i = 0; i < 1000; ++i)
            head += "X-H" + QByteArray::number(i) + ": v\r\n";
        heads += head + "\r\n";
    }
    heads.truncate(57 * 1024);
    return {
        {"slowloris", count(3000), "POST /v1/register HTTP/1.1\r\nHost: x\r\n", "X-Slow: 1\r\n"},
        {"slow-bodies", count(3000), "POST /v1/register HTTP/1.1\r\nHost: x\r\nContent-Length: 4000\r\n\r\n", "a"},
        {"idle-keepalives", count(3000), "GET /v1/status HTTP/1.1\r\nHost: x\r\n\r\n", {}},
        {"bodies-without-token", 20,
         "POST /v1/agent HTTP/1.1\r\nHost: x\r\nContent-Length: 104857600\r\n\r\n", QByteArray(4096, 'x'),
         std::chrono::milliseconds(0), true},
        {"head-flood", 200, {}, heads, std::chrono::milliseconds(50)},
        {"register-flood", count(4), {},
         "POST /v1/register HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\nContent-Length: 2\r\n\r\n{}",
         std::chrono::milliseconds(0), true, "127.0.0.2"},
    };
}

// nginx with Debian's defaults in front of a fixed answer, on a free port;
// its pid, or 0 when there is none.
qint64 startNginx(QProcess &nginx, const QString &folder, quint16 &port)
{
    if (!QFile::exists(QStringLiteral("/usr/sbin/nginx")))
        return 0;
    const int probeFd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(probeFd, reinterpret_cast<sockaddr *>(&address), sizeof address);
    ::getsockname(probeFd, reinterpret_cast<sockaddr *>(&address), &length);
    port = ntohs(address.sin_port);
    ::close(probeFd);
    QDir(folder).mkpath(QStringLiteral("nginx"));
    QFile config(folder + QStringLiteral("/nginx/nginx.conf"));
    if (!config.open(QIODevice::WriteOnly))
        return 0;
    // Debian's /etc/nginx/nginx.conf as installed (workers, connections per
    // worker, sendfile, gzip, an access log), its paths in the folder; the
    // one server answers every /v1/ request with a fixed token.
    config.write(QStringLiteral(
                     "worker_processes auto;\npid %1/nginx/nginx.pid;\nerror_log %1/nginx/error.log;\n"
                     "events { worker_connections 768; }\n"
                     "http {\n sendfile on;\n tcp_nopush on;\n types_hash_max_size 2048;\n"
                     " include /etc/nginx/mime.types;\n default_type application/octet-stream;\n"
                     " access_log %1/nginx/access.log;\n gzip on;\n"
                     " client_body_temp_path %1/nginx/body;\n proxy_temp_path %1/nginx/proxy;\n"
                     " fastcgi_temp_path %1/nginx/fastcgi;\n uwsgi_temp_path %1/nginx/uwsgi;\n"
                     " scgi_temp_path %1/nginx/scgi;\n"
                     " server {\n  listen 127.0.0.1:%2;\n"
                     "  location /v1/ { default_type application/json; return 200 '{\"token\":\"t\"}'; }\n }\n}\n")
                     .arg(folder)
                     .arg(port)
                     .toUtf8());
    config.close();
    nginx.start(QStringLiteral("/usr/sbin/nginx"),
                {QStringLiteral("-p"), folder + QStringLiteral("/nginx"), QStringLiteral("-c"), config.fileName(),
                 QStringLiteral("-g"), QStringLiteral("daemon off;")});
    if (!nginx.waitForStarted(5000))
        return 0;
    bench::waitUntil([&] { return exchange(port, "GET /v1/x HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", 1).first == 200; },
                     5000);
    return nginx.processId();
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    ::signal(SIGPIPE, SIG_IGN);
    // Room for the attackers' connections.
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);

    const bool quick = bench::quickRun();
    // TARNBOLT_ATTACK_ONLY=<name> runs one attack (or "endless_stream",
    // "sessions"); TARNBOLT_ATTACK_SECONDS another length, TARNBOLT_ATTACK_NO_NGINX
    // without nginx beside: for trying a change.
    const QByteArray only = qgetenv("TARNBOLT_ATTACK_ONLY");
    const auto chosen = [&only](const char *name) { return only.isEmpty() || only == name; };
    const double seconds = qEnvironmentVariableIsSet("TARNBOLT_ATTACK_SECONDS")
        ? qEnvironmentVariable("TARNBOLT_ATTACK_SECONDS").toDouble()
        : (quick ? 2 : 30);
    const double scale = quick ? 0.1 : 1;
    QTemporaryDir folder;

    // The fake model answers on a thread of its own.
    QThread modelThread;
    auto *modelContext = new QObject;
    modelContext->moveToThread(&modelThread);
    modelThread.start();
    test::FakeModel *model = nullptr;
    QMetaObject::invokeMethod(modelContext, [&] { model = new test::FakeModel; }, Qt::BlockingQueuedConnection);
    model->keepRequests(false);
    // Every step the well-behaved clients run is answered with a finish.
    model->toolCall(QStringLiteral("finish"), QStringLiteral(R"({"summary":"Hello.","success":true})"));
    model->keepLastAsFallback();

    QProcess service;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TARNBOLT_LLM_URL"), model->url());
    env.insert(QStringLiteral("TARNBOLT_LLM_MODEL"), QStringLiteral("fake"));
    env.insert(QStringLiteral("TARNBOLT_SERVER_DATA_DIR"), folder.path());
    service.setProcessEnvironment(env);
    // The service's log (its standard error) goes to a file, whose growth is measured.
    const QString serviceLog = folder.filePath(QStringLiteral("service.log"));
    service.setStandardErrorFile(serviceLog);
    QFile config(folder.filePath(QStringLiteral("server.json")));
    config.open(QIODevice::WriteOnly);
    // Well-behaved clients register many devices in a run: the rate limit is theirs.
    config.write(R"({"requestsPerMinute": 100000})");
    config.close();
    service.start(QStringLiteral(TARNBOLT_SERVER_EXECUTABLE),
                  {QStringLiteral("--config"), config.fileName(), QStringLiteral("--port"), QStringLiteral("0")});
    QByteArray banner;
    bench::waitUntil([&] {
        service.waitForReadyRead(10);
        banner += service.readAllStandardOutput();
        return banner.contains('\n');
    }, 20000);
    const quint16 port = quint16(banner.mid(banner.lastIndexOf(':') + 1).trimmed().toUInt());
    if (port == 0) {
        std::fprintf(stderr, "server_attack_bench: the service did not start\n");
        return 1;
    }
    const qint64 pid = service.processId();

    quint64 seed = 1000;
    for (int i = 0; i < 3; ++i)
        probe(port, seed += 2, true);
    std::this_thread::sleep_for(std::chrono::seconds(3));
    const double fresh = rssMb(pid);
    std::printf("FIGURE server_fresh_rss_mb %.1f\n", fresh);

    QProcess nginx;
    quint16 nginxPort = 0;
    const qint64 nginxPid = quick || qEnvironmentVariableIsSet("TARNBOLT_ATTACK_NO_NGINX") ? 0 : startNginx(nginx, folder.path(), nginxPort);
    const double nginxFresh = nginxPid ? treeRssMb(nginxPid) : 0;
    if (!nginxPid && !quick)
        std::printf("NGINX not run (not installed, or TARNBOLT_ATTACK_NO_NGINX): the service's figures alone\n");

    bool missed = false;
    // One row of the closing table per attack: the service's figures and,
    // where nginx ran beside, nginx's.
    struct Row {
        QString name;
        QString load;
        Result service;
        double serviceBefore = 0;
        bool nginxRan = false;
        Result nginx;
        double nginxBefore = 0;
        QString nginxLoad;
    };
    std::vector<Row> rows;
    const QString nginxLog = folder.filePath(QStringLiteral("nginx/access.log"));
    const auto report = [&](const char *name, const QString &load, const Result &r, double probeGoal, double rssGoal,
                            double base, double logGoalKib = 0) {
        const bool probeOk = r.worstProbe >= 0 && r.worstProbe <= probeGoal;
        // No goal for the peak (0): shown for reference; nor for the log but under the registration flood.
        const bool peakOk = rssGoal <= 0 || r.peakRss - fresh <= rssGoal;
        const bool backOk = r.afterRss - base <= 2.0;
        const bool logOk = logGoalKib <= 0 || r.logBytes <= logGoalKib * 1024;
        missed = missed || !probeOk || !peakOk || !backOk || !logOk;
        std::printf("FIGURE attack_%s_probe_s %.2f goal: <= %.0f s (register and one step; %d probes, median %.3f s) load: "
                    "%s%s\n",
                    name, r.worstProbe, probeGoal, r.probes, r.median(), qPrintable(load), probeOk ? "" : " MISSED");
        if (rssGoal > 0)
            std::printf("FIGURE attack_%s_rss_peak_mb +%.1f goal: <= +%.0f MB of fresh (%.1f MB) load: %s%s\n", name,
                        r.peakRss - fresh, rssGoal, fresh, qPrintable(load), peakOk ? "" : " MISSED");
        else
            std::printf("FIGURE attack_%s_rss_peak_mb +%.1f goal: none (fresh %.1f MB) load: %s\n", name,
                        r.peakRss - fresh, fresh, qPrintable(load));
        std::printf("FIGURE attack_%s_rss_after_5s_mb %+.2f goal: <= +2 MiB of before load: %s%s\n", name,
                    r.afterRss - base, qPrintable(load), backOk ? "" : " MISSED");
        if (logGoalKib > 0)
            std::printf("FIGURE attack_%s_log_kib %.1f goal: <= %.0f KiB (the service's log, to 5 s after) load: %s%s\n",
                        name, r.logBytes / 1024.0, logGoalKib, qPrintable(load), logOk ? "" : " MISSED");
        else
            std::printf("FIGURE attack_%s_log_kib %.1f goal: none (the service's log, to 5 s after) load: %s\n", name,
                        r.logBytes / 1024.0, qPrintable(load));
        std::fflush(stdout);
        Row row;
        row.name = QString::fromLatin1(name);
        row.load = load;
        row.service = r;
        row.serviceBefore = base;
        rows.push_back(row);
    };
    // The same load against nginx, its figures beside the service's row.
    const auto besideNginx = [&](const std::function<void(quint16, const std::atomic<bool> &)> &load) {
        if (!nginxPid)
            return;
        Row &row = rows.back();
        row.nginxRan = true;
        row.nginxBefore = treeRssMb(nginxPid);
        const double loadBefore = loadAverage();
        row.nginx = underLoad(nginxPort, nginxPid, seconds, true, seed,
                              [&](const std::atomic<bool> &stop) { load(nginxPort, stop); }, true, nginxLog);
        row.nginxLoad = QStringLiteral("%1-%2").arg(loadBefore, 0, 'f', 1).arg(loadAverage(), 0, 'f', 1);
        std::printf("NGINX attack_%s probe %.2f s (median %.3f s), rss %+.1f MB of fresh (%.1f MB), %+.2f MB 5 s after, "
                    "access log +%.1f KiB (load average %s)\n",
                    qPrintable(row.name), row.nginx.worstProbe, row.nginx.median(), row.nginx.peakRss - nginxFresh,
                    nginxFresh, row.nginx.afterRss - row.nginxBefore, row.nginx.logBytes / 1024.0,
                    qPrintable(row.nginxLoad));
        std::fflush(stdout);
    };
    const auto loadText = [](const QString &what, double loadBefore) {
        return QStringLiteral("%1, load average %2-%3").arg(what).arg(loadBefore, 0, 'f', 1).arg(loadAverage(), 0, 'f', 1);
    };

    for (const Attack &attack : attacks(scale)) {
        if (!chosen(attack.name))
            continue;
        const double before = rssMb(pid);
        const double loadBefore = loadAverage();
        const Result r = underLoad(port, pid, seconds, true, seed,
                                   [&](const std::atomic<bool> &stop) { runAttack(attack, port, stop); }, false,
                                   serviceLog);
        // A stranger's refusals may not fill the owner's disk.
        const double logGoal = QByteArrayView(attack.name) == "register-flood" ? 64 : 0;
        report(attack.name, loadText(QStringLiteral("%1 connections for %2 s").arg(attack.connections).arg(seconds), loadBefore),
               r, 1, 20, before, logGoal);
        besideNginx([&](quint16 to, const std::atomic<bool> &stop) { runAttack(attack, to, stop); });
    }

    // A model that streams text without end: the attacker's step asks again
    // each time the service ends the call. nginx has no model to stream.
    if (chosen("endless_stream")) {
        const QByteArray words = QByteArray("endless text ").repeated(150);
        test::FakeAnswer endless;
        endless.when = "go on for ever";
        endless.endless = "data: {\"choices\":[{\"index\":0,\"delta\":{\"content\":\"" + words + "\"}}]}\n\n";
        endless.flood = true;
        const QByteArray attackerToken = tokenOf(exchange(port, postRequest("/v1/register", R"({"deviceHash":")" + hex64(7) + R"(","deviceSecret":")" + hex64(8) + R"("})"), 10).second);
        const double before = rssMb(pid);
        const double loadBefore = loadAverage();
        std::atomic<int> endlessCalls{0};
        const Result r = underLoad(port, pid, seconds, true, seed, [&](const std::atomic<bool> &stop) {
            while (!stop) {
                model->push(endless);
                exchange(port, postRequest("/v1/agent", kEndlessStep, attackerToken), 30);
                ++endlessCalls;
            }
        }, false, serviceLog);
        report("endless_stream",
               loadText(QStringLiteral("a model streaming without end, %1 calls in %2 s").arg(endlessCalls.load()).arg(seconds),
                        loadBefore),
               r, 1, 50, before);
    }

    // 200 sessions at once beside the well-behaved client.
    if (chosen("sessions")) {
        const int sessions = quick ? 20 : 200;
        std::vector<QByteArray> tokens;
        for (int i = 0; i < sessions; ++i)
            tokens.push_back(tokenOf(exchange(port, postRequest("/v1/register", R"({"deviceHash":")" + hex64(100000 + 2 * i) + R"(","deviceSecret":")" + hex64(100001 + 2 * i) + R"("})"), 10).second));
        const auto clientsOf = [&](quint16 to, const std::atomic<bool> &stop) {
            std::vector<std::thread> clients;
            for (const QByteArray &token : tokens) {
                clients.emplace_back([&, token] {
                    while (!stop) {
                        exchange(to, postRequest("/v1/agent", kStep, token), 20);
                    }
                });
            }
            for (std::thread &client : clients)
                client.join();
        };
        const double before = rssMb(pid);
        const double loadBefore = loadAverage();
        const Result r = underLoad(port, pid, seconds, true, seed,
                                   [&](const std::atomic<bool> &stop) { clientsOf(port, stop); }, false, serviceLog);
        // The step within 2 s, and the memory back after; the peak of 200
        // sessions' work has no goal of its own.
        report("sessions", loadText(QStringLiteral("%1 sessions at once for %2 s").arg(sessions).arg(seconds), loadBefore), r,
               2, 0, before);
        besideNginx(clientsOf);
    }

    // The table of both: the well-behaved client's worst registration and
    // step, the peak over fresh, the memory 5 s after over before, and what
    // the log grew by (nginx's access log).
    std::printf("\n| attack (load) | service: probe worst (median) | peak | 5 s after | log | nginx: probe worst (median) "
                "| peak | 5 s after | log | nginx's load average |\n|---|---|---|---|---|---|---|---|---|---|\n");
    const auto kib = [](qint64 bytes) { return QStringLiteral("+%1 KiB").arg(bytes / 1024.0, 0, 'f', 1); };
    const auto probeText = [](const Result &r) {
        return r.worstProbe < 0 ? QStringLiteral("failed")
                                : QStringLiteral("%1 s (%2 s)").arg(r.worstProbe, 0, 'f', 2).arg(r.median(), 0, 'f', 3);
    };
    const auto mb = [](double value, int decimals) {
        return (value < 0 ? QStringLiteral("-") : QStringLiteral("+")) + QString::number(std::abs(value), 'f', decimals)
            + QStringLiteral(" MB");
    };
    for (const Row &row : rows) {
        const QString nginxColumns = row.nginxRan
            ? QStringLiteral("%1 | %2 | %3 | %4 | %5")
                  .arg(probeText(row.nginx), mb(row.nginx.peakRss - nginxFresh, 1),
                       mb(row.nginx.afterRss - row.nginxBefore, 2), kib(row.nginx.logBytes), row.nginxLoad)
            : QStringLiteral("- | - | - | - | -");
        std::printf("| %s (%s) | %s | %s | %s | %s | %s |\n", qPrintable(row.name), qPrintable(row.load),
                    qPrintable(probeText(row.service)), qPrintable(mb(row.service.peakRss - fresh, 1)),
                    qPrintable(mb(row.service.afterRss - row.serviceBefore, 2)), qPrintable(kib(row.service.logBytes)),
                    qPrintable(nginxColumns));
    }
    std::printf("fresh: service %.1f MB, nginx %.1f MB (master and workers)\n", fresh, nginxFresh);
    std::fflush(stdout);

    if (nginxPid) {
        nginx.terminate();
        nginx.waitForFinished(5000);
    }
    service.terminate();
    service.waitForFinished(15000);
    QMetaObject::invokeMethod(modelContext, [&] { delete model; }, Qt::BlockingQueuedConnection);
    modelContext->deleteLater();
    modelThread.quit();
    modelThread.wait();
    return missed && !quick ? 1 : 0;
}
