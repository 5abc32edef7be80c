#pragma once

// The program's shared services replaced for a test whose requests go to the
// stand-in backend. Header only: include it from tests that link
// tarnbolt_core and tarnbolt_backend_standin.

#include "tarnbolt/backend/ErrorReports.h"

#include "util/Shared.h"
#include "platform/settings/SettingsStore.h"
#include "util/time/Clock.h"
#include "tools/backend-standin/StandinServer.h"

#include <gtest/gtest.h>

#include <QList>

#include <memory>
#include <string>

namespace tarnbolt::test {

// An agent answer whose text streams without end, about 4 KB of lines an event.
inline standin::Reply endlessTextReply()
{
    std::string lines;
    while (lines.size() < 4000)
        lines += "Here is one more line of a very long answer.\n";
    return standin::Reply::events({standin::Event{QStringLiteral("text"), Json{{"delta", lines}}}}).endlessly();
}

// Memory settings, a fake clock, an error reporter of the test's own, and a
// stand-in server listening in the background that TARNBOLT_BASE_URL points
// at while this lives. Make the model under test after it.
class StandinServices {
public:
    StandinServices()
    {
        EXPECT_TRUE(server.listenInBackground());
        qputenv("TARNBOLT_BASE_URL", server.baseUrl().toUtf8());
    }
    ~StandinServices() { qunsetenv("TARNBOLT_BASE_URL"); }
    StandinServices(const StandinServices &) = delete;
    StandinServices &operator=(const StandinServices &) = delete;

    platform::FakeClock &fakeClock() { return static_cast<platform::FakeClock &>(*clock); }

    // The bodies of the agent calls the server received, in order.
    QList<Json> agentBodies() const
    {
        QList<Json> bodies;
        for (const standin::RecordedRequest &request : server.requests()) {
            if (request.path == QLatin1String("/v1/agent"))
                bodies.append(request.json().value_or(Json()));
        }
        return bodies;
    }

    platform::SharedOverride<platform::SettingsStore> settings{std::make_unique<platform::MemorySettingsStore>()};
    platform::SharedOverride<platform::Clock> clock{std::make_unique<platform::FakeClock>()};
    // Made after the settings above, whose opt-out it watches.
    platform::SharedOverride<ErrorReporter> reporter{std::make_unique<ErrorReporter>()};
    standin::StandinServer server;
};

} // namespace tarnbolt::test
