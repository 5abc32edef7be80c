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
#include <chrono>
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
// How long the event reader reads and decodes before the event loop turns.
constexpr std::chrono::milliseconds kTurnBudget{6};
// Texts shorter than this go on with every event; longer ones once a turn.
constexpr qsizetype kEveryTextBelow = 64 * 1024;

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

EventReader::EventReader(TextHandler onText, Limits limits)
    : m_onText(std::move(onText))
    , m_limits(limits)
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
    if (!app || QThread::currentThread() == app->thread()) {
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
    ~ReplyActivity() { disconnectAll(); }

    bool await_ready() const noexcept
    {
        return !m_reply || m_reply->bytesAvailable() > 0 || m_reply->isFinished();
    }

    void await_suspend(std::coroutine_handle<> awaiting)
    {
        QNetworkReply *reply = m_reply.data();
        const auto wake = [this, awaiting] {
            disconnectAll();
            awaiting.resume();
        };
        m_connections[0] = QObject::connect(reply, &QIODevice::readyRead, wake);
        m_connections[1] = QObject::connect(reply, &QNetworkReply::finished, wake);
        m_connections[2] = QObject::connect(reply, &QObject::destroyed, wake);
    }

    void await_resume() const noexcept {}

private:
    void disconnectAll()
    {
        for (QMetaObject::Connection &connection : m_connections) {
            if (connection)
                QObject::disconnect(connection);
        }
    }

    QPointer<QNetworkReply> m_reply;
    std::array<QMetaObject::Connection, 3> m_connections;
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

} // namespace

QCoro::Task<Response> readEvents(QNetworkReply *reply, TextHandler onText, qint64 maximumBytes)
{
    // A long text goes on once per turn, not once per event: the reader only
    // notes that its text changed (it keeps appending to a text no one else
    // holds, so an append rarely copies the text so far), and the newest
    // text is handed on before the loop waits or lets the event loop turn,
    // on the thread the reader hands its texts to.
    const QString *newest = nullptr;
    const auto handOn = [&] {
        if (!newest || !onText)
            return;
        const QString *text = std::exchange(newest, nullptr);
        QCoreApplication *app = QCoreApplication::instance();
        if (!app || QThread::currentThread() == app->thread())
            onText(*text);
        else
            QMetaObject::invokeMethod(app, [&] { onText(*text); }, Qt::BlockingQueuedConnection);
    };
    // A short text goes on with every event, as it comes.
    EventReader reader(onText ? TextHandler([&](const QString &text) {
        newest = &text;
        if (text.size() < kEveryTextBelow)
            handOn();
    })
                              : TextHandler());
    const QPointer<QNetworkReply> guard(reply);
    qint64 taken = 0;
    // Reading and decoding run on the reply's thread (the main thread, for
    // the program's requests): after kTurnBudget of it the loop lets the
    // thread's event loop turn before it reads on, however fast the bytes
    // come, so that a long stream never holds up input, painting or a quit.
    QElapsedTimer turn;
    turn.start();
    while (!reader.isFinished()) {
        if (guard && turn.hasExpired(kTurnBudget.count())) {
            handOn();
            co_await NextTurn(reply);
            turn.restart();
            continue;
        }
        if (!guard) {
            reader.fail(std::make_exception_ptr(replyGone()));
        } else if (reply->bytesAvailable() > 0) {
            const QByteArray bytes = reply->read(kReadChunk);
            taken += bytes.size();
            if (taken > maximumBytes) {
                // No answer is this long: the rest is not read, and the
                // transfer ends now rather than after another event.
                reply->abort();
                reader.fail(std::make_exception_ptr(AgentError::unreachable()));
                break;
            }
            reader.feed(bytes);
        } else if (reply->isFinished()) {
            if (const std::optional<URLError> failure = URLError::of(*reply))
                reader.fail(std::make_exception_ptr(*failure));
            else
                reader.finish();
        } else {
            handOn();
            co_await ReplyActivity(reply);
            turn.restart();
        }
    }
    handOn();
    co_return reader.result();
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
