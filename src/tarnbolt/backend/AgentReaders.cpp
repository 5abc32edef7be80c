#include "tarnbolt/backend/AgentReaders.h"

#include "tarnbolt/backend/URLError.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMetaObject>
#include <QNetworkReply>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include <qcoro/coroutine.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <utility>

namespace tarnbolt::AgentAPI {

namespace {

constexpr QByteArrayView kEventPrefix = "event:";
constexpr QByteArrayView kDataPrefix = "data:";
constexpr qsizetype kMinimumLineLimit = 16;
constexpr qint64 kReadChunk = 64 * 1024;
// How long the reading thread moves bytes before its event loop turns.
constexpr std::chrono::milliseconds kTurnBudget{4};
// Texts shorter than this go on with every event; longer ones once a frame.
constexpr qsizetype kEveryTextBelow = 64 * 1024;
constexpr std::chrono::milliseconds kLongTextEvery{16};
// The most read bytes that wait for the decoder.
constexpr qsizetype kMostQueuedBytes = 1024 * 1024;

// The length of the well-formed UTF-8 sequence at `p` (of `n` bytes), or, when
// it is ill-formed, minus the length of its maximal ill-formed prefix (at least 1).
qsizetype utf8Sequence(const unsigned char *p, qsizetype n)
{
    const unsigned char lead = p[0];
    if (lead < 0x80)
        return 1;
    qsizetype length;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0)
            low = 0xA0;
        else if (lead == 0xED)
            high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0)
            low = 0x90;
        else if (lead == 0xF4)
            high = 0x8F;
    } else {
        return -1;
    }
    for (qsizetype i = 1; i < length; ++i) {
        if (i >= n)
            return -i;
        const unsigned char next = p[i];
        const unsigned char lo = i == 1 ? low : 0x80;
        const unsigned char hi = i == 1 ? high : 0xBF;
        if (next < lo || next > hi)
            return -i;
    }
    return length;
}

// `bytes` with every ill-formed UTF-8 sequence replaced by U+FFFD; `bytes`
// itself (no copy) when it is well-formed.
QByteArray wellFormedUtf8(QByteArrayView bytes)
{
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.data());
    const qsizetype n = bytes.size();
    qsizetype i = 0;
    while (i < n) {
        const qsizetype length = utf8Sequence(p + i, n - i);
        if (length < 0)
            break;
        i += length;
    }
    if (i == n)
        return QByteArray::fromRawData(bytes.data(), n);

    QByteArray repaired;
    repaired.reserve(n + 16);
    repaired.append(bytes.data(), i);
    while (i < n) {
        const qsizetype length = utf8Sequence(p + i, n - i);
        if (length > 0) {
            repaired.append(bytes.data() + i, length);
            i += length;
        } else {
            repaired.append("\xEF\xBF\xBD");
            i += -length;
        }
    }
    return repaired;
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

QByteArrayView trimmedBlanks(QByteArrayView text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isBlank(text[begin]))
        ++begin;
    while (end > begin && isBlank(text[end - 1]))
        --end;
    return text.sliced(begin, end - begin);
}

QString fromStd(const std::string &text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// An integer status: a JSON number with a whole value that fits 64 bits.
std::optional<qint64> readInteger(const Json &value)
{
    switch (value.type()) {
    case Json::value_t::number_integer:
        return value.get<std::int64_t>();
    case Json::value_t::number_unsigned: {
        const std::uint64_t number = value.get<std::uint64_t>();
        if (number > static_cast<std::uint64_t>(std::numeric_limits<qint64>::max()))
            return std::nullopt;
        return static_cast<qint64>(number);
    }
    case Json::value_t::number_float: {
        const double number = value.get<double>();
        // 2^63 is the first double past the range.
        if (!std::isfinite(number) || std::trunc(number) != number || number < -9223372036854775808.0
            || number >= 9223372036854775808.0)
            return std::nullopt;
        return static_cast<qint64>(number);
    }
    default:
        return std::nullopt;
    }
}

} // namespace

