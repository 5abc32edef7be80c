// The routine scheduler with 1,000 routines:
//   (a) the next-due computation over the whole list (goal: under 1 ms);
//   (b) the check that finds the routine due first;
//   (c) a simulated day on a test clock: how often the scheduler wakes
//       (counter `wakes`), which must follow the due times, not a poll.
// Run: build/bench/routine_scheduler_bench

#include "tarnbolt/routines/run/RoutineScheduler.h"

#include "platform/notifications/Notifications.h"
#include "platform/settings/SettingsStore.h"
#include "util/Shared.h"
#include "util/time/Clock.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace {

using namespace tarnbolt;
using namespace std::chrono_literals;

const QDateTime kStart(QDate(2026, 3, 10), QTime(0, 0), QTimeZone::utc());

QList<Routine> manyRoutines(int count)
{
    QList<Routine> routines;
    const QList<RoutineSchedule::Kind> kinds = RoutineSchedule::allKinds();
    for (int i = 0; i < count; ++i) {
        Routine routine;
        routine.name = QStringLiteral("R%1").arg(i);
        routine.prompt = routine.name;
        routine.schedule.kind = kinds[i % kinds.size()];
        routine.schedule.weekdays = {1 + i % 7};
        routine.schedule.dayOfMonth = 1 + i % 31;
        routine.schedule.hour = (i * 7) % 24;
        routine.schedule.minute = (i * 13) % 60;
        routine.createdAt = kStart.addDays(-1);
        routine.lastRunAt = kStart;
        routines.append(routine);
    }
    return routines;
}

void BM_NextDue(benchmark::State &state)
{
    const QList<Routine> routines = manyRoutines(static_cast<int>(state.range(0)));
    const QTimeZone zone("Europe/Berlin");
    for (auto _ : state)
        benchmark::DoNotOptimize(RoutineScheduler::nextDue(routines, kStart, zone));
}
BENCHMARK(BM_NextDue)->Arg(1000)->Unit(benchmark::kMicrosecond);

void BM_FirstDue(benchmark::State &state)
{
    const QList<Routine> routines = manyRoutines(static_cast<int>(state.range(0)));
    const QTimeZone zone("Europe/Berlin");
    for (auto _ : state)
        benchmark::DoNotOptimize(RoutineScheduler::firstDue(routines, kStart.addSecs(6 * 3600), zone));
}
BENCHMARK(BM_FirstDue)->Arg(1000)->Unit(benchmark::kMicrosecond);

class CountingHost final : public RoutineHost {
public:
    bool isAlive() const override { return true; }
    bool isBusy() const override { return false; }
    QCoro::Task<AgentAPI::Response> withToken(TokenBody) override { co_return AgentAPI::Response(); }
    CommandExecutor &commandExecutor() override { std::abort(); }
};

// One simulated day with 1,000 routines, all due once a day at one of 24 hours.
void BM_IdleDay(benchmark::State &state)
{
    for (auto _ : state) {
        platform::SharedOverride<platform::SettingsStore> settings{std::make_unique<platform::MemorySettingsStore>()};
        platform::SharedOverride<platform::Clock> clock{std::make_unique<platform::FakeClock>(kStart)};
        platform::SharedOverride<platform::Notifications> notes{std::make_unique<platform::FakeNotifications>()};
        auto &fake = static_cast<platform::FakeClock &>(*clock);
        RoutineStore store;
        for (Routine routine : manyRoutines(1000)) {
            routine.schedule.kind = RoutineSchedule::Kind::daily;
            store.upsert(routine);
        }
        RoutineScheduler scheduler(store);
        scheduler.setTimeZone(QTimeZone::utc());
        int runs = 0;
        scheduler.setRunner([&runs](Routine, std::shared_ptr<RoutineHost>) -> QCoro::Task<RoutineRun> {
            ++runs;
            co_return RoutineRun();
        });
        scheduler.start(std::make_shared<CountingHost>());
        const std::size_t before = fake.requestedSleeps().size();
        for (int minute = 0; minute < 24 * 60; ++minute) {
            fake.advance(1min);
            QCoreApplication::processEvents();
        }
        state.counters["wakes"] = static_cast<double>(fake.requestedSleeps().size() - before);
        state.counters["runs"] = runs;
    }
}
BENCHMARK(BM_IdleDay)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
