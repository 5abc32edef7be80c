#pragma once

#include <QColor>

#include <functional>
#include <memory>
#include <optional>

namespace tarnbolt::platform {

// Lets the user pick the colour of one pixel anywhere on the screen: the
// pointer becomes a cross until the user clicks (the pixel under it is
// read) or cancels (Esc, any other key, or the right button).
class ColourSampler {
public:
    virtual ~ColourSampler() = default;

    // Starts a pick; `done` gets the colour on the main thread, or nothing
    // when the user cancelled or the screen could not be taken. A pick
    // already running is cancelled first.
    virtual void start(std::function<void(std::optional<QColor>)> done) = 0;
    // Ends a running pick without a colour (`done` is not called).
    virtual void stop() = 0;
    virtual bool isRunning() const = 0;

    static ColourSampler &shared();
    static std::unique_ptr<ColourSampler> makeDefault();
};

// A pointer and keyboard grab on the root window, on a connection of its
// own, and a one-pixel read of the root window where the user clicked.
class X11ColourSampler final : public ColourSampler {
public:
    X11ColourSampler();
    ~X11ColourSampler() override;
    void start(std::function<void(std::optional<QColor>)> done) override;
    void stop() override;
    bool isRunning() const override;

private:
    struct Grab;
    std::unique_ptr<Grab> m_grab;
};

// For tests: the test picks or cancels.
class FakeColourSampler final : public ColourSampler {
public:
    void start(std::function<void(std::optional<QColor>)> done) override { m_done = std::move(done); ++starts; }
    void stop() override { m_done = nullptr; }
    bool isRunning() const override { return static_cast<bool>(m_done); }

    // The user clicked a pixel of `colour`, or cancelled (nothing).
    void finish(std::optional<QColor> colour)
    {
        auto done = std::move(m_done);
        m_done = nullptr;
        if (done)
            done(colour);
    }
    int starts = 0;

private:
    std::function<void(std::optional<QColor>)> m_done;
};

} // namespace tarnbolt::platform
