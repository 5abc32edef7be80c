// How fast the program starts, next to the smallest Qt Quick tray program
// (bench/MinimalTray.cpp), and how much memory it holds when idle. Start-up
// ends when the tray host has embedded the program's tray icon (the icon's
// window sits inside the tray's), not at anything the program says itself.
// The two programs are launched in turns in one run. Run inside the test
// desktop (its tray host is tint2):
//
//   tests/harness/with-desktop.sh build/bench/startup_bench [--rounds N] [--quick] [--also PROGRAM]...
//
// --also launches another build of the program in the same turns (an older
// commit's, say), so that a change is measured before and after in one run.
//
// The program is launched three times in each turn: without SSL_CERT_FILE and
// SSL_CERT_DIR, and with them naming the system's store (as on many managed
// machines), where reading what they name must not delay the start; and
// once off the accessibility bus (QT_LINUX_ACCESSIBILITY_ALWAYS_ON=0), which
// the program otherwise joins at every start so that a screen reader started
// later finds it: the difference is what staying on it costs.

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QStringList>
#include <QThread>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace {

// The resident memory of a process, in MiB.
double residentMiB(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    }
    return -1;
}

// Finds, on the X server, the tray host's windows and whether a process's
// window has been embedded into one of them.
class TrayWatch {
public:
    TrayWatch()
        : m_connection(xcb_connect(nullptr, nullptr))
    {
        if (xcb_connection_has_error(m_connection))
            return;
        m_pidAtom = atom("_NET_WM_PID");
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
        // The tray host may still be starting: wait until it owns the tray
        // selection and its windows are there.
        const xcb_atom_t selection = atom("_NET_SYSTEM_TRAY_S0");
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < 15000) {
            xcb_get_selection_owner_reply_t *owner = xcb_get_selection_owner_reply(
                m_connection, xcb_get_selection_owner(m_connection, selection), nullptr);
            const bool owned = owner && owner->owner != XCB_WINDOW_NONE;
            std::free(owner);
            if (owned) {
                collectTrayWindows(root);
                if (!m_trayWindows.empty())
                    break;
            }
            QThread::msleep(50);
        }
    }
    ~TrayWatch() { xcb_disconnect(m_connection); }

    bool usable() const { return !xcb_connection_has_error(m_connection) && !m_trayWindows.empty(); }

    // Whether a window of `pid` lies inside one of the tray host's windows.
    bool embedded(qint64 pid)
    {
        for (const xcb_window_t tray : m_trayWindows) {
            if (holdsPid(tray, pid))
                return true;
        }
        return false;
    }

private:
    xcb_atom_t atom(const char *name)
    {
        xcb_intern_atom_reply_t *reply =
            xcb_intern_atom_reply(m_connection, xcb_intern_atom(m_connection, 0, std::strlen(name), name), nullptr);
        const xcb_atom_t value = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(reply);
        return value;
    }

    std::vector<xcb_window_t> children(xcb_window_t window)
    {
        std::vector<xcb_window_t> result;
        xcb_query_tree_reply_t *tree = xcb_query_tree_reply(m_connection, xcb_query_tree(m_connection, window), nullptr);
        if (!tree)
            return result;
        const xcb_window_t *list = xcb_query_tree_children(tree);
        result.assign(list, list + xcb_query_tree_children_length(tree));
        std::free(tree);
        return result;
    }

    std::string windowClass(xcb_window_t window)
    {
        xcb_get_property_reply_t *reply = xcb_get_property_reply(
            m_connection, xcb_get_property(m_connection, 0, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 64), nullptr);
        std::string text;
        if (reply) {
            text.assign(static_cast<const char *>(xcb_get_property_value(reply)), xcb_get_property_value_length(reply));
            std::free(reply);
        }
        return text;
    }

    std::optional<quint32> windowPid(xcb_window_t window)
    {
        xcb_get_property_reply_t *reply = xcb_get_property_reply(
            m_connection, xcb_get_property(m_connection, 0, window, m_pidAtom, XCB_ATOM_CARDINAL, 0, 1), nullptr);
        std::optional<quint32> pid;
        if (reply && xcb_get_property_value_length(reply) == 4)
            pid = *static_cast<const quint32 *>(xcb_get_property_value(reply));
        std::free(reply);
        return pid;
    }

    void collectTrayWindows(xcb_window_t window)
    {
        for (const xcb_window_t child : children(window)) {
            if (windowClass(child).find("tint2") != std::string::npos)
                m_trayWindows.push_back(child);
            else
                collectTrayWindows(child);
        }
    }

    bool holdsPid(xcb_window_t window, qint64 pid)
    {
        for (const xcb_window_t child : children(window)) {
            if (windowPid(child) == quint32(pid) || holdsPid(child, pid))
                return true;
        }
        return false;
    }

    xcb_connection_t *m_connection;
    xcb_atom_t m_pidAtom = XCB_ATOM_NONE;
    std::vector<xcb_window_t> m_trayWindows;
};

