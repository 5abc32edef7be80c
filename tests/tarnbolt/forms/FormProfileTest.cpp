#include "tarnbolt/forms/FormProfile.h"

#include <gtest/gtest.h>

namespace tarnbolt {
namespace {

struct MatchCase {
    const char *actual;
    const char *wanted;
    bool matches;
};

TEST(FormProfileTest, ValuesMatchTable)
{
    const MatchCase cases[] = {
        // case and spacing
        {"John  Smith ", "john smith", true},
        {"JOHN\tSMITH", "john smith", true},
        // one holds the other
        {"12 Main St", "Main St", true},
        {"Main", "12 Main St", true},
        {"Paris", "London", false},
        // the digit rule: same digits, same letters, more than three digits
        {"+1 (555) 123-4567", "15551234567", true},
        {"2024-01-05", "01/05/2024", false},
        {"Flat 4, 12 Main St", "12 Main St, Flat 4", false},
        {"SW1A 2AA", "sw1a2aa", false}, // two digits only: the digit rule does not apply
        {"AB 12-34", "CD 1234", false},
        {"1-2-3", "123", false},
        // the empty read-back matches no plain value, not even an empty one
        {"", "anything", false},
        {"", "", false},
        {"   ", "", false},
        // on/off words
        {"unchecked", "no", true},
        {"1", "checked", true},
        {"Yes", "1", true},
        {"off", "checked", false},
        {"2", "yes", false},
        {"0", "false", true},
        // a read-back that is no boolean is compared as text
        {"true story", "true", true},
        // the rule is not symmetric: the read-back's digits are counted
        {"12", "1-2", false},
    };
    for (const MatchCase &c : cases) {
        EXPECT_EQ(FormProfile::valuesMatch(QString::fromUtf8(c.actual), QString::fromUtf8(c.wanted)), c.matches)
            << c.actual << " / " << c.wanted;
    }
}

TEST(FormProfileTest, DigitsAndLettersAreUnicodeAware)
{
    // Arabic-Indic digits count as digits, accented letters as letters.
    EXPECT_TRUE(FormProfile::valuesMatch(QStringLiteral("١٢٣٤-٥"), QStringLiteral("١٢٣٤٥")));
    EXPECT_FALSE(FormProfile::valuesMatch(QStringLiteral("Zürich 8000"), QStringLiteral("Zurich 8000-")));
    EXPECT_TRUE(FormProfile::valuesMatch(QStringLiteral("Zürich, 8000"), QStringLiteral("zürich 8000")));
}

} // namespace
} // namespace tarnbolt
