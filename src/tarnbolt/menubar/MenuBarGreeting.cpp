/*
 * Turns a moment and a full name into a title and a quip. make() without arguments supplies the
 * clock's time and the user's name to the other make(), which works out the local hour and weekday
 * and draws one of the candidates(). Title and quips both go through band(), so they agree on the
 * time of day.
 */
#include "tarnbolt/menubar/MenuBarGreeting.h"

#include "tarnbolt/backend/AgentTransport.h"

#include "util/time/Clock.h"

#include <QRandomGenerator>

namespace tarnbolt::MenuBarGreeting {

namespace {

enum class Band { morning, afternoon, evening, late };

// Both ends of each range are included. Whatever is left is late: 22 to 4, and also the -1 that an
// invalid time gives as its hour.
Band band(int hour)
{
    if (hour >= 5 && hour <= 11)
        return Band::morning;
    if (hour >= 12 && hour <= 16)
        return Band::afternoon;
    if (hour >= 17 && hour <= 21)
        return Band::evening;
    return Band::late;
}

// The lists are static, so the returned reference stays valid.
const QStringList &bandQuips(Band b)
{
    static const QStringList morning = {
        QStringLiteral("Coffee first. Then we conquer the inbox."),
        QStringLiteral("Fresh day, zero regrets. So far."),
        QStringLiteral("Let’s make today suspiciously productive."),
        QStringLiteral("I’m caffeinated by default. You go ahead."),
    };
    static const QStringList afternoon = {
        QStringLiteral("Post-lunch slump? I’ll do the clicking."),
        QStringLiteral("Halfway there. Want me to carry the rest?"),
        QStringLiteral("Peak hours. Point me at something."),
        QStringLiteral("Your to-do list called. I let it go to voicemail."),
    };
    static const QStringList evening = {
        QStringLiteral("Wrapping up? I can tidy while you log off."),
        QStringLiteral("The day’s nearly done. Your Downloads folder isn’t."),
        QStringLiteral("Fewer tabs, more calm. Say the word."),
        QStringLiteral("You did enough today. Let me do the rest."),
    };
    static const QStringList late = {
        QStringLiteral("It’s late. I won’t tell anyone."),
        QStringLiteral("Night shift, huh? I’ve got your back."),
        QStringLiteral("Bold of you to still be working. Respect."),
        QStringLiteral("One more thing, then bed. Deal?"),
    };
    switch (b) {
    case Band::morning:
        return morning;
    case Band::afternoon:
        return afternoon;
    case Band::evening:
        return evening;
    case Band::late:
        break;
    }
    return late;
}

// Tuesday to Thursday add nothing, which leaves the band's quips alone.
QStringList weekdayQuips(int weekday)
{
    switch (weekday) {
    case 6:
    case 7:
        return {QStringLiteral("It’s the weekend. Make it quick, then go outside."),
                QStringLiteral("Weekend rules: I work, you don’t.")};
    case 1:
        return {QStringLiteral("Mondays happen. Let’s get this one over with.")};
    case 5:
        return {QStringLiteral("It’s Friday. Leave nothing for Monday-you."),
                QStringLiteral("Friday energy: maximum output, minimum effort.")};
    default:
        return {};
    }
}

} // namespace

// Empty parts are skipped, so "  Ana Maria" still gives ", Ana", and a name of only spaces gives
// no suffix.
QString title(int hour, const QString &fullName)
{
    const QStringList words = fullName.split(u' ', Qt::SkipEmptyParts);
    const QString suffix = words.isEmpty() ? QString() : QStringLiteral(", ") + words.first();
    switch (band(hour)) {
    case Band::morning:
        return QStringLiteral("Good morning") + suffix;
    case Band::afternoon:
        return QStringLiteral("Good afternoon") + suffix;
    case Band::evening:
        return QStringLiteral("Good evening") + suffix;
    case Band::late:
        break;
    }
    return QStringLiteral("Still up") + suffix + u'?';
}

// Friday at 9 has six candidates, four for the morning and two for the day; Tuesday at 9 has four.
QStringList candidates(int hour, int weekday)
{
    return bandQuips(band(hour)) + weekdayQuips(weekday);
}

Greeting make(const QDateTime &now, const QString &fullName, const Pick &pick)
{
    // Hour and weekday must come from the same local time: Friday 23:00 UTC is Saturday 01:00 at
    // UTC+2, so late and weekend.
    const QDateTime local = now.toLocalTime();
    const int hour = local.time().hour();
    const QStringList quips = candidates(hour, local.date().dayOfWeek());
    Greeting greeting{title(hour, fullName), QString()};
    if (quips.isEmpty())
        return greeting;
    const int index = pick ? pick(int(quips.size())) : int(QRandomGenerator::system()->bounded(quips.size()));
    // An index out of range from `pick` gives an empty quip here, where at() would not allow it.
    greeting.quip = quips.value(index);
    return greeting;
}

Greeting make()
{
    return make(platform::Clock::shared().now(), AgentAPI::fullUserName());
}

} // namespace tarnbolt::MenuBarGreeting
