#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>

namespace tarnbolt {

// The popover header's two lines.
struct Greeting {
    QString title;
    QString quip;
    bool operator==(const Greeting &) const = default;
};

// The greeting by time of day and weekday.
namespace MenuBarGreeting {

// "Good morning, Ana" (05–11), "Good afternoon" (12–16), "Good evening"
// (17–21), otherwise "Still up, Ana?"; the name is the first word of
// `fullName` (split at spaces), left out with its comma when there is none.
QString title(int hour, const QString &fullName);
// The quips the remark is drawn from: the hour band's, then the weekday's
// (weekend, Monday or Friday). `weekday` counts from Monday = 1 to Sunday = 7.
QStringList candidates(int hour, int weekday);

// Picks an index below its argument (uniformly at random by default).
using Pick = std::function<int(int count)>;
Greeting make(const QDateTime &now, const QString &fullName, const Pick &pick = {});
// For the current moment and the user's own name.
Greeting make();

} // namespace MenuBarGreeting
} // namespace tarnbolt
