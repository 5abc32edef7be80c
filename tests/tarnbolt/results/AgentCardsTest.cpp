// The agent card parser: JSON in, a checked card or none out.

#include "tarnbolt/results/AgentCards.h"

#include "tarnbolt/designkit/DesignSystem.h"

#include <gtest/gtest.h>

using namespace tarnbolt;

namespace {

// Feeds JSON text through the decoder and the card parser and checks what comes out: a card with
// its kind and kept items, or none. Most tests walk a table of cases, so a new rule usually needs
// just a new row. A card that parses is then checked for its cleaned fields, equality and height.
// The last two tests need no card: they pin the texts made from a value and its unit, and the
// order of the segment colours.
std::optional<AgentCard> parseText(const char *json)
{
    // The view takes its length from the terminating null and borrows the bytes, so the caller's
    // text must stay alive until decoding returns.
    return AgentCard::parse(JSONValue::decode(QByteArrayView(json)));
}

// Decodes before repeating, so `times` counts whole units even when one unit is several UTF-8
// bytes.
QString repeated(const char *unit, int times)
{
    return QString::fromUtf8(unit).repeated(times);
}

// Builds the inside of an items array without its brackets, so callers can put other entries in
// front. Values start at 1, which keeps these cards clear of the rule that refuses all-zero bars.
// A count of 2 gives item 0 with value 1 and item 1 with value 2.
QByteArray items(int count, const char *extra = "")
{
    QByteArray list;
    for (int i = 0; i < count; ++i)
        list += (i ? "," : "") + QByteArray(R"({"label":"item )") + QByteArray::number(i) + R"(","value":)"
            + QByteArray::number(i + 1) + extra + "}";
    return list;
}

TEST(AgentCardParse, CardsOrNone)
{
    struct Case {
        const char *name;
        QByteArray json;
        std::optional<AgentCard::Kind> kind; // none: no card
        // Left at 0 in rows without a card, where the loop stops before reading it.
        int itemCount = 0;
    };
    const QByteArray tenBars = R"({"type":"bar_list","items":[)" + items(10) + "]}";
    // The blank-label row has ten entries, three without a usable label. Skipping first leaves
    // seven; capping at eight first would leave only five. In the zero-test row the only non-zero
    // value belongs to the seventh item, which the stacked bar's cap drops, so the kept items are
    // all zero and no card is expected.
    const Case cases[] = {
        {"bar list of zeros", R"({"type":"bar_list","items":[{"label":"a","value":0},{"label":"b","value":0}]})", {}},
        {"checklist of zeros", R"({"type":"checklist","items":[{"label":"a","value":0},{"label":"b","value":0}]})",
         AgentCard::Kind::checklist, 2},
        {"ten bars keep eight", tenBars, AgentCard::Kind::barList, 8},
        {"blank labels skipped before the cap",
         R"({"type":"bar_list","items":[{"label":" ","value":1},{"label":"a","value":1},{"label":"","value":1},)"
         R"({"label":"b","value":1},{"value":1},{"label":"c","value":1},{"label":"d","value":1},{"label":"e","value":1},)"
         R"({"label":"f","value":1},{"label":"g","value":1}]})",
         AgentCard::Kind::barList, 7},
        {"zero test on kept items only",
         R"({"type":"stacked_bar","items":[{"label":"a"},{"label":"b"},{"label":"c"},{"label":"d"},{"label":"e"},)"
         R"({"label":"f"},{"label":"g","value":5}]})",
         {}},
        {"type in capitals", R"({"type":"Bar_List","items":[{"label":"a","value":1}]})", {}},
        {"case name as type", R"({"type":"stackedBar","items":[{"label":"a","value":1}]})", {}},
        {"kind instead of type", R"({"kind":"bar_list","items":[{"label":"a","value":1}]})", {}},
        {"no items", R"({"type":"checklist"})", {}},
        {"items an object", R"({"type":"checklist","items":{"label":"a"}})", {}},
        {"not an object", R"(["type","checklist"])", {}},
        {"wrong item types skipped", R"({"type":"checklist","items":[1,"x",null,[],{"label":"ok"}]})",
         AgentCard::Kind::checklist, 1},
        {"name instead of label", R"({"type":"checklist","items":[{"name":"a"}]})", {}},
        {"stacked bar", R"({"type":"stacked_bar","items":[{"label":"used","value":60},{"label":"free","value":40}]})",
         AgentCard::Kind::stackedBar, 2},
        {"checklist capped at six", R"({"type":"checklist","items":[)" + items(9) + "]}", AgentCard::Kind::checklist, 6},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<AgentCard> card = parseText(c.json.constData());
        // Fatal, because the lines below read through both optionals. A mismatch here ends the
        // test, and the rows after it are not run.
        ASSERT_EQ(card.has_value(), c.kind.has_value());
        if (!card)
            continue;
        EXPECT_EQ(card->kind, *c.kind);
        EXPECT_EQ(card->items.size(), c.itemCount);
    }
}

TEST(AgentCardParse, FieldsTakeTheirRules)
{
    const QString label50 = repeated("e\xCC\x81", 50); // e and a combining acute: one character, two units
    const QString longPath = QStringLiteral("~/") + repeated("p", 300);
    // The raw string hands JSON the two characters \t, which the decoder turns into a tab. A real
    // tab inside a JSON string would be invalid.
    const QString json = QStringLiteral(R"({"type":"checklist","title":"%1","unit":"%2","items":[)"
                                        R"({"label":"  disk\t ","value":"12","status":"OK"},)"
                                        R"({"label":"%1","value":-5,"status":"warn","detail":"%1","path":"%3"},)"
                                        R"({"label":"x","value":2.5,"status":"fail","detail":true}]})")
                             .arg(label50, repeated("u", 120), longPath);
    const QByteArray bytes = json.toUtf8();
    const std::optional<AgentCard> card = AgentCard::parse(JSONValue::decode(QByteArrayView(bytes)));
    ASSERT_TRUE(card);
    ASSERT_EQ(card->items.size(), 3);
    // Forty characters are eighty UTF-16 units here. A cut at 40 units would leave only twenty
    // letters and fail.
    EXPECT_EQ(card->title, repeated("e\xCC\x81", 40));
    // The limit of forty characters does not apply to the unit, nor to the path checked below.
    EXPECT_EQ(card->unit.size(), 120);

    const AgentCard::Item &first = card->items[0];
    EXPECT_EQ(first.label, QStringLiteral("disk"));
    EXPECT_EQ(first.value, 0) << "a number written as a string is 0";
    EXPECT_EQ(first.status, AgentCard::Status::none) << "status in capitals";

    const AgentCard::Item &second = card->items[1];
    EXPECT_EQ(second.label, repeated("e\xCC\x81", 40));
    EXPECT_EQ(second.detail, repeated("e\xCC\x81", 40));
    EXPECT_EQ(second.value, 0) << "negative values become 0";
    EXPECT_EQ(second.status, AgentCard::Status::warn);
    EXPECT_EQ(second.path, longPath);

    const AgentCard::Item &third = card->items[2];
    EXPECT_EQ(third.value, 2.5);
    EXPECT_EQ(third.status, AgentCard::Status::fail);
    EXPECT_TRUE(third.detail.isEmpty());
}

// Ids differ between two parses of the same text and between items of one card, so equality has to
// leave them out.
TEST(AgentCardParse, SameJsonGivesEqualCardsWithFreshIds)
{
    const char *json = R"({"type":"bar_list","title":"Sizes","items":[{"label":"a","value":3},{"label":"b","value":1}]})";
    const std::optional<AgentCard> one = parseText(json);
    const std::optional<AgentCard> two = parseText(json);
    ASSERT_TRUE(one && two);
    EXPECT_EQ(*one, *two);
    EXPECT_NE(one->items[0].id, two->items[0].id);
    EXPECT_NE(one->items[0].id, one->items[1].id);
}

TEST(AgentCardParse, HostileCardsEndAsNoCardOrACappedOne)
{
    // Deep nesting: the decoder refuses it, so the model never sees a card.
    const QByteArray deep = QByteArray(5000, '[') + QByteArray(5000, ']');
    bool threw = false;
    std::optional<AgentCard> card;
    // Both outcomes are accepted: the decoder may throw, or it may return something the parser
    // turns into no card.
    try {
        card = AgentCard::parse(JSONValue::decode(QByteArrayView(deep)));
    } catch (...) {
        threw = true;
    }
    EXPECT_TRUE(threw || !card);

    // A huge array of junk, then valid items: only the cap is kept.
    QByteArray huge = R"({"type":"bar_list","items":[)";
    // Each round adds two entries that are not objects, 400,000 in all. The object with a label
    // inside the array must not be picked up as an item, and junk must not count towards the cap
    // of eight.
    for (int i = 0; i < 200000; ++i)
        huge += R"("x",[1,{"label":7}],)";
    huge += items(20) + "]}";
    card = parseText(huge.constData());
    ASSERT_TRUE(card);
    EXPECT_EQ(card->items.size(), 8);

    // Wrong types everywhere.
    EXPECT_FALSE(parseText(R"({"type":3,"items":"[]"})"));
    EXPECT_FALSE(parseText(R"({"type":["bar_list"],"items":[{"label":"a","value":1}]})"));
    // An object or a null is not a label, so both items are skipped and nothing is left for a
    // card.
    EXPECT_FALSE(parseText(R"({"type":"checklist","items":[{"label":{"text":"a"}},{"label":null}]})"));
    EXPECT_FALSE(AgentCard::parse(JSONValue()));
    EXPECT_FALSE(AgentCard::parse(std::nullopt));
}

TEST(AgentCardHeight, FollowsTheLayouts)
{
    struct Case {
        const char *type;
        int items, rows, columns;
        double height;
    };
    // The expected stacked bar heights fit 20 plus 18 for each line of items: five items in three
    // columns take two lines, so 56. The two list kinds fit 24 a row less 4: eight bars limited to
    // six rows give 140, and two checklist items give 44.
    const Case cases[] = {
        {"stacked_bar", 5, 6, 3, 56}, {"stacked_bar", 6, 6, 2, 74}, {"stacked_bar", 1, 1, 3, 38},
        {"bar_list", 8, 6, 3, 140},   {"checklist", 2, 6, 3, 44},   {"checklist", 6, 8, 3, 140},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + std::to_string(c.items));
        const QByteArray json = QByteArray(R"({"type":")") + c.type + R"(","items":[)" + items(c.items) + "]}";
        const std::optional<AgentCard> card = parseText(json.constData());
        ASSERT_TRUE(card);
        EXPECT_EQ(card->height(c.rows, c.columns), c.height);
    }
}

TEST(AgentCardFormat, ValueTexts)
{
    struct Case {
        double value;
        const char *unit;
        const char *text;
    };
    // Whole numbers and values from 100 up have no decimals; the others get one. The choice is
    // made before rounding, so 99.97 becomes 100.0 and not 100. A percent sign follows without a
    // space, and an empty unit adds none. 1e19 is beyond a signed 64-bit integer, so the text
    // cannot be made through one.
    const Case cases[] = {
        {1, "", "1"},           {2.5, "GB", "2.5 GB"},   {1234.5, "MB", "1235 MB"}, {100.4, "°C", "100 °C"},
        {45.26, "%", "45.3%"},  {99.97, "GB", "100.0 GB"}, {0, "", "0"},            {0.05, "s", "0.1 s"},
        {1e19, "B", "10000000000000000000 B"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(formatValue(c.value, QString::fromUtf8(c.unit)), QString::fromUtf8(c.text)) << c.value;
}

TEST(AgentCardColors, SixBrandColorsInOrder)
{
    // Fatal, because index 5 is read below.
    ASSERT_EQ(segmentColors().size(), 6);
    EXPECT_EQ(segmentColors()[0], Brand::blue());
    EXPECT_EQ(segmentColors()[1], Brand::violet());
    EXPECT_EQ(segmentColors()[5], Brand::yellow());
}

} // namespace