// ---------------------------------------------------------------------------
// Payloads

std::optional<TextEvent> TextEvent::decode(QByteArrayView payload)
{
    const std::optional<Json> value = parseJSON(payload);
    if (!value || !value->is_object())
        return std::nullopt;
    const auto delta = value->find("delta");
    if (delta == value->end() || !delta->is_string())
        return std::nullopt;
    return TextEvent{fromStd(delta->get_ref<const std::string &>())};
}

std::optional<ErrorEvent> ErrorEvent::decode(QByteArrayView payload)
{
    const std::optional<Json> value = parseJSON(payload);
    if (!value || !value->is_object())
        return std::nullopt;
    const auto error = value->find("error");
    if (error == value->end() || !error->is_string())
        return std::nullopt;
    ErrorEvent event{fromStd(error->get_ref<const std::string &>()), std::nullopt, {}};
    const auto details = value->find("details");
    if (details != value->end() && details->is_string())
        event.details = fromStd(details->get_ref<const std::string &>());
    const auto status = value->find("status");
    if (status != value->end() && !status->is_null()) {
        event.status = readInteger(*status);
        if (!event.status)
            return std::nullopt;
    }
    return event;
}

// ---------------------------------------------------------------------------
// EventReader

EventReader::EventReader(TextHandler onText)
    : EventReader(std::move(onText), Limits{})
{
}

EventReader::EventReader(TextHandler onText, Limits limits, HandlerThread handlerThread)
    : m_onText(std::move(onText))
    , m_limits(limits)
    , m_handlerThread(handlerThread)
{
    m_limits.maximumLineLength = std::max(m_limits.maximumLineLength, kMinimumLineLimit);
    m_limits.maximumTextLength = std::max<qsizetype>(m_limits.maximumTextLength, 0);
}

bool EventReader::feed(QByteArrayView bytes)
{
    const char *p = bytes.data();
    const qsizetype n = bytes.size();
    qsizetype i = 0;
    while (i < n && !m_finished) {
        if (m_afterCR) {
            m_afterCR = false;
            if (p[i] == '\n') {
                ++i;
                continue;
            }
        }
        const char *end = std::find_if(p + i, p + n, [](char c) { return c == '\n' || c == '\r'; });
        append(p + i, end - (p + i));
        if (end == p + n)
            break; // the line goes on in the next bytes
        m_afterCR = *end == '\r';
        i = (end - p) + 1;
        handleLine();
    }
    return !m_finished;
}

void EventReader::append(const char *bytes, qsizetype length)
{
    if (m_lineTooLong || length == 0)
        return;
    const qsizetype room = m_limits.maximumLineLength - m_line.size();
    if (length > room) {
        // Keep only the start, which tells the kind of the line.
        m_line.append(bytes, room);
        m_lineTooLong = true;
        return;
    }
    m_line.append(bytes, length);
}

void EventReader::finish()
{
    if (m_finished)
        return;
    if (!m_line.isEmpty() || m_lineTooLong)
        handleLine();
    if (!m_finished)
        finishWith(std::make_exception_ptr(AgentError::unreachable()));
}

void EventReader::fail(std::exception_ptr error)
{
    if (m_finished)
        return;
    try {
        std::rethrow_exception(error);
    } catch (const URLError &urlError) {
        finishWith(std::make_exception_ptr(urlError.code() == URLError::Code::notConnectedToInternet
                                               ? AgentError::offline()
                                               : AgentError::unreachable()));
    } catch (...) {
        finishWith(error);
    }
}

Response EventReader::result() const
{
    if (m_error)
        std::rethrow_exception(m_error);
    if (!m_response)
        throw AgentError::unreachable(); // asked before the end; cannot happen in the drivers below
    return *m_response;
}

