#pragma once

// Desktop entries for the fake application catalogue of the gesture tests.

#include "platform/applications/ApplicationCatalogue.h"

namespace tarnbolt::test {

// An installed application with this desktop id and name, started by "true".
inline platform::Application desktopApp(const QString &id, const QString &name)
{
    platform::Application application;
    application.id = id;
    application.name = name;
    application.exec = QStringLiteral("true");
    return application;
}

} // namespace tarnbolt::test
