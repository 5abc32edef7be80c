#pragma once

#include <QList>
#include <QString>
#include <QtGlobal>

#include <optional>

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

    // One line for people: the first of
    //   "<first app> is working the processor hard." (CPU above 70 and an app listed),
    //   "Memory is nearly full — quitting an app will help." (memory above 85),
    //   "Busy, but not overloaded." (CPU above 40),
    //   "Your Mac has plenty of headroom."
    QString verdict() const;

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

} // namespace tarnbolt