void EventReader::handleLine()
{
    const bool overlong = m_lineTooLong;
    const QByteArrayView line = m_line;
    if (line.startsWith(kEventPrefix)) {
        // A name too long to keep names no event this reader knows.
        const QByteArrayView name = overlong ? QByteArrayView() : trimmedBlanks(line.sliced(kEventPrefix.size()));
        if (name == "text")
            m_event = Event::text;
        else if (name == "done")
            m_event = Event::done;
        else if (name == "error")
            m_event = Event::error;
        else
            m_event = Event::none;
    } else if (line.startsWith(kDataPrefix)) {
        handleData(line.sliced(kDataPrefix.size()), overlong);
    }
    m_line.clear();
    m_lineTooLong = false;
}

void EventReader::handleData(QByteArrayView payload, bool overlong)
{
    switch (m_event) {
    case Event::text:
        handleText(payload, overlong);
        break;
    case Event::done:
        handleDone(payload, overlong);
        break;
    case Event::error:
        handleError(payload, overlong);
        break;
    case Event::none:
        break;
    }
}

void EventReader::handleText(QByteArrayView payload, bool overlong)
{
    if (overlong)
        return;
    const std::optional<TextEvent> event = TextEvent::decode(wellFormedUtf8(payload));
    if (!event)
        return;
    if (event->delta.size() > m_limits.maximumTextLength - m_text.size())
        return;
    m_text.append(event->delta);
    deliverText();
}

void EventReader::handleDone(QByteArrayView payload, bool overlong)
{
    if (overlong) {
        finishWith(std::make_exception_ptr(
            DecodingError(DecodingError::Kind::dataCorrupted, {}, QStringLiteral("the payload is too long to read"))));
        return;
    }
    try {
        m_response = Response::decode(QByteArrayView(wellFormedUtf8(payload)));
        m_finished = true;
    } catch (const DecodingError &) {
        finishWith(std::current_exception());
    }
}

void EventReader::handleError(QByteArrayView payload, bool overlong)
{
    const std::optional<ErrorEvent> event =
        overlong ? std::nullopt : ErrorEvent::decode(wellFormedUtf8(payload));
    if (!event) {
        finishWith(std::make_exception_ptr(TarnboltError::api(QString::fromLatin1(fallbackErrorMessage))));
    } else if (event->status == 404) {
        finishWith(std::make_exception_ptr(AgentError::sessionExpired()));
    } else if (event->status == 401) {
        finishWith(std::make_exception_ptr(TarnboltError::unauthorized()));
    } else {
        finishWith(std::make_exception_ptr(TarnboltError::api(event->error, event->details)));
    }
}

void EventReader::deliverText()
{
    if (!m_onText)
        return;
    QCoreApplication *app = QCoreApplication::instance();
    if (m_handlerThread == HandlerThread::feeder || !app || QThread::currentThread() == app->thread()) {
        m_onText(m_text);
        return;
    }
    // Off the main thread: hand the text over and wait until the call is done,
    // so the calls keep their order and never overlap the next line.
    QMetaObject::invokeMethod(
        app, [this] { m_onText(m_text); }, Qt::BlockingQueuedConnection);
}

void EventReader::finishWith(std::exception_ptr error)
{
    m_error = std::move(error);
    m_finished = true;
}

// ---------------------------------------------------------------------------
// Driving the readers from a QNetworkReply

namespace {

// The connections to the three signals by which a reply tells of news: its
// bytes, its end, its destruction.
class ReplySignals {
public:
    ReplySignals() = default;
    ReplySignals(ReplySignals &&) = default;
    ReplySignals &operator=(ReplySignals &&) = delete;
    ~ReplySignals() { release(); }

    template <typename Wake>
    void watch(QNetworkReply *reply, const Wake &wake)
    {
        m_connections[0] = QObject::connect(reply, &QIODevice::readyRead, wake);
        m_connections[1] = QObject::connect(reply, &QNetworkReply::finished, wake);
        m_connections[2] = QObject::connect(reply, &QObject::destroyed, wake);
    }

