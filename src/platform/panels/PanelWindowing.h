#pragma once

#include <memory>

class QWindow;

namespace tarnbolt::platform {

// What the window manager is told about the program's floating panels: they
// stay above other windows, appear on every workspace and keep out of the
// taskbar and the pager. On X11 these are EWMH states; elsewhere nothing.
class PanelWindowing {
public:
    virtual ~PanelWindowing() = default;

    // Before the window is mapped: marks it so that the window manager takes
    // it as a floating panel when it appears. Call again before every show
    // (the window manager forgets the states of a withdrawn window).
    virtual void prepareFloating(QWindow &window);
    // After the window is mapped: asks the window manager for the same states.
    virtual void requestFloating(QWindow &window);
    // Gives the window the keyboard, even though it is a tool window.
    virtual void activate(QWindow &window);

    static PanelWindowing &shared();
    static std::unique_ptr<PanelWindowing> makeDefault();
};

} // namespace tarnbolt::platform