struct Launch {
    double ms = -1;
    double idleMiB = -1;
    double quitMs = -1; // from SIGTERM until the process is gone
};

// Starts `program` in a scratch home, waits until its tray icon is embedded,
// reads its memory after a second of idling, and ends it with SIGTERM (how
// long it takes to be gone is measured too: the goal is within 1 s).
// The variables that name authorities to trust: set to the system's store, or unset.
void nameAuthorities(QProcessEnvironment &environment, bool named)
{
    if (named) {
        environment.insert(QStringLiteral("SSL_CERT_FILE"), QStringLiteral("/etc/ssl/certs/ca-certificates.crt"));
        environment.insert(QStringLiteral("SSL_CERT_DIR"), QStringLiteral("/etc/ssl/certs"));
    } else {
        environment.remove(QStringLiteral("SSL_CERT_FILE"));
        environment.remove(QStringLiteral("SSL_CERT_DIR"));
    }
}

// How a launch differs from the user's ordinary one.
struct Variant {
    bool authoritiesNamed = false;
    // QT_LINUX_ACCESSIBILITY_ALWAYS_ON=0: the program keeps off the
    // accessibility bus unless a screen reader ran when it started.
    bool accessibilityOff = false;
};

Launch launch(const QString &program, TrayWatch &tray, bool measureMemory, Variant variant = {})
{
    QTemporaryDir home;
    // A user who has been through the welcome tour: the bubble shows, not the tour.
    QDir().mkpath(home.filePath(QStringLiteral("config")));
    QFile settings(home.filePath(QStringLiteral("config/settings.json")));
    if (settings.open(QIODevice::WriteOnly))
        settings.write("{\"tarnbolt.onboardingComplete.v1\": true}\n");
    settings.close();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TARNBOLT_CONFIG_DIR"), home.filePath(QStringLiteral("config")));
    environment.insert(QStringLiteral("TARNBOLT_DATA_DIR"), home.filePath(QStringLiteral("data")));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.path());
    environment.insert(QStringLiteral("TARNBOLT_BASE_URL"), QStringLiteral("http://127.0.0.1:9"));
    nameAuthorities(environment, variant.authoritiesNamed);
    if (variant.accessibilityOff)
        environment.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("0"));

    QProcess process;
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setStandardOutputFile(QProcess::nullDevice());
    QElapsedTimer elapsed;
    elapsed.start();
    process.start(program, {});
    if (!process.waitForStarted(5000))
        return {};
    Launch result;
    while (elapsed.elapsed() < 10000) {
        if (tray.embedded(process.processId())) {
            result.ms = double(elapsed.nsecsElapsed()) / 1e6;
            break;
        }
        QThread::usleep(500);
    }
    if (result.ms >= 0 && measureMemory) {
        QThread::sleep(1); // let it settle into idle
        result.idleMiB = residentMiB(process.processId());
    }
    QElapsedTimer quitting;
    quitting.start();
    process.terminate(); // SIGTERM
    if (process.waitForFinished(5000))
        result.quitMs = double(quitting.nsecsElapsed()) / 1e6;
    else
        process.kill();
    process.waitForFinished(2000);
    return result;
}