    void release()
    {
        for (QMetaObject::Connection &connection : m_connections) {
            if (connection)
                QObject::disconnect(connection);
        }
    }

private:
    std::array<QMetaObject::Connection, 3> m_connections;
};

// Suspends until the reply has bytes to read, finishes, or is destroyed.
class ReplyActivity {
public:
    explicit ReplyActivity(QNetworkReply *reply)
        : m_reply(reply)
    {
    }
    // Moved only before it is awaited, while it holds no connections.
    ReplyActivity(ReplyActivity &&) = default;
    ReplyActivity &operator=(ReplyActivity &&) = delete;

    bool await_ready() const noexcept
    {
        return !m_reply || m_reply->bytesAvailable() > 0 || m_reply->isFinished();
    }

    void await_suspend(std::coroutine_handle<> awaiting)
    {
        m_signals.watch(m_reply.data(), [this, awaiting] {
            m_signals.release();
            awaiting.resume();
        });
    }

    void await_resume() const noexcept {}

private:
    QPointer<QNetworkReply> m_reply;
    ReplySignals m_signals;
};

// Suspends until the reply's thread has had a turn of its event loop (input,
// painting, timers, a quit), or the reply is destroyed.
class NextTurn {
public:
    explicit NextTurn(QNetworkReply *reply)
        : m_reply(reply)
    {
    }
    NextTurn(NextTurn &&) = default;
    NextTurn &operator=(NextTurn &&) = delete;
    ~NextTurn()
    {
        if (m_destroyed)
            QObject::disconnect(m_destroyed);
    }

    bool await_ready() const noexcept { return !m_reply; }

    void await_suspend(std::coroutine_handle<> awaiting)
    {
        const auto woken = std::make_shared<bool>(false);
        const auto wake = [woken, awaiting] {
            if (std::exchange(*woken, true))
                return;
            awaiting.resume();
        };
        m_destroyed = QObject::connect(m_reply.data(), &QObject::destroyed, wake);
        QTimer::singleShot(0, m_reply.data(), wake);
    }

    void await_resume() const noexcept {}

private:
    QPointer<QNetworkReply> m_reply;
    QMetaObject::Connection m_destroyed;
};

URLError replyGone()
{
    return URLError(URLError::Code::cancelled);
}

// Wakes the reading coroutine from the decoder thread: a poke posts one call
// to the reading thread (pokes coalesce while one is on its way), which
// resumes the coroutine if it waits.
class DecoderWake final : public QObject {
public:
    void poke()
    {
        if (m_pending.exchange(true))
            return;
        QMetaObject::invokeMethod(this, [this] {
            m_pending = false;
            if (std::function<void()> resume = std::exchange(waiting, {}))
                resume();
        }, Qt::QueuedConnection);
    }

    std::function<void()> waiting; // reading thread only

private:
    std::atomic<bool> m_pending = false;
};

// Suspends until the reply has news (bytes, its end, its destruction) or the
// decoder pokes. Without a reply, only the decoder wakes it.
class Activity {
public:
    Activity(QNetworkReply *reply, DecoderWake *wake)
        : m_reply(reply)
        , m_wake(wake)
    {
    }
    Activity(Activity &&) = default;
    Activity &operator=(Activity &&) = delete;
    ~Activity() { release(); }

    bool await_ready() const noexcept { return false; }

    void await_suspend(std::coroutine_handle<> awaiting)
    {
        const auto wake = [this, awaiting] {
            release();
            awaiting.resume();
        };
        if (QNetworkReply *reply = m_reply.data())
            m_signals.watch(reply, wake);
        m_wake->waiting = wake;
    }

    void await_resume() const noexcept {}

private:
    void release()
    {
        m_signals.release();
        if (m_wake)
            m_wake->waiting = nullptr;
    }

    QPointer<QNetworkReply> m_reply;
    DecoderWake *m_wake;
    ReplySignals m_signals;
};

// Decodes one stream's events on a thread of its own. The reading thread
// pushes bytes and, once, how the body ended; it takes decoded texts (in
// order) and the outcome in batches. The decoder pokes the reading thread
// when a batch waits or when room for more bytes opened after the reader
// found none.
class StreamDecoder {
public:
    struct Batch {
        std::vector<QString> texts;
        bool finished = false;
        std::optional<Response> response;
        std::exception_ptr error;
    };

