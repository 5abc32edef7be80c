#pragma once

// The two readers of an agent answer's body: the reader of a stream of
// server-sent events, which hands the agent's text to the main thread as it
// grows and ends with the final response, and the reader that gathers a
// whole body.
//
// `EventReader` is the stream reader itself: it takes the body's bytes in
// whatever pieces they arrive and keeps no other input, so it can be driven
// from a coroutine, from signals, or from a test. `readEvents` and `collect`
// drive the readers from a QNetworkReply.

#include "tarnbolt/backend/Agent.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <qcoro/qcorotask.h>

#include <exception>
#include <functional>
#include <optional>

class QNetworkReply;

namespace tarnbolt::AgentAPI {

// The most of a body read whole. The answers read whole are single JSON
// objects far below this.
inline constexpr qint64 maximumBodyBytes = 32 * 1024 * 1024;
// The most of a stream of events read in all: room for the longest text an
// event reader keeps (EventReader::Limits) written out in JSON escapes.
inline constexpr qint64 maximumStreamBytes = 64 * 1024 * 1024;

// Receives the whole text of the answer so far (not only the new piece), so a
// view can simply replace what it shows. Runs on the main thread, one call at
// a time; must not throw.
using TextHandler = std::function<void(const QString &textSoFar)>;

// The payload of a "text" event.
struct TextEvent {
    QString delta;

    // Nothing when the payload is not a JSON object with a string `delta`.
    static std::optional<TextEvent> decode(QByteArrayView payload);
};

// The payload of an "error" event.
struct ErrorEvent {
    QString error;
    std::optional<qint64> status; // an HTTP-like status
    QString details;              // the longer text behind `error`, for Details only; empty when absent

    // Nothing when the payload is not a JSON object with a string `error`, or
    // its `status` is present but no integer. `details` that is no string is
    // left out.
    static std::optional<ErrorEvent> decode(QByteArrayView payload);
};

// Reads a stream of server-sent events.
//
// The body is split into lines at LF, CR or CRLF; each line is handled as soon
// as it is complete. "event:" names the kind of the data lines that follow
// (until the next "event:" line); each "data:" line is one whole JSON payload.
// A "text" payload appends its delta to the text so far and calls the text
// handler; a "done" payload is the response and ends the reading; an "error"
// payload ends it with the matching error. Every other line is ignored.
//
// Bytes that are not valid UTF-8 read as U+FFFD, as in any text line.
//
// Two limits keep a broken or hostile stream from exhausting memory: a line
// longer than `maximumLineLength` bytes is not kept (a data line that long
// reads as a payload that does not decode), and a text event that would make
// the text so far longer than `maximumTextLength` is skipped. Both lie far
// above any real answer.
class EventReader {
public:
    struct Limits {
        qsizetype maximumLineLength = 8 * 1024 * 1024; // bytes; at least 16
        qsizetype maximumTextLength = 8 * 1024 * 1024; // UTF-16 code units
    };

    // Where the text handler runs: on the main thread (from another thread
    // the reader blocks until the main thread has run each call), or on the
    // thread that feeds the reader (a decoder of its own hands the texts on).
    enum class HandlerThread { main, feeder };

    explicit EventReader(TextHandler onText);
    EventReader(TextHandler onText, Limits limits, HandlerThread handlerThread = HandlerThread::main);

    EventReader(const EventReader &) = delete;
    EventReader &operator=(const EventReader &) = delete;

    // Takes the next bytes of the body and handles every line they complete,
    // in order. For a text event it calls the handler (on the thread chosen
    // above) and waits for it to return before it looks at the next line.
    // Bytes that
    // arrive after the reading has finished are ignored. Answers whether the
    // reader wants more bytes.
    bool feed(QByteArrayView bytes);

    // The body ended cleanly. A last line without a line break is handled;
    // without a "done" event the reading then fails with `AgentError::unreachable`.
    void finish();

    // Reading the body failed with `error`. A `URLError` becomes
    // `AgentError::offline` when the machine is not connected, else
    // `AgentError::unreachable`; any other error is kept unchanged. An
    // unfinished last line is dropped.
    void fail(std::exception_ptr error);

    // Whether the reading has its outcome: a response or an error.
    bool isFinished() const { return m_finished; }
    // The response of the "done" event, once there is one.
    const std::optional<Response> &response() const { return m_response; }
    // The failure, once there is one.
    std::exception_ptr error() const { return m_error; }
    // The response, or throws the failure. Only for a finished reader.
    Response result() const;

    // The text so far.
    const QString &text() const { return m_text; }

private:
    enum class Event { none, text, done, error };

    void append(const char *bytes, qsizetype length);
    void handleLine();
    void handleData(QByteArrayView payload, bool overlong);
    void handleText(QByteArrayView payload, bool overlong);
    void handleDone(QByteArrayView payload, bool overlong);
    void handleError(QByteArrayView payload, bool overlong);
    void deliverText();
    void finishWith(std::exception_ptr error);

    TextHandler m_onText;
    Limits m_limits;
    HandlerThread m_handlerThread = HandlerThread::main;

    QByteArray m_line;          // the unfinished line, at most maximumLineLength bytes
    bool m_lineTooLong = false; // the unfinished line went past the limit
    bool m_afterCR = false;     // the last line ended with CR; an LF next belongs to it
    Event m_event = Event::none;
    QString m_text;

    bool m_finished = false;
    std::optional<Response> m_response;
    std::exception_ptr m_error;
};

// Reads the server-sent events of `reply` as they arrive and returns the
// response of the "done" event, or throws: the error of an "error" event, the
// decoding error of a "done" payload that does not decode,
// `AgentError::unreachable` when the body ends without "done",
// `AgentError::offline` or `AgentError::unreachable` when the transfer fails.
//
// A stream that goes past `maximumBytes` is aborted as soon as the bytes that
// pass it are here and fails with `AgentError::unreachable`.
//
// The reply is read on its own thread (the main thread, for the program's
// requests), which only moves bytes to a decoder thread of this call's own
// and takes decoded texts and the outcome back, in order and in batches:
// splitting lines, parsing JSON and growing the text never run on the
// reply's thread. Short texts go on with every event; a long one (past 64 Ki
// characters) at most once a frame, and its newest form always before the
// outcome. At most 1 MiB of read bytes waits for the decoder; past that the
// reply is not read on (and its own bounded buffer holds the server back).
// Ending the call (the reply finishing, failing or being destroyed, or the
// task being destroyed) stops the decoder and waits for it, which takes at
// most the decoding of one piece of 64 KiB.
//
// Resumes inside the reply's signals, so the owner must not delete the
// reply outright while this runs (deleteLater is fine). After "done" the
// rest of the body is left unread; closing the reply is the owner's
// business. The text so far belongs to this one call.
QCoro::Task<Response> readEvents(QNetworkReply *reply, TextHandler onText,
                                 qint64 maximumBytes = maximumStreamBytes);

// Gathers the whole body of `reply`. A failed transfer throws its `URLError`;
// an HTTP status that Qt counts as an error does not fail here, since its
// body is the answer to read. A body that declares or reaches more than
// `maximumBytes` is not read on: the reply is aborted at once and the answer
// is nothing.
QCoro::Task<std::optional<QByteArray>> collect(QNetworkReply *reply, qint64 maximumBytes = maximumBodyBytes);

} // namespace tarnbolt::AgentAPI