std::string loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly))
        return "?";
    const QList<QByteArray> fields = file.readAll().split(' ');
    return fields.size() >= 3 ? (fields[0] + ' ' + fields[1] + ' ' + fields[2]).toStdString() : std::string("?");
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? -1 : values[values.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    int rounds = 5;
    QStringList others;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--quick"))
            rounds = 1;
        else if (!std::strcmp(argv[i], "--rounds") && i + 1 < argc)
            rounds = std::max(1, std::atoi(argv[++i]));
        else if (!std::strcmp(argv[i], "--also") && i + 1 < argc)
            others << QString::fromLocal8Bit(argv[++i]);
    }
    TrayWatch tray;
    if (!tray.usable()) {
        std::fprintf(stderr, "startup_bench: no X display with a tray host (run it in tests/harness/with-desktop.sh)\n");
        return 1;
    }
    std::vector<double> ours, oursNamed, oursUnread, minimal, memory, memoryUnread, quits;
    std::vector<std::vector<double>> otherMs(others.size()), otherNamedMs(others.size()), otherMemory(others.size());
    for (int round = 0; round < rounds; ++round) {
        const Launch a = launch(QStringLiteral(TARNBOLT_EXECUTABLE), tray, true);
        const Launch b = launch(QStringLiteral(TARNBOLT_MINIMAL_TRAY), tray, false);
        const Launch named = launch(QStringLiteral(TARNBOLT_EXECUTABLE), tray, false, {.authoritiesNamed = true});
        const Launch unread = launch(QStringLiteral(TARNBOLT_EXECUTABLE), tray, true, {.accessibilityOff = true});
        if (a.ms < 0 || b.ms < 0 || named.ms < 0 || unread.ms < 0) {
            std::fprintf(stderr, "startup_bench: a tray icon was never embedded (tarnbolt %.1f, minimal %.1f, "
                                 "with SSL_CERT_FILE/DIR %.1f, off the accessibility bus %.1f)\n", a.ms, b.ms,
                         named.ms, unread.ms);
            return 1;
        }
        ours.push_back(a.ms);
        oursNamed.push_back(named.ms);
        oursUnread.push_back(unread.ms);
        memoryUnread.push_back(unread.idleMiB);
        minimal.push_back(b.ms);
        memory.push_back(a.idleMiB);
        quits.push_back(a.quitMs);
        for (qsizetype i = 0; i < others.size(); ++i) {
            const Launch other = launch(others[i], tray, true);
            const Launch otherNamed = launch(others[i], tray, false, {.authoritiesNamed = true});
            if (other.ms < 0 || otherNamed.ms < 0) {
                std::fprintf(stderr, "startup_bench: %s: its tray icon was never embedded\n", qPrintable(others[i]));
                return 1;
            }
            otherMs[i].push_back(other.ms);
            otherNamedMs[i].push_back(otherNamed.ms);
            otherMemory[i].push_back(other.idleMiB);
        }
    }
    const double oursMs = median(ours), namedMs = median(oursNamed), minimalMs = median(minimal);
    const double unreadMs = median(oursUnread), idleMiB = median(memory), idleUnreadMiB = median(memoryUnread);
    std::printf("start-up to tray icon embedded, median of %d launches each, in turns (load average %s)\n", rounds,
                loadAverage().c_str());
    std::printf("  tarnbolt               %8.1f ms\n", oursMs);
    std::printf("  with SSL_CERT_FILE/DIR %8.1f ms (naming the system's store)\n", namedMs);
    std::printf("  minimal Qt Quick tray  %8.1f ms\n", minimalMs);
    std::printf("  ratio                  %8.2fx (goal: within 1.5x)\n", oursMs / minimalMs);
    std::printf("  ratio with SSL_CERT_*  %8.2fx (goal: within 1.5x)\n", namedMs / minimalMs);
    std::printf("  idle resident memory   %8.1f MiB (goal: under 80 MB)\n", idleMiB);
    std::printf("  off the accessibility bus (QT_LINUX_ACCESSIBILITY_ALWAYS_ON=0): %.1f ms, idle %.1f MiB; on it "
                "costs %+.1f ms and %+.1f MiB\n",
                unreadMs, idleUnreadMiB, oursMs - unreadMs, idleMiB - idleUnreadMiB);
    std::printf("  quit on SIGTERM        %8.1f ms (median; worst %.1f; goal: within 1 s)\n", median(quits),
                *std::max_element(quits.begin(), quits.end()));
    for (qsizetype i = 0; i < others.size(); ++i)
        std::printf("  also %s: %.1f ms (%.2fx), with SSL_CERT_FILE/DIR %.1f ms (%.2fx), idle %.1f MiB\n",
                    qPrintable(others[i]), median(otherMs[i]), median(otherMs[i]) / minimalMs, median(otherNamedMs[i]),
                    median(otherNamedMs[i]) / minimalMs, median(otherMemory[i]));
    std::printf("FIGURE startup_ms %.1f\nFIGURE startup_minimal_ms %.1f\nFIGURE startup_ratio %.2f goal: within 1.5\n"
                "FIGURE startup_cert_env_ms %.1f\nFIGURE startup_cert_env_ratio %.2f goal: within 1.5\n"
                "FIGURE startup_idle_rss_mib %.1f\nFIGURE quit_on_sigterm_ms %.1f\n",
                oursMs, minimalMs, oursMs / minimalMs, namedMs, namedMs / minimalMs, idleMiB, median(quits));
    std::printf("FIGURE startup_accessibility_off_ms %.1f\nFIGURE startup_accessibility_on_cost_ms %.1f\n"
                "FIGURE startup_idle_rss_accessibility_off_mib %.1f\n"
                "FIGURE startup_idle_rss_accessibility_on_cost_mib %.1f goal: under 10\n",
                unreadMs, oursMs - unreadMs, idleUnreadMiB, idleMiB - idleUnreadMiB);
    return 0;
}
