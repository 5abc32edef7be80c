#include "tools/backend-standin/RecordedRequest.h"

namespace tarnbolt::standin {

QByteArray RecordedRequest::header(const QByteArray &name) const
{
    for (const auto &[key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

bool RecordedRequest::hasHeader(const QByteArray &name) const
{
    for (const auto &entry : headers) {
        if (entry.first.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

QString RecordedRequest::bearerToken() const
{
    static const QByteArray prefix = "Bearer ";
    const QByteArray value = header("Authorization");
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
    if (document->contains("instruction"))
        return QStringLiteral("start");
    if (document->contains("toolResults"))
        return QStringLiteral("send");
    if (document->contains("reply"))
        return QStringLiteral("reply");
    return {};
}

} // namespace tarnbolt::standin
