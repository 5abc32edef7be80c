/*
 * Turns probe readings and tool identifiers into the wording, names and colours that a notch card
 * or chip needs. The verdict and status methods test their conditions in order and return at the
 * first match, so the order of the tests is part of the rule. Tool names come from one table
 * indexed by the enum, while a card's tool and loading state follow from which alternative its
 * variant holds. Apart from constant tables, nothing here keeps state between calls.
 */
#include "tarnbolt/notch/NotchTools.h"

#include "tarnbolt/designkit/DesignSystem.h"

#include <cmath>

namespace tarnbolt {

// With CPU at 90, memory at 50 and a top app at 10, the blame rule fails and the result is "Busy,
// but not overloaded."; with memory at 90 the memory line wins instead.
QString MacLoad::verdict() const
{
    // An application is blamed only when its own share is a real part of the
    // load; a busy machine whose load comes from elsewhere falls through.
    if (cpuMeasured && cpuPercent > 70 && !topApps.isEmpty() && topApps.front().cpu >= kBlameShare)
        return topApps.front().name + QStringLiteral(" is working the processor hard.");
    if (memoryMeasured && memoryPercent > 85)
        return QStringLiteral("Memory is nearly full \u2014 quitting an app will help.");
    if (cpuMeasured && cpuPercent > 40)
        return QStringLiteral("Busy, but not overloaded.");
    // Tested after the busy rules, so a partial reading can still report load: with memory unread,
    // CPU at 60 returns above, while CPU at 10 ends here.
    if (!fullyMeasured())
        return kUnmeasuredVerdict;
    return QStringLiteral("Your computer has plenty of headroom.");
}

QString BatteryInfo::status() const
{
    if (charging)
        return QStringLiteral("Charging");
    if (onPower)
        return charge >= 95 ? QStringLiteral("Charged") : QStringLiteral("Plugged in, not charging");
    if (timeLeft)
        return QStringLiteral("On battery \u00b7 ") + *timeLeft + QStringLiteral(" left");
    return QStringLiteral("On battery");
}

QString BatteryInfo::verdict() const
{
    const QString state = condition.value_or(QStringLiteral("Normal"));
    if (state != QLatin1String("Normal")) {
        if (!maximumCapacity)
            return state + QLatin1Char('.');
        return state + QStringLiteral(" \u2014 it holds ") + QString::number(*maximumCapacity)
               + QStringLiteral("% of its original charge.");
    }
    // An unknown capacity counts as healthy; 80 passes, 79 gets the line below.
    if (!maximumCapacity || *maximumCapacity >= 80)
        return QStringLiteral("Your battery is healthy.");
    return QStringLiteral("Healthy, but it holds ") + QString::number(*maximumCapacity)
           + QStringLiteral("% of its original charge.");
}

namespace NotchTools {

namespace {

struct ToolText {
    NotchTool tool;
    const char *raw;
    const char *title;
    const char *symbol;
};

// Rows must stay in the enum's order, because textOf() uses the enum value as the index without a
// range check.
constexpr ToolText kTools[] = {
    {NotchTool::slow, "slow", "Why So Slow?", "gauge.with.dots.needle.67percent"},
    {NotchTool::battery, "battery", "Battery", "battery.75percent"},
    {NotchTool::clean, "clean", "Clean My Computer", "sparkles"},
    {NotchTool::color, "color", "Pick Color", "eyedropper"},
    {NotchTool::joke, "joke", "Dad Joke", "face.smiling"},
};

const ToolText &textOf(NotchTool tool)
{
    return kTools[static_cast<int>(tool)];
}

} // namespace

const QList<NotchTool> &all()
{
    static const QList<NotchTool> tools{NotchTool::slow, NotchTool::battery, NotchTool::clean, NotchTool::color,
                                        NotchTool::joke};
    return tools;
}

QString rawValue(NotchTool tool)
{
    return QString::fromLatin1(textOf(tool).raw);
}

std::optional<NotchTool> fromRawValue(const QString &raw)
{
    for (const ToolText &text : kTools) {
        if (raw == QLatin1String(text.raw))
            return text.tool;
    }
    return std::nullopt;
}

QString chipTitle(NotchTool tool)
{
    return QString::fromUtf8(textOf(tool).title);
}

QString chipSymbol(NotchTool tool)
{
    return QString::fromLatin1(textOf(tool).symbol);
}

} // namespace NotchTools

bool NotchCard::isWorking() const
{
    if (const auto *slow = std::get_if<Slow>(&value))
        return !slow->load;
    if (const auto *battery = std::get_if<Battery>(&value))
        return !battery->info && !battery->error;
    if (const auto *joke = std::get_if<Joke>(&value))
        return joke->stage.kind == JokeStage::Kind::fetching;
    return false;
}

NotchTool NotchCard::tool() const
{
    // These numbers are positions in the variant, which differ from NotchTool's order: Battery is
    // 2 here but 1 in the enum. Reordering the variant would still compile and return wrong tools.
    switch (value.index()) {
    case 0:
        return NotchTool::slow;
    case 1:
        return NotchTool::color;
    case 2:
        return NotchTool::battery;
    default:
        return NotchTool::joke;
    }
}

namespace LoadColours {

QColor forLoad(double percent)
{
    if (percent < 50)
        return Brand::green();
    if (percent < 80)
        return Brand::yellow();
    return Brand::red();
}

QColor forHealth(int percent)
{
    if (percent >= 80)
        return Brand::green();
    if (percent >= 70)
        return Brand::yellow();
    return Brand::red();
}

QColor forCharge(int charge, bool charging)
{
    // Charging overrides the level: 10 is green while charging, red otherwise.
    if (charging || charge > 40)
        return Brand::green();
    if (charge > 20)
        return Brand::yellow();
    return Brand::red();
}

} // namespace LoadColours

namespace NotchCardTexts {

QString share(double percent)
{
    // Rounding NaN or infinity to an integer has no defined result, so those show as "0%"; 12.5
    // gives "13%".
    return QString::number(std::isfinite(percent) ? std::llround(percent) : 0) + QLatin1Char('%');
}

bool conditionWarns(const std::optional<QString> &condition)
{
    return condition && *condition != QLatin1String("Normal");
}

} // namespace NotchCardTexts

} // namespace tarnbolt
