/*
 * Turns the JSON of a final answer's card into a checked AgentCard and supplies the names, height,
 * value text and colours needed to draw it. parse() settles the kind first, because the kind sets
 * how many items are kept, then has readItem() clean each element. The outcome is a card that can
 * be drawn or nothing at all, so callers need no error handling. kindName() and statusName() hold
 * the JSON spellings, and parsing compares against them, so reading and naming cannot drift apart.
 */
#include "tarnbolt/results/AgentCards.h"

#include "tarnbolt/results/AnswerText.h"

#include "tarnbolt/designkit/DesignSystem.h"

#include <cmath>

namespace tarnbolt {

namespace {

constexpr qsizetype kTextLimit = 40;

// The string under `key` of an object; nothing when absent or of another type.
std::optional<QString> stringAt(const JSONValue &object, const QString &key)
{
    const JSONValue *value = object.find(key);
    // find() gives a null pointer for an absent key, and string() a null pointer for another type;
    // both end as "nothing", which lets callers add a default with value_or.
    if (!value || !value->string())
        return std::nullopt;
    return *value->string();
}

std::optional<AgentCard::Item> readItem(const JSONValue &element)
{
    if (!element.object())
        return std::nullopt;
    AgentCard::Item item;
    const QString label = AnswerText::trimBlanks(stringAt(element, QStringLiteral("label")).value_or(QString()));
    // A missing label, one that is not a string and one made of blanks all arrive here as empty,
    // and the item is dropped.
    if (label.isEmpty())
        return std::nullopt;
    item.label = AnswerText::firstCharacters(label, kTextLimit);

    const JSONValue *value = element.find(QStringLiteral("value"));
    const std::optional<double> number = value ? value->number() : std::nullopt;
    // Missing, non-numeric, infinite, NaN and negative values all become 0: -3 gives 0, 2.5 stays
    // 2.5. The later sums and comparisons can rely on finite values.
    item.value = number && std::isfinite(*number) && *number > 0 ? *number : 0;

    const QString status = stringAt(element, QStringLiteral("status")).value_or(QString());
    // `none` is left out because it is the default already; an unknown status word matches nothing
    // and keeps it.
    for (const AgentCard::Status s : {AgentCard::Status::ok, AgentCard::Status::warn, AgentCard::Status::fail})
        if (status == AgentCard::statusName(s))
            item.status = s;

    item.detail = AnswerText::firstCharacters(stringAt(element, QStringLiteral("detail")).value_or(QString()), kTextLimit);
    item.path = stringAt(element, QStringLiteral("path")).value_or(QString());
    item.id = QUuid::createUuid();
    return item;
}

} // namespace

int AgentCard::cap(Kind kind)
{
    // Six is also the number of segmentColors(), so a stacked bar's segments never share a colour
    // by wrapping round. Raising this cap needs more colours.
    return kind == Kind::barList ? 8 : 6;
}

QString AgentCard::kindName(Kind kind)
{
    // There is no default label, so a compiler can warn when a new kind is not handled; checklist
    // leaves through the final return.
    switch (kind) {
    case Kind::stackedBar:
        return QStringLiteral("stacked_bar");
    case Kind::barList:
        return QStringLiteral("bar_list");
    case Kind::checklist:
        break;
    }
    return QStringLiteral("checklist");
}

QString AgentCard::statusName(Status status)
{
    switch (status) {
    case Status::ok:
        return QStringLiteral("ok");
    case Status::warn:
        return QStringLiteral("warn");
    case Status::fail:
        return QStringLiteral("fail");
    case Status::none:
        break;
    }
    return QStringLiteral("none");
}

std::optional<AgentCard> AgentCard::parse(const std::optional<JSONValue> &value)
{
    if (!value || !value->object())
        return std::nullopt;
    const std::optional<QString> type = stringAt(*value, QStringLiteral("type"));
    if (!type)
        return std::nullopt;
    AgentCard card;
    bool known = false;
    for (const Kind kind : {Kind::stackedBar, Kind::barList, Kind::checklist}) {
        // The match is exact, including case: "bar_list" is known, "Bar_List" is not and yields no
        // card.
        if (*type == kindName(kind)) {
            card.kind = kind;
            known = true;
        }
    }
    if (!known)
        return std::nullopt;

    // Only the first `cap` valid items are read: a hostile card with a huge
    // array costs no more than its first valid elements.
    const int cap = AgentCard::cap(card.kind);
    if (const JSONValue *items = value->find(QStringLiteral("items")); items && items->array()) {
        for (const JSONValue &element : *items->array()) {
            // Counts kept items, not elements looked at: a bar list with two bad elements among
            // ten still gets its eight good ones.
            if (card.items.size() >= cap)
                break;
            if (std::optional<Item> item = readItem(element))
                card.items.append(std::move(*item));
        }
    }
    if (card.items.isEmpty())
        return std::nullopt;
    // With every value 0 a bar has no whole or largest value to scale against. Comparing with
    // exactly 0 works because readItem() writes that very value for unusable numbers. A checklist
    // needs no values and is exempt.
    if (card.kind != Kind::checklist
        && std::all_of(card.items.cbegin(), card.items.cend(), [](const Item &item) { return item.value == 0; }))
        return std::nullopt;

    card.title = AnswerText::firstCharacters(stringAt(*value, QStringLiteral("title")).value_or(QString()), kTextLimit);
    card.unit = stringAt(*value, QStringLiteral("unit")).value_or(QString());
    return card;
}

double AgentCard::height(int rows, int columns) const
{
    const qsizetype n = items.size();
    if (kind == Kind::stackedBar) {
        const qsizetype perRow = std::max(1, columns);
        // Division rounded up: 5 items in 2 columns give (5 + 1) / 2 = 3 legend rows, so the
        // height is 18 × 3 + 20 = 74. The minimum of 1 above prevents a division by zero.
        const qsizetype legendRows = (n + perRow - 1) / perRow;
        return 18.0 * static_cast<double>(legendRows) + 20.0;
    }
    // Three rows of a five-item card give 24 × 3 - 4 = 68; asking for ten gives the height of
    // five, 116.
    return 24.0 * static_cast<double>(std::min<qsizetype>(std::max(0, rows), n)) - 4.0;
}

QString formatValue(double value, const QString &unit)
{
    const double rounded = std::round(value); // halves away from zero
    QString number;
    // Non-finite values go first, since casting them to an integer is undefined. From 100 up, and
    // for whole numbers, decimals are dropped: 1234.6 gives "1235" and 3.0 gives "3", while 45.25
    // keeps one decimal. Below 9.2e18 the rounded number fits a long long; beyond that it is
    // printed as a double without an exponent.
    if (!std::isfinite(value))
        number = QString::number(value);
    else if (value >= 100 || value == rounded)
        number = std::fabs(rounded) < 9.2e18 ? QString::number(static_cast<long long>(rounded))
                                             : QString::number(rounded, 'f', 0);
    else
        number = QString::asprintf("%.1f", value);
    if (unit.isEmpty())
        return number;
    // The percent sign joins the number directly, while other units get a space: "45.3%" but "2.5
    // GB".
    if (unit == QStringLiteral("%"))
        return number + unit;
    return number + u' ' + unit;
}

const QList<QColor> &segmentColors()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid.
    static const QList<QColor> colors{Brand::blue(), Brand::violet(), Brand::orange(),
                                      Brand::teal(),  Brand::pink(),   Brand::yellow()};
    return colors;
}

} // namespace tarnbolt
