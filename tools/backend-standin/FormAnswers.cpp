/*
 * Answers form-fill requests with made-up values, reading the fields out of the "screenContext"
 * text in the request body. formAnswersReply() goes through the block under the FORM FIELDS
 * heading, lets readLine() take each line apart and picks a value by kind, options or label.
 * formAnswersByLabel() scans the whole text instead and hands out the values its caller chose.
 * Both return a fillForm action as a string in the "content" member of a JSON reply, and neither
 * keeps anything between requests.
 */
#include "tools/backend-standin/FormAnswers.h"

#include "util/json/Json.h"

#include <QRegularExpression>
#include <QSet>
#include <QStringList>

namespace tarnbolt::standin {

namespace {

struct Line {
    int id = 0;
    QString kind;
    QString label;
    QStringList options;
};

// Takes a field line apart: "#3 [select] Country (required) options: Choose | Portugal" gives 3,
// "select", "Country" and two options. A line of another shape, or one that already shows a
// current value, gives nothing.
std::optional<Line> readLine(const QString &text)
{
    static const QRegularExpression shape(QStringLiteral("^#(\\d+) \\[([^\\]]*)\\] (.*)$"));
    const QRegularExpressionMatch match = shape.match(text);
    if (!match.hasMatch() || text.contains(QLatin1String(" (current: ")))
        return std::nullopt;
    Line line;
    line.id = match.captured(1).toInt();
    line.kind = match.captured(2);
    QString rest = match.captured(3);
    // The options are cut off before the notes are looked for; otherwise a " (" inside an option
    // would be taken for the start of a note and the label would keep part of the options.
    const qsizetype options = rest.indexOf(QLatin1String(" options: "));
    if (options >= 0) {
        // 10 is the length of " options: ", with both of its spaces.
        line.options = rest.mid(options + 10).split(QStringLiteral(" | "), Qt::SkipEmptyParts);
        rest = rest.left(options);
    }
    const qsizetype note = rest.indexOf(QLatin1String(" ("));
    line.label = (note >= 0 ? rest.left(note) : rest).trimmed();
    return line;
}

// Looks for words anywhere in the label, without case, and the first hit wins. The order matters:
// "First name" and "Last name" have to be caught before the plain "name" test.
QString textFor(const QString &label)
{
    const QString l = label.toLower();
    if (l.contains(QLatin1String("first")))
        return QStringLiteral("Jane");
    if (l.contains(QLatin1String("last")) || l.contains(QLatin1String("surname")))
        return QStringLiteral("Doe");
    if (l.contains(QLatin1String("name")))
        return QStringLiteral("Jane Doe");
    if (l.contains(QLatin1String("city")) || l.contains(QLatin1String("town")))
        return QStringLiteral("Lisbon");
    if (l.contains(QLatin1String("country")))
        return QStringLiteral("Portugal");
    if (l.contains(QLatin1String("email")))
        return QStringLiteral("jane.doe@example.com");
    if (l.contains(QLatin1String("phone")))
        return QStringLiteral("+351 912 345 678");
    return QStringLiteral("Sample answer");
}

} // namespace

Reply formAnswersReply(const RecordedRequest &request)
{
    // Without a readable body the context is empty, and the reply is a fillForm with no fields.
    const std::optional<Json> body = request.json();
    const QString context = body ? json::string(*body, "screenContext").value_or(QString()) : QString();
    Json fields = Json::array();
    QSet<QString> questionsAnswered;
    // Lines before the heading are skipped and the first empty line after it ends the block, so
    // similar lines elsewhere in the context are not answered.
    bool inFields = false;
    for (const QString &text : context.split(u'\n')) {
        if (text.startsWith(QLatin1String("FORM FIELDS ("))) {
            inFields = true;
            continue;
        }
        if (!inFields)
            continue;
        if (text.isEmpty())
            break;
        const std::optional<Line> line = readLine(text);
        if (!line || line->kind == QLatin1String("password"))
            continue;
        QString value;
        bool drafted = false;
        if (line->kind == QLatin1String("checkbox")) {
            value = QStringLiteral("true");
        } else if (line->kind == QLatin1String("radio")) {
            // A radio label reads "question › option", and the part before the sign names the
            // question. Only the first line of each question is answered: of "Size › S" and "Size
            // › M", S gets "true" and M is left out.
            const QString question = line->label.section(QStringLiteral(" \u203a "), 0, 0);
            if (questionsAnswered.contains(question))
                continue;
            questionsAnswered.insert(question);
            value = QStringLiteral("true");
        } else if (!line->options.isEmpty()) {
            // Tested before the text-like kinds, so a field with options gets one of them. The
            // first is passed over when there is another, as it may be a mere prompt: "Choose |
            // Lisbon | Porto" gives "Lisbon".
            value = line->options.size() > 1 ? line->options[1] : line->options[0];
        } else if (line->kind == QLatin1String("date")) {
            value = QStringLiteral("2027-01-15");
        } else if (line->kind == QLatin1String("month")) {
            value = QStringLiteral("2027-01");
        } else if (line->kind == QLatin1String("time")) {
            value = QStringLiteral("09:30");
        } else if (line->kind == QLatin1String("number")) {
            value = QStringLiteral("5");
        } else if (line->kind == QLatin1String("email")) {
            value = QStringLiteral("jane.doe@example.com");
        } else if (line->kind == QLatin1String("tel")) {
            value = QStringLiteral("+351 912 345 678");
        } else if (line->kind == QLatin1String("url")) {
            value = QStringLiteral("https://example.com/jane");
        } else if (line->kind == QLatin1String("textarea")) {
            value = QStringLiteral("I enjoy building careful, well-tested software, and this role fits what I have done "
                                   "for the last five years. My recent work is at [portfolio link].");
            drafted = true;
        } else {
            value = textFor(line->label);
        }
        Json field{{"id", line->id}, {"value", value.toStdString()}};
        if (drafted)
            field["drafted"] = true;
        fields.push_back(std::move(field));
    }
    const Json answer{{"action", "fillForm"}, {"fields", std::move(fields)}};
    // The action is serialised first and then stored as a string, so whoever reads the reply has
    // to parse JSON twice.
    return Reply::json(Json{{"content", json::dump(answer).toStdString()}});
}

// Unlike formAnswersReply(), this looks at each line of the context, inside the form block or not,
// and also answers password fields and fields that already show a value. Several lines with the
// same label all get the value.
Reply formAnswersByLabel(const RecordedRequest &request, const QMap<QString, QString> &values,
                         const std::optional<QString> &everyOther, int numbers)
{
    // The label is matched as short as possible, which leaves the two optional tails to the groups
    // after it: "#4 [text] City (current: Porto)" gives "City".
    static const QRegularExpression shape(QStringLiteral("^#(\\d+) \\[[^\\]]*\\] (.*?)( \\(current: .*)?( options: .*)?$"));
    const std::optional<Json> body = request.json();
    const QString context = body ? json::string(*body, "screenContext").value_or(QString()) : QString();
    Json fields = Json::array();
    QSet<int> answered;
    for (const QString &line : context.split(u'\n')) {
        const QRegularExpressionMatch match = shape.match(line);
        if (!match.hasMatch() || !values.contains(match.captured(2)))
            continue;
        fields.push_back(Json{{"id", match.captured(1).toInt()}, {"value", values.value(match.captured(2)).toStdString()}});
        answered.insert(match.captured(1).toInt());
    }
    // Does nothing unless `everyOther` is set. With `numbers` 3 and field 1 already answered, it
    // adds fields 0 and 2.
    for (int id = 0; everyOther && id < numbers; ++id) {
        if (!answered.contains(id))
            fields.push_back(Json{{"id", id}, {"value", everyOther->toStdString()}});
    }
    return Reply::json(Json{{"content", json::dump(Json{{"action", "fillForm"}, {"fields", fields}}).toStdString()}});
}

} // namespace tarnbolt::standin
