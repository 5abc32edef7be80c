#include "tarnbolt/backend/URLError.h"

namespace tarnbolt {

URLError::URLError(Code code)
    : URLError(code, textFor(code))
{
}

QString URLError::textFor(Code code)
{
    switch (code) {
    case Code::notConnectedToInternet:
        return QStringLiteral("The Internet connection appears to be offline.");
    case Code::dataNotAllowed:
        return QStringLiteral("The network connection is not allowed.");
    case Code::networkConnectionLost:
        return QStringLiteral("The network connection was lost.");
    case Code::timedOut:
        return QStringLiteral("The request timed out.");
    case Code::cannotConnectToHost:
        return QStringLiteral("Could not connect to the server.");
    case Code::cannotFindHost:
        return QStringLiteral("A server with the specified hostname could not be found.");
    case Code::secureConnectionFailed:
        return QStringLiteral("A secure connection to the server could not be made.");
    case Code::cancelled:
        return QStringLiteral("The request was cancelled.");
    case Code::unknown:
        break;
    }
    return QStringLiteral("The request could not be completed.");
}

URLError::URLError(Code code, QString description)
    : DescribedError(std::move(description))
    , m_code(code)
{
}

URLError::Code URLError::codeFor(QNetworkReply::NetworkError error)
{
    switch (error) {
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
        return Code::notConnectedToInternet;
    case QNetworkReply::BackgroundRequestNotAllowedError:
        return Code::dataNotAllowed;
    case QNetworkReply::RemoteHostClosedError:
    // Qt wanted to send a body again after the connection closed before any
    // answer, and the body could be sent only once.
    case QNetworkReply::ContentReSendError:
        return Code::networkConnectionLost;
    case QNetworkReply::TimeoutError:
        return Code::timedOut;
    case QNetworkReply::ConnectionRefusedError:
        return Code::cannotConnectToHost;
    case QNetworkReply::HostNotFoundError:
        return Code::cannotFindHost;
    case QNetworkReply::SslHandshakeFailedError:
        return Code::secureConnectionFailed;
    case QNetworkReply::OperationCanceledError:
        return Code::cancelled;
    default:
        break;
    }
    return Code::unknown;
}

namespace {

// Qt turns an HTTP status of 400 or more into one of these codes although the
// answer arrived whole: the content and server errors, and for 400 and 418 an
// invalid operation, for 407 proxy authentication.
bool reportsHttpStatus(QNetworkReply::NetworkError error)
{
    const int code = static_cast<int>(error);
    if (error == QNetworkReply::ContentReSendError)
        return false;
    return (code >= 201 && code <= 299) || (code >= 401 && code <= 499)
        || error == QNetworkReply::ProtocolInvalidOperationError
        || error == QNetworkReply::ProxyAuthenticationRequiredError;
}

} // namespace

std::optional<URLError> URLError::of(const QNetworkReply &reply)
{
    const QNetworkReply::NetworkError error = reply.error();
    if (error == QNetworkReply::NoError)
        return std::nullopt;
    const QVariant status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (status.isValid() && status.toInt() >= 400 && reportsHttpStatus(error))
        return std::nullopt;
    // The program's own text: Qt's describes its internals.
    return URLError(codeFor(error));
}

} // namespace tarnbolt