    StreamDecoder(bool wantsTexts, DecoderWake *wake)
        : m_wantsTexts(wantsTexts)
        , m_wake(wake)
        , m_thread([this] { run(); })
    {
    }
    ~StreamDecoder()
    {
        {
            const std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_changed.notify_one();
        m_thread.join();
    }
    StreamDecoder(const StreamDecoder &) = delete;
    StreamDecoder &operator=(const StreamDecoder &) = delete;

    // Whether more bytes may be pushed now; when not, the decoder pokes once
    // it has made room.
    bool hasRoom()
    {
        const std::lock_guard lock(m_mutex);
        m_waitingForRoom = m_queuedBytes >= kMostQueuedBytes;
        return !m_waitingForRoom;
    }

    void push(QByteArray bytes)
    {
        {
            const std::lock_guard lock(m_mutex);
            m_queuedBytes += bytes.size();
            m_queue.push_back(std::move(bytes));
        }
        m_changed.notify_one();
    }

    // The body ended: cleanly (null) or with `failure`, after the bytes pushed.
    void end(std::exception_ptr failure)
    {
        {
            const std::lock_guard lock(m_mutex);
            m_end = std::move(failure);
        }
        m_changed.notify_one();
    }

    Batch take()
    {
        const std::lock_guard lock(m_mutex);
        return std::exchange(m_out, Batch{});
    }

private:
    void run()
    {
        // The newest long text not yet handed on; the reader's own text, so
        // it is read only here, between two feeds.
        const QString *newest = nullptr;
        QElapsedTimer sinceLong;
        sinceLong.start();
        const auto publish = [&](const QString &text) {
            {
                const std::lock_guard lock(m_mutex);
                // A long text not yet taken is superseded by the newer one
                // (the text only grows, so no short one follows a long one):
                // a busy reading thread never finds more than one waiting.
                if (!m_out.texts.empty() && m_out.texts.back().size() >= kEveryTextBelow)
                    m_out.texts.back() = text;
                else
                    m_out.texts.push_back(text);
            }
            m_wake->poke();
        };
        const auto publishNewest = [&] {
            if (newest)
                publish(*std::exchange(newest, nullptr)); // the reader's next append copies its text, here
            sinceLong.restart();
        };
        EventReader reader(m_wantsTexts ? TextHandler([&](const QString &text) {
            if (text.size() < kEveryTextBelow) {
                newest = nullptr;
                publish(text);
            } else {
                newest = &text;
            }
        })
                                        : TextHandler(),
                           EventReader::Limits{}, EventReader::HandlerThread::feeder);
        try {
            for (;;) {
                std::deque<QByteArray> chunks;
                std::optional<std::exception_ptr> end;
                bool room = false;
                {
                    std::unique_lock lock(m_mutex);
                    const auto ready = [&] { return m_stop || !m_queue.empty() || m_end; };
                    if (newest)
                        m_changed.wait_for(lock, kLongTextEvery, ready);
                    else
                        m_changed.wait(lock, ready);
                    if (m_stop)
                        return;
                    chunks.swap(m_queue);
                    m_queuedBytes = 0;
                    room = std::exchange(m_waitingForRoom, false);
                    end = m_end; // pushed after every byte taken here
                }
                if (room)
                    m_wake->poke();
                for (const QByteArray &chunk : chunks) {
                    if (!reader.feed(chunk))
                        break;
                    if (newest && sinceLong.hasExpired(kLongTextEvery.count()))
                        publishNewest();
                }
                if (newest && (sinceLong.hasExpired(kLongTextEvery.count()) || chunks.empty()))
                    publishNewest();
                if (end && !reader.isFinished()) {
                    if (*end)
                        reader.fail(*end);
                    else
                        reader.finish();
                }
                if (reader.isFinished())
                    break;
            }
        } catch (...) {
            if (!reader.isFinished())
                reader.fail(std::current_exception());
        }
        publishNewest();
        {
            const std::lock_guard lock(m_mutex);
            m_out.finished = true;
            m_out.response = reader.response();
            m_out.error = reader.error();
        }
        m_wake->poke();
    }

    const bool m_wantsTexts;
    DecoderWake *const m_wake;

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<QByteArray> m_queue;
    qsizetype m_queuedBytes = 0;
    bool m_waitingForRoom = false;
    std::optional<std::exception_ptr> m_end;
    bool m_stop = false;
    Batch m_out;

    std::thread m_thread; // last: starts once everything above is set
};

} // namespace

QCoro::Task<Response> readEvents(QNetworkReply *reply, TextHandler onText, qint64 maximumBytes)
{
    const QPointer<QNetworkReply> guard(reply);
    // Texts go to the handler on the main thread, as they always do.
    const auto handOn = [&onText](const QString &text) {
        QCoreApplication *app = QCoreApplication::instance();
        if (!app || QThread::currentThread() == app->thread())
            onText(text);
        else
            QMetaObject::invokeMethod(app, [&] { onText(text); }, Qt::BlockingQueuedConnection);
    };
    DecoderWake wake;
    StreamDecoder decoder(bool(onText), &wake);
    qint64 taken = 0;
    bool ended = false; // the decoder was told how the body ended
    // Moving bytes is cheap, but a fast stream never ends its supply: after
    // kTurnBudget of it the thread's event loop turns (input, painting, a quit).
    QElapsedTimer turn;
    turn.start();
    for (;;) {
        StreamDecoder::Batch batch = decoder.take();
        for (const QString &text : batch.texts)
            handOn(text);
        if (batch.finished) {
            if (batch.error)
                std::rethrow_exception(batch.error);
            co_return std::move(*batch.response);
        }
        bool moved = false;
        if (!ended) {
            if (!guard) {
                decoder.end(std::make_exception_ptr(replyGone()));
                ended = moved = true;
            } else if (reply->bytesAvailable() > 0) {
                if (decoder.hasRoom()) {
                    const QByteArray bytes = reply->read(kReadChunk);
                    taken += bytes.size();
                    if (taken > maximumBytes) {
                        // No answer is this long: the rest is not read, and the
                        // transfer ends now rather than after another event.
                        reply->abort();
                        decoder.end(std::make_exception_ptr(AgentError::unreachable()));
                        ended = true;
                    } else {
                        decoder.push(bytes);
                    }
                    moved = true;
                }
            } else if (reply->isFinished()) {
                const std::optional<URLError> failure = URLError::of(*reply);
                decoder.end(failure ? std::make_exception_ptr(*failure) : std::exception_ptr());
                ended = moved = true;
            }
        }
        if (moved && !turn.hasExpired(kTurnBudget.count()))
            continue;
        if (moved && guard) {
            co_await NextTurn(reply);
        } else {
            QNetworkReply *const watched = ended ? nullptr : reply;
            co_await Activity(watched, &wake);
        }
        turn.restart();
    }
}

QCoro::Task<std::optional<QByteArray>> collect(QNetworkReply *reply, qint64 maximumBytes)
{
    QByteArray body;
    const QPointer<QNetworkReply> guard(reply);
    if (guard) {
        const QVariant declared = reply->header(QNetworkRequest::ContentLengthHeader);
        if (declared.isValid() && declared.toLongLong() > maximumBytes) {
            reply->abort();
            co_return std::nullopt;
        }
    }
    for (;;) {
        if (!guard)
            throw replyGone();
        if (reply->bytesAvailable() > 0) {
            body.append(reply->read(std::min<qint64>(reply->bytesAvailable(), maximumBytes - body.size() + 1)));
            if (body.size() > maximumBytes) {
                // Aborted here and now: a queued abort would let the bytes
                // already on their way pile up first.
                reply->abort();
                co_return std::nullopt;
            }
        } else if (reply->isFinished()) {
            if (const std::optional<URLError> failure = URLError::of(*reply))
                throw *failure;
            co_return body;
        } else {
            co_await ReplyActivity(reply);
        }
    }
}

} // namespace tarnbolt::AgentAPI
