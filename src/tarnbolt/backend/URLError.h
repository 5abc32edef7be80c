#pragma once

// A failure of the network itself (no connection, lost connection, time-out),
// as opposed to an answer the server gave. The agent protocol tells a few of
// these apart: being offline, and the kinds worth one resend.

#include "tarnbolt/backend/Agent.h"

#include <QNetworkReply>

#include <optional>

namespace tarnbolt {

class URLError final : public DescribedError {
public:
    enum class Code {
        notConnectedToInternet, // the machine has no network
        dataNotAllowed,         // the system does not let this request use the network
        networkConnectionLost,  // the connection broke while in use
        timedOut,
        cannotConnectToHost, // the server refused the connection
        cannotFindHost,      // the host name did not resolve
        secureConnectionFailed,
        cancelled, // the request was aborted on our side
        unknown,   // every other failure of the transfer
    };

    // The program's own text for the failure (`textFor(code)`):
    // the network layer's texts never reach the user.
    explicit URLError(Code code);
    URLError(Code code, QString description);

    // "The network connection was lost.", "The request timed out.", ...
    static QString textFor(Code code);

    Code code() const noexcept { return m_code; }

    // The code of a network failure that Qt reports with `error`.
    static Code codeFor(QNetworkReply::NetworkError error);

    // The failure of a finished (or failing) reply; nothing when the transfer
    // went through. An HTTP status that Qt reports as an error (404, 500, ...)
    // is an answer, not a failure: its body is readable like any other.
    static std::optional<URLError> of(const QNetworkReply &reply);

private:
    Code m_code;
};

} // namespace tarnbolt
