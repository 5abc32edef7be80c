#pragma once

#include <QString>
#include <QStringList>

namespace tarnbolt {

// One category of the clutter scan.
struct CleanupCategory {
    QString id;
    QString name;
    QString icon;
    QString iconColor;
    QStringList paths;
    QStringList cleanCommands;
    bool dangerous = false;
    qint64 sizeBytes = 0;
    bool selected = false;
    bool scanning = false;
};

} // namespace tarnbolt
