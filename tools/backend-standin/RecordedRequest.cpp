/*
 * Works out facts about a recorded request on demand, from its headers and body; nothing is
 * cached, so each call of json() or agentKind() parses the body again.
 */
#include "tools/backend-standin/RecordedRequest.h"

#include "server/http/Http.h"

namespace tarnbolt::standin {

QByteArray RecordedRequest::header(const QByteArray &name) const
{
    return http::findHeader(headers, name).value_or(QByteArray());
}

bool RecordedRequest::hasHeader(const QByteArray &name) const
{
    return http::findHeader(headers, name).has_value();
}

QString RecordedRequest::bearerToken() const
{
    static const QByteArray prefix = "Bearer ";
    const QByteArray value = header("Authorization");
    // The prefix is compared with case, so "bearer abc" yields no token.
    if (!value.startsWith(prefix))
        return {};
    return QString::fromUtf8(value.mid(prefix.size()));
}

std::optional<Json> RecordedRequest::json() const
{
    return tarnbolt::json::parse(body);
}

QString RecordedRequest::agentKind() const
{
    const std::optional<Json> document = json();
    if (!document || !document->is_object())
        return {};
    // The order decides for a body with several of these members: "instruction" together with
    // "reply" counts as "start".
    if (document->contains("instruction"))
        return QStringLiteral("start");
    if (document->contains("toolResults"))
        return QStringLiteral("send");
    if (document->contains("reply"))
        return QStringLiteral("reply");
    return {};
}

} // namespace tarnbolt::standin
