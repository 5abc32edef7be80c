#include "platform/crash/SignalCrashDiagnostics.h"

#include "util/json/Json.h"
#include "util/log/Log.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>

#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

namespace tarnbolt::platform {

namespace {

constexpr char kMagicLine[] = "tarnbolt-crash-diagnostic 1";
constexpr char kFilePrefix[] = "crash-";
constexpr char kFileSuffix[] = ".diagnostic";
// More than any diagnostic we write (the memory map of a big process is a few
// hundred kilobytes); a bigger file is read only this far.
constexpr qint64 kMaximumFileSize = 8 * 1024 * 1024;

// ---------------------------------------------------------------------------
// The handler and what it needs, made when it is installed.

constexpr std::size_t kAlternateStackSize = 64 * 1024; // room for the unwinder of backtrace(3)

char g_path[4096];                // the file the handler creates
char g_header[512];               // the magic line and the build line
std::size_t g_headerLength = 0;
bool g_installed = false;         // main thread only
bool g_installSucceeded = false;
alignas(16) char g_alternateStack[kAlternateStackSize];

// The thread that is writing the diagnostic; 0 while none is.
std::atomic<pid_t> g_writer{0};
static_assert(std::atomic<pid_t>::is_always_lock_free);

std::size_t length(const char *text)
{
    std::size_t n = 0;
    while (text[n] != '\0')
        ++n;
    return n;
}

// Buffered write(2) to one file descriptor, usable inside a signal handler.
class SignalSafeWriter {
public:
    explicit SignalSafeWriter(int fd)
        : m_fd(fd)
    {
    }
    ~SignalSafeWriter() { flush(); }
    SignalSafeWriter(const SignalSafeWriter &) = delete;
    SignalSafeWriter &operator=(const SignalSafeWriter &) = delete;

    void bytes(const char *data, std::size_t size)
    {
        while (size > 0) {
            if (m_used == sizeof m_buffer)
                flush();
            std::size_t n = sizeof m_buffer - m_used;
            if (n > size)
                n = size;
            for (std::size_t i = 0; i < n; ++i)
                m_buffer[m_used + i] = data[i];
            m_used += n;
            data += n;
            size -= n;
        }
    }
    void text(const char *t) { bytes(t, length(t)); }

    void decimal(long long value)
    {
        char digits[24];
        std::size_t n = 0;
        const bool negative = value < 0;
        unsigned long long magnitude = negative ? 0ULL - static_cast<unsigned long long>(value)
                                                : static_cast<unsigned long long>(value);
        do {
            digits[n++] = static_cast<char>('0' + magnitude % 10);
            magnitude /= 10;
        } while (magnitude != 0);
        if (negative)
            digits[n++] = '-';
        reversed(digits, n);
    }

    void hex(std::uintptr_t value)
    {
        char digits[24];
        std::size_t n = 0;
        do {
            digits[n++] = "0123456789abcdef"[value & 0xf];
            value >>= 4;
        } while (value != 0);
        digits[n++] = 'x';
        digits[n++] = '0';
        reversed(digits, n);
    }

    void line(const char *key, long long value)
    {
        text(key);
        decimal(value);
        text("\n");
    }
    void hexLine(const char *key, std::uintptr_t value)
    {
        text(key);
        hex(value);
        text("\n");
    }

