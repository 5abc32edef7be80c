#pragma once

#include <QColor>
#include <QList>
#include <QString>
#include <QtGlobal>

#include <optional>
#include <variant>

namespace tarnbolt {

// How busy the machine is, as the load probe measured it.
struct MacLoad {
    // One application with the processes charged to it.
    struct App {
        qint32 pid = 0;
        QString name; // its name, or "App" when it has none
        // CPU percent of its process and of those charged to it, each as a
        // share of one processor, so the sum can exceed 100.
        double cpu = 0;
        double memoryMB = 0; // their resident memory, MB of 1024 KB

        qint32 id() const { return pid; }
        bool operator==(const App &) const = default;
    };

    double cpuPercent = 0;    // processor in use, 0 to 100
    double memoryPercent = 0; // memory in use, 0 to 100
    QList<App> topApps;       // at most three, the busiest first
    // Whether each share could be read; one that could not is 0 and tells
    // nothing about the machine.
    bool cpuMeasured = true;
    bool memoryMeasured = true;

    // One line for people: the first of
    //   "<first app> is working the processor hard." (CPU above 70 and the
    //   busiest app using at least kBlameShare of one processor),
    //   "Memory is nearly full — quitting an app will help." (memory above 85),
    //   "Busy, but not overloaded." (CPU above 40),
    //   "Your computer has plenty of headroom." (both shares read),
    //   "Couldn't measure how busy your computer is." (a share could not be read,
    //   so an idle reading proves nothing).
    // A share that could not be read takes part in no rule.
    QString verdict() const;
    bool fullyMeasured() const { return cpuMeasured && memoryMeasured; }
    // The share of one processor (percent) an application must use to be named.
    static constexpr double kBlameShare = 25;
    static inline const QString kUnmeasuredVerdict = QStringLiteral("Couldn't measure how busy your computer is.");

    bool operator==(const MacLoad &) const = default;
};

// The battery's state and health, as the battery probe read them.
struct BatteryInfo {
    int charge = 0; // percent
    bool charging = false;
    bool onPower = false;                  // drawing from the power adapter
    std::optional<QString> timeLeft;       // "3:05", only while discharging
    std::optional<int> maximumCapacity;    // percent of its capacity when new
    std::optional<int> cycles;             // charge cycles
    std::optional<QString> condition;      // "Normal" for a healthy one

    // "Charging", "Charged" (on power from 95 %), "Plugged in, not charging",
    // "On battery · 3:05 left" or "On battery".
    QString status() const;

    // The health verdict; a missing condition counts as "Normal":
    //   not "Normal": "<condition>." or "<condition> — it holds N% of its original charge.";
    //   "Normal": "Your battery is healthy." unless the maximum capacity is
    //   79 or less: "Healthy, but it holds N% of its original charge."
    QString verdict() const;

    bool operator==(const BatteryInfo &) const = default;
};

// The five one-tap tools under the island's prompt bar, in chip order.
enum class NotchTool { slow, battery, clean, color, joke };

namespace NotchTools {
// slow, battery, clean, color, joke.
const QList<NotchTool> &all();
// "slow", "battery", "clean", "color", "joke".
QString rawValue(NotchTool tool);
// Exactly one of the five raw values (case-sensitive); anything else: none.
std::optional<NotchTool> fromRawValue(const QString &raw);
// The chip's title ("Why So Slow?", ...) and its symbol name.
QString chipTitle(NotchTool tool);
QString chipSymbol(NotchTool tool);
} // namespace NotchTools

// How far the joke card has got. The joke's text is never part of it: the
// card does not show the joke, it is only spoken.
struct JokeStage {
    enum class Kind { fetching, telling, landed, failed };
    Kind kind = Kind::fetching;
    QString message; // what went wrong, for `failed` only

    static JokeStage fetching() { return {Kind::fetching, {}}; }
    static JokeStage telling() { return {Kind::telling, {}}; }
    static JokeStage landed() { return {Kind::landed, {}}; }
    static JokeStage failed(const QString &message) { return {Kind::failed, message}; }

    bool operator==(const JokeStage &other) const
    {
        return kind == other.kind && (kind != Kind::failed || message == other.message);
    }
};

// The card the live island shows, and what it holds.
struct NotchCard {
    struct Slow {
        std::optional<MacLoad> load; // none while the measurement runs
        bool operator==(const Slow &) const = default;
    };
    struct Color {
        QString hex; // "#RRGGBB"
        QColor color;
        bool operator==(const Color &) const = default;
    };
    struct Battery {
        std::optional<BatteryInfo> info; // none while reading, or after a failure
        std::optional<QString> error;    // the failure's message
        bool operator==(const Battery &) const = default;
    };
    struct Joke {
        JokeStage stage;
        bool operator==(const Joke &) const = default;
    };

    std::variant<Slow, Color, Battery, Joke> value;

    static NotchCard slow(std::optional<MacLoad> load = std::nullopt) { return {Slow{std::move(load)}}; }
    static NotchCard color(const QString &hex, const QColor &color) { return {Color{hex, color}}; }
    static NotchCard battery(std::optional<BatteryInfo> info = std::nullopt, std::optional<QString> error = std::nullopt)
    {
        return {Battery{std::move(info), std::move(error)}};
    }
    static NotchCard joke(JokeStage stage) { return {Joke{std::move(stage)}}; }

    // True exactly while the card is still loading: a slow card without a
    // load, a battery card with neither a reading nor an error, a joke being
    // fetched.
    bool isWorking() const;
    // Which tool's card this is.
    NotchTool tool() const;

    bool operator==(const NotchCard &) const = default;
};

// The colours of the cards' figures, from the shared palette: a load under
// 50 % green, under 80 % yellow, else red; a battery's health from 80 %
// green, from 70 % yellow, else red.
namespace LoadColours {
QColor forLoad(double percent);
QColor forHealth(int percent);
// The drawn battery's fill: green while charging; otherwise red up to 20 %,
// yellow up to 40 %, green above.
QColor forCharge(int charge, bool charging);
} // namespace LoadColours

namespace NotchCardTexts {
// An application's processor share, rounded half away from zero, with "%".
QString share(double percent);
// Whether the battery's verdict is a warning: a condition other than exactly "Normal".
bool conditionWarns(const std::optional<QString> &condition);
} // namespace NotchCardTexts

} // namespace tarnbolt
