/*
 * Converts drawings of letters and their UUIDs to and from the form kept in JSON. Reading is
 * strict: a value that does not fit yields nothing rather than a partly filled template, and
 * GestureStore then drops the whole list of drawings.
 */
#include "gesturekit/GestureTemplate.h"

namespace tarnbolt::gestures {

QString uuidText(const QUuid &id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

std::optional<QUuid> uuidFromText(const QString &text)
{
    // QUuid also parses text in braces, which is 38 characters long; the length test keeps to the
    // bare form that uuidText writes.
    if (text.size() != 36)
        return std::nullopt;
    const QUuid id = QUuid::fromString(text);
    // fromString answers the null UUID for text it cannot parse, so a null result is accepted only
    // when the text spells that UUID out.
    if (id.isNull() && text != QStringLiteral("00000000-0000-0000-0000-000000000000"))
        return std::nullopt;
    return id;
}

Json toJson(const GestureTemplate &gestureTemplate)
{
    Json points = Json::array();
    for (const QPointF &point : gestureTemplate.points)
        points.push_back(Json::array({point.x(), point.y()}));
    Json object = Json::object();
    object["id"] = uuidText(gestureTemplate.id).toStdString();
    object["letter"] = gestureTemplate.letter.toStdString();
    object["points"] = std::move(points);
    return object;
}

std::optional<GestureTemplate> templateFromJson(const Json &value)
{
    if (!value.is_object())
        return std::nullopt;
    const std::optional<QString> idText = json::string(value, "id");
    const std::optional<QString> letter = json::string(value, "letter");
    const auto points = value.find("points");
    // The end test must precede the use of the iterator. An empty array passes and gives a
    // template without points, which Recognizer skips as unusable.
    if (!idText || !letter || points == value.end() || !points->is_array())
        return std::nullopt;
    const std::optional<QUuid> id = uuidFromText(*idText);
    if (!id)
        return std::nullopt;
    GestureTemplate result{*id, *letter, {}};
    result.points.reserve(qsizetype(points->size()));
    for (const Json &point : *points) {
        // A point such as [1, 2, 3] or [1, "2"] refuses the whole drawing, since leaving it out
        // would change the stroke's shape.
        if (!point.is_array() || point.size() != 2 || !point[0].is_number() || !point[1].is_number())
            return std::nullopt;
        result.points.append(QPointF(point[0].get<double>(), point[1].get<double>()));
    }
    return result;
}

} // namespace tarnbolt::gestures