    void flush()
    {
        std::size_t done = 0;
        while (done < m_used) {
            const ssize_t n = ::write(m_fd, m_buffer + done, m_used - done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break; // nothing more can be written: keep what is there
            done += static_cast<std::size_t>(n);
        }
        m_used = 0;
    }

private:
    void reversed(const char *digits, std::size_t n)
    {
        char forward[24];
        for (std::size_t i = 0; i < n; ++i)
            forward[i] = digits[n - 1 - i];
        bytes(forward, n);
    }

    int m_fd;
    char m_buffer[512];
    std::size_t m_used = 0;
};

std::uintptr_t programCounter(const void *context)
{
    if (!context)
        return 0;
    const auto *state = static_cast<const ucontext_t *>(context);
#if defined(__x86_64__)
    return static_cast<std::uintptr_t>(state->uc_mcontext.gregs[REG_RIP]);
#elif defined(__i386__)
    return static_cast<std::uintptr_t>(state->uc_mcontext.gregs[REG_EIP]);
#elif defined(__aarch64__)
    return static_cast<std::uintptr_t>(state->uc_mcontext.pc);
#else
    (void)state;
    return 0;
#endif
}

bool carriesFaultAddress(int signal)
{
    return signal == SIGSEGV || signal == SIGBUS || signal == SIGILL || signal == SIGFPE;
}

void writeDiagnostic(int signal, const siginfo_t *info, const void *context)
{
    const int fd = ::open(g_path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    {
        SignalSafeWriter out(fd);
        out.bytes(g_header, g_headerLength);
        out.line("signal ", signal);
        if (info) {
            out.line("code ", info->si_code);
            if (carriesFaultAddress(signal))
                out.hexLine("address ", reinterpret_cast<std::uintptr_t>(info->si_addr));
        }
        struct timespec now {};
        if (::clock_gettime(CLOCK_REALTIME, &now) == 0)
            out.line("time ", static_cast<long long>(now.tv_sec));
        if (const std::uintptr_t pc = programCounter(context))
            out.hexLine("pc ", pc);
        out.flush(); // what is known so far is on disk before the riskier part

        void *frames[SignalCrashDiagnosticManager::kMaximumFrames];
        const int count = ::backtrace(frames, SignalCrashDiagnosticManager::kMaximumFrames);
        for (int i = 0; i < count; ++i)
            out.hexLine("frame ", reinterpret_cast<std::uintptr_t>(frames[i]));

        out.text("maps\n");
        out.flush();
        const int maps = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
        if (maps >= 0) {
            char chunk[4096];
            for (;;) {
                const ssize_t n = ::read(maps, chunk, sizeof chunk);
                if (n < 0 && errno == EINTR)
                    continue;
                if (n <= 0)
                    break;
                out.bytes(chunk, static_cast<std::size_t>(n));
            }
            ::close(maps);
        }
        out.text("end\n");
    }
    ::close(fd);
}

// Puts the default action back and sends the signal again: it arrives as soon
// as the handler returns (it is blocked until then), and ends the process.
void dieWith(int signal)
{
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    ::sigaction(signal, &fallback, nullptr);
    ::raise(signal);
}

void onFatalSignal(int signal, siginfo_t *info, void *context)
{
    const int savedErrno = errno;
    const auto self = static_cast<pid_t>(::syscall(SYS_gettid));
    pid_t writer = 0;
    if (!g_writer.compare_exchange_strong(writer, self)) {
        if (writer != self) {
            // Another thread crashed first and is writing; it ends the process.
            for (;;)
                ::pause();
        }
        // The handler itself failed: give up on the diagnostic.
        dieWith(signal);
        errno = savedErrno;
        return;
    }
    writeDiagnostic(signal, info, context);
    dieWith(signal);
    errno = savedErrno;
}

// Keeps `text` on one line of the header.
QByteArray headerValue(const QString &text)
{
    QByteArray value = text.toUtf8();
    for (char &c : value)
        if (c == '\n' || c == '\r')
            c = ' ';
    return value;
}

bool prepare(const QString &folder)
{
    if (!QDir().mkpath(folder)) {
        logLine(QStringLiteral("crash diagnostics: could not create the folder %1").arg(folder));
        return false;
    }
    const QString name = QStringLiteral("%1%2-%3%4")
                             .arg(QLatin1String(kFilePrefix))
                             .arg(QDateTime::currentMSecsSinceEpoch(), 16, 10, QLatin1Char('0'))
                             .arg(QCoreApplication::applicationPid())
                             .arg(QLatin1String(kFileSuffix));
    const QByteArray path = QFile::encodeName(QDir(folder).absoluteFilePath(name));
    if (path.size() >= static_cast<qsizetype>(sizeof g_path))
        return false;
    std::copy(path.cbegin(), path.cend(), g_path);
    g_path[path.size()] = '\0';

    QByteArray header = QByteArray(kMagicLine) + '\n';
    if (const std::optional<QString> build = ProgramVersion::buildVersion())
        header += "build " + headerValue(*build) + '\n';
    if (header.size() > static_cast<qsizetype>(sizeof g_header))
        header = QByteArray(kMagicLine) + '\n';
    std::copy(header.cbegin(), header.cend(), g_header);
    g_headerLength = static_cast<std::size_t>(header.size());

    // backtrace(3) loads the unwinder on its first call, which allocates: do
    // that now, not in the handler.
    void *warmUp[4];
    ::backtrace(warmUp, 4);
    return true;
}

bool arm()
{
    stack_t alternate {};
    alternate.ss_sp = g_alternateStack;
    alternate.ss_size = sizeof g_alternateStack;
    alternate.ss_flags = 0;
    if (::sigaltstack(&alternate, nullptr) != 0)
        logLine(QStringLiteral("crash diagnostics: no alternate signal stack; a stack overflow goes unrecorded"));

    struct sigaction action {};
    action.sa_sigaction = onFatalSignal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (const int signal : SignalCrashDiagnosticManager::kFatalSignals)
        sigaddset(&action.sa_mask, signal); // one fatal signal at a time
    bool armed = true;
    for (const int signal : SignalCrashDiagnosticManager::kFatalSignals)
        armed = ::sigaction(signal, &action, nullptr) == 0 && armed;
    return armed;
}

// ---------------------------------------------------------------------------
// Reading a diagnostic file.

struct Mapping {
    std::uintptr_t start = 0;
    std::uintptr_t end = 0;
    std::uintptr_t fileOffset = 0;
    QString path;
};

std::optional<std::uintptr_t> parseHex(QByteArrayView text)
{
    if (!text.startsWith("0x") || text.size() <= 2)
        return std::nullopt;
    bool ok = false;
    const qulonglong value = text.sliced(2).toULongLong(&ok, 16);
    if (!ok)
        return std::nullopt;
    return static_cast<std::uintptr_t>(value);
}

std::optional<qint64> parseDecimal(QByteArrayView text)
{
    bool ok = false;
    const qlonglong value = text.toLongLong(&ok, 10);
    if (!ok)
        return std::nullopt;
    return value;
}

// One line of /proc/self/maps: "start-end perms offset dev inode [path]".
std::optional<Mapping> parseMapping(QByteArrayView line)
{
    QList<QByteArrayView> fields;
    qsizetype at = 0;
    while (fields.size() < 5) {
        while (at < line.size() && line[at] == ' ')
            ++at;
        const qsizetype begin = at;
        while (at < line.size() && line[at] != ' ')
            ++at;
        if (begin == at)
            return std::nullopt;
        fields.append(line.sliced(begin, at - begin));
    }
    const qsizetype dash = fields[0].indexOf('-');
    if (dash <= 0)
        return std::nullopt;
    bool okStart = false;
    bool okEnd = false;
    bool okOffset = false;
    Mapping mapping;
    mapping.start = fields[0].first(dash).toULongLong(&okStart, 16);
    mapping.end = fields[0].sliced(dash + 1).toULongLong(&okEnd, 16);
    mapping.fileOffset = fields[2].toULongLong(&okOffset, 16);
    if (!okStart || !okEnd || !okOffset || mapping.end <= mapping.start)
        return std::nullopt;
    mapping.path = QString::fromUtf8(line.sliced(at)).trimmed();
    return mapping;
}

QString signalName(qint64 signal)
{
    switch (signal) {
    case SIGSEGV: return QStringLiteral("SIGSEGV");
    case SIGBUS: return QStringLiteral("SIGBUS");
    case SIGILL: return QStringLiteral("SIGILL");
    case SIGFPE: return QStringLiteral("SIGFPE");
    case SIGABRT: return QStringLiteral("SIGABRT");
    case SIGTRAP: return QStringLiteral("SIGTRAP");
    case SIGSYS: return QStringLiteral("SIGSYS");
    default: return {};
    }
}

// One frame of the call-stack tree: the binary the address lies in and the
// address's offset from where that binary was loaded (what addr2line takes).
// An address outside every mapped file keeps no binary name and its whole value.
Json frameObject(std::uintptr_t address, const QList<Mapping> &mappings)
{
    Json frame = Json::object();
    for (const Mapping &mapping : mappings) {
        if (address < mapping.start || address >= mapping.end || mapping.path.isEmpty())
            continue;
        const bool pseudo = mapping.path.startsWith(QLatin1Char('['));
        frame["binaryName"] = json::from(pseudo ? mapping.path : QFileInfo(mapping.path).fileName());
        // The binary was loaded where its first mapping lies (file offset 0).
        // Only GNU ld keeps every segment's address in step with its file
        // offset; lld leaves a page between the read-only and the code
        // segment, so the code mapping alone would put the base a page late.
        // The nearest such mapping below, should the file be mapped twice.
        std::uintptr_t base = mapping.start - mapping.fileOffset;
        if (pseudo) {
            base = mapping.start;
        } else {
            bool found = false;
            for (const Mapping &other : mappings) {
                if (other.path != mapping.path || other.fileOffset != 0 || other.start > mapping.start)
                    continue;
                if (!found || other.start > base) {
                    base = other.start;
                    found = true;
                }
            }
        }
        frame["offsetIntoBinaryTextSegment"] = static_cast<std::uint64_t>(address - base);
        return frame;
    }
    frame["offsetIntoBinaryTextSegment"] = static_cast<std::uint64_t>(address);
    return frame;
}

QByteArray callStackTree(QList<std::uintptr_t> frames, std::optional<std::uintptr_t> pc,
                         const QList<Mapping> &mappings)
{
    // The frames of the handler itself lie above the crashed one: start where
    // the crashed thread stood.
    if (pc) {
        const qsizetype at = frames.indexOf(*pc);
        if (at >= 0)
            frames = frames.sliced(at);
        else
            frames.prepend(*pc);
    }
    Json chain; // the frame below the current one, with everything under it
    for (auto it = frames.crbegin(); it != frames.crend(); ++it) {
        Json frame = frameObject(*it, mappings);
        if (!chain.is_null())
            frame["subFrames"] = Json::array({std::move(chain)});
        chain = std::move(frame);
    }
    Json stack = Json::object();
    stack["threadAttributed"] = true;
    stack["callStackRootFrames"] = chain.is_null() ? Json::array() : Json::array({std::move(chain)});
    Json tree = Json::object();
    tree["callStacks"] = Json::array({std::move(stack)});
    return json::dump(tree);
}

} // namespace

SignalCrashDiagnosticManager::SignalCrashDiagnosticManager(QString folder)
    : m_folder(std::move(folder))
{
    m_delivery.setMaxThreadCount(1);
}

SignalCrashDiagnosticManager::~SignalCrashDiagnosticManager()
{
    m_delivery.waitForDone();
}

void SignalCrashDiagnosticManager::add(CrashDiagnosticSubscriber *subscriber)
{
    m_subscribers.append(subscriber);
    if (m_subscribers.size() > 1)
        return;
    installHandler();
    m_delivery.start([this, subscriber] {
        const QList<DiagnosticPayload> payloads = takePending();
        if (!payloads.isEmpty())
            subscriber->didReceive(payloads);
    });
}

bool SignalCrashDiagnosticManager::installHandler()
{
    if (g_installed)
        return g_installSucceeded;
    g_installed = true;
    g_installSucceeded = prepare(m_folder) && arm();
    if (!g_installSucceeded)
        logLine(QStringLiteral("crash diagnostics: the fatal-signal handler is not installed"));
    return g_installSucceeded;
}

QList<DiagnosticPayload> SignalCrashDiagnosticManager::takePending()
{
    const QDir folder(m_folder);
    const QStringList names = folder.entryList(
        {QLatin1String(kFilePrefix) + QLatin1Char('*') + QLatin1String(kFileSuffix)}, QDir::Files, QDir::Name);
    QList<DiagnosticPayload> payloads;
    for (const QString &name : names) {
        QFile file(folder.filePath(name));
        QByteArray text;
        if (file.open(QIODevice::ReadOnly))
            text = file.read(kMaximumFileSize);
        file.close();
        if (!file.remove())
            logLine(QStringLiteral("crash diagnostics: could not remove %1").arg(file.fileName()));
        if (std::optional<CrashDiagnostic> diagnostic = parse(text))
            payloads.append(DiagnosticPayload{{std::move(*diagnostic)}});
        else
            logLine(QStringLiteral("crash diagnostics: %1 held no diagnostic").arg(name));
    }
    return payloads;
}

std::optional<CrashDiagnostic> SignalCrashDiagnosticManager::parse(const QByteArray &text)
{
    QList<QByteArray> lines = text.split('\n');
    // A last line without its line break was cut short: its value may be too.
    lines.removeLast();
    if (lines.isEmpty() || lines.first() != kMagicLine)
        return std::nullopt;

    std::optional<QString> build;
    std::optional<qint64> signal;
    std::optional<qint64> code;
    std::optional<qint64> time;
    std::optional<std::uintptr_t> address;
    std::optional<std::uintptr_t> pc;
    QList<std::uintptr_t> frames;
    QList<Mapping> mappings;
    bool inMaps = false;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArrayView line = lines[i];
        if (line == "end")
            break;
        if (inMaps) {
            if (std::optional<Mapping> mapping = parseMapping(line))
                mappings.append(std::move(*mapping));
            continue;
        }
        if (line == "maps") {
            inMaps = true;
            continue;
        }
        const qsizetype space = line.indexOf(' ');
        if (space <= 0)
            continue;
        const QByteArrayView key = line.first(space);
        const QByteArrayView value = line.sliced(space + 1);
        if (key == "build")
            build = QString::fromUtf8(value);
        else if (key == "signal")
            signal = parseDecimal(value);
        else if (key == "code")
            code = parseDecimal(value);
        else if (key == "time")
            time = parseDecimal(value);
        else if (key == "address")
            address = parseHex(value);
        else if (key == "pc")
            pc = parseHex(value);
        else if (key == "frame") {
            if (const std::optional<std::uintptr_t> frame = parseHex(value))
                frames.append(*frame);
        }
    }

    CrashDiagnostic diagnostic;
    diagnostic.signal = signal;
    diagnostic.exceptionCode = code;
    QStringList reason;
    if (signal) {
        if (const QString name = signalName(*signal); !name.isEmpty())
            reason << name;
        if (address && (*signal == SIGSEGV || *signal == SIGBUS))
            reason << QStringLiteral("(fault address 0x%1)").arg(QString::number(*address, 16));
    }
    if (time)
        reason << QStringLiteral("at ")
                      + QDateTime::fromSecsSinceEpoch(*time, Qt::UTC).toString(Qt::ISODate); // "…Z"
    if (!reason.isEmpty())
        diagnostic.terminationReason = reason.join(QLatin1Char(' '));
    diagnostic.applicationBuildVersion = build.value_or(QStringLiteral("?"));
    diagnostic.callStackTree = callStackTree(frames, pc, mappings);
    return diagnostic;
}

} // namespace tarnbolt::platform
