#pragma once

// Helpers of the hub's desktop tests (app_hub_desktop_test), defined once:
// the program's sources compile as one unity source.

#include "support/QmlViewTesting.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QLatin1String>
#include <QQuickItem>
#include <QString>

#include <chrono>

namespace tarnbolt::test::hub {

// Lets the event loop run for `ms` milliseconds.
inline void settle(int ms = 150)
{
    waitUntil([] { return false; }, std::chrono::milliseconds(ms));
}

// Where a screenshot of that name goes (the folder made first).
inline QString shotPath(const char *name)
{
    QDir().mkpath(QStringLiteral(TARNBOLT_SCREENSHOT_DIR));
    return QStringLiteral(TARNBOLT_SCREENSHOT_DIR "/") + QLatin1String(name);
}

// The visible item of that name under `root`.
inline QQuickItem *findItem(QQuickItem *root, const QString &name)
{
    return test::findItem(root, name, test::Visibility::visibleOnly);
}

} // namespace tarnbolt::test::hub
