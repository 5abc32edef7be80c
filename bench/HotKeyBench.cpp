// The global hot key: how long from a key event reaching the program to the
// handler being called. Needs an X display (run it inside the test desktop:
// tests/harness/with-desktop.sh build/bench/hotkey_bench).
//
//   BM_HotKey_EventToPressed    a key-press event read from the connection,
//                               matched and signalled (no server round trip),
//                               and its release
//   BM_HotKey_EventToAction     the same, through the manager, to its action
//                               (which runs from the event loop, one hop later)
//   BM_HotKey_XTestPressToAction  a press sent through XTest: the X server's
//                               share (fake input, grab, delivery) included

#include "platform/input/XcbGlobalHotKeys.h"
#include "tarnbolt/command/GlobalHotKeyManager.h"
#include "tarnbolt/command/KeyboardShortcutOption.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>

#include <benchmark/benchmark.h>

#include <xcb/xcb_keysyms.h>
#include <xcb/xtest.h>

#include <cstdlib>
#include <memory>

using namespace tarnbolt;

namespace {

const KeyboardShortcutOption &controlSpace()
{
    return KeyboardShortcutOption::option(QStringLiteral("controlSpace"));
}

xcb_key_press_event_t pressEvent(platform::XcbGlobalHotKeys &keys, const platform::HotKeyCombination &combination)
{
    xcb_key_press_event_t event{};
    event.response_type = XCB_KEY_PRESS;
    event.detail = keys.keycodeFor(combination.keysym);
    event.state = keys.maskFor(combination.modifiers);
    event.time = 1;
    return event;
}

bool haveDisplay(benchmark::State &state)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        state.SkipWithError("no X display: run inside tests/harness/with-desktop.sh");
        return false;
    }
    return true;
}

void BM_HotKey_EventToPressed(benchmark::State &state)
{
    if (!haveDisplay(state))
        return;
    platform::XcbGlobalHotKeys keys;
    if (keys.grab(controlSpace().hotKey()) != platform::GlobalHotKeys::GrabResult::Grabbed) {
        state.SkipWithError("control-Space is held by another program");
        return;
    }
    std::int64_t presses = 0;
    QObject::connect(&keys, &platform::GlobalHotKeys::pressed, [&] { ++presses; });
    xcb_key_press_event_t event = pressEvent(keys, controlSpace().hotKey());
    xcb_key_release_event_t release = event;
    release.response_type = XCB_KEY_RELEASE;
    for (auto _ : state) {
        event.time += 2; // a new press, not an auto-repeat
        keys.handleEvent(reinterpret_cast<const xcb_generic_event_t *>(&event));
        release.time = event.time + 1; // and its release, which only clears the held key
        keys.handleEvent(reinterpret_cast<const xcb_generic_event_t *>(&release));
    }
    if (presses != state.iterations())
        state.SkipWithError("a press was not signalled");
}
BENCHMARK(BM_HotKey_EventToPressed);

void BM_HotKey_EventToAction(benchmark::State &state)
{
    if (!haveDisplay(state))
        return;
    platform::XcbGlobalHotKeys keys;
    std::int64_t actions = 0;
    GlobalHotKeyManager manager([&] { ++actions; }, keys);
    if (!manager.registerOption(controlSpace())) {
        state.SkipWithError("control-Space is held by another program");
        return;
    }
    xcb_key_press_event_t event = pressEvent(keys, controlSpace().hotKey());
    xcb_key_release_event_t release = event;
    release.response_type = XCB_KEY_RELEASE;
    for (auto _ : state) {
        event.time += 2;
        const std::int64_t before = actions;
        keys.handleEvent(reinterpret_cast<const xcb_generic_event_t *>(&event));
        while (actions == before)
            QCoreApplication::processEvents();
        release.time = event.time + 1; // and its release, which only clears the held key
        keys.handleEvent(reinterpret_cast<const xcb_generic_event_t *>(&release));
    }
}
BENCHMARK(BM_HotKey_EventToAction);

void BM_HotKey_XTestPressToAction(benchmark::State &state)
{
    if (!haveDisplay(state))
        return;
    platform::XcbGlobalHotKeys keys;
    std::int64_t actions = 0;
    GlobalHotKeyManager manager([&] { ++actions; }, keys);
    if (!manager.registerOption(controlSpace())) {
        state.SkipWithError("control-Space is held by another program");
        return;
    }
    xcb_connection_t *sender = xcb_connect(nullptr, nullptr);
    const std::uint8_t control = keys.keycodeFor(0xffe3);
    const std::uint8_t space = keys.keycodeFor(0x20);
    const auto fake = [&](std::uint8_t type, std::uint8_t code) {
        xcb_test_fake_input(sender, type, code, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    };
    fake(XCB_KEY_PRESS, control);
    for (auto _ : state) {
        const std::int64_t before = actions;
        fake(XCB_KEY_PRESS, space);
        fake(XCB_KEY_RELEASE, space);
        xcb_flush(sender);
        QDeadlineTimer deadline(2000);
        while (actions == before && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        if (actions == before) {
            state.SkipWithError("a press sent through XTest did not arrive");
            break;
        }
    }
    fake(XCB_KEY_RELEASE, control);
    xcb_flush(sender);
    xcb_disconnect(sender);
}
BENCHMARK(BM_HotKey_XTestPressToAction)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    ::benchmark::Initialize(&argc, argv);
    if (::benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    ::benchmark::RunSpecifiedBenchmarks();
    ::benchmark::Shutdown();
    return 0;
}
