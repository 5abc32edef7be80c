#pragma once

#include "tarnbolt/command/Surface.h"

#include <QObject>
#include <QRectF>

#include <functional>
#include <memory>
#include <optional>

namespace tarnbolt {

class SettingsControls;

// The prompt panel's settings panel: it opens beside the prompt panel while
// the model's `showSettings` is set (the panel's gear) and closes with it,
// with the prompt panel and with the bubble. Esc closes it and clears
// `showSettings`.
class SettingsPanelSurface final : public QObject, public Surface {
    Q_OBJECT
public:
    static inline const QString kName = QStringLiteral("settingsPanel");
    static inline const QString kView = QStringLiteral("qrc:/tarnbolt/menubar/SettingsPanel.qml");
    // The gap between the prompt panel and this one.
    static constexpr double kGap = 10;

    struct Hooks {
        // The prompt panel's frame while it is on screen, with the side views
        // beside it (the settings keep clear of them).
        std::function<std::optional<QRectF>()> promptFrame;
        // Whether the prompt panel draws dark.
        std::function<bool()> dark;
        std::function<void()> showGestures;
        std::function<void()> quit;
    };

    SettingsPanelSurface(SurfaceHost &host, Hooks hooks);
    ~SettingsPanelSurface() override;

    QString name() const override { return kName; }
    QString title() const override { return QStringLiteral("Tarnbolt settings"); }
    DismissalPolicy dismissalPolicy() const override;
    void make() override;
    void bubbleDragEnded() override { fit(); }

    SettingsControls &controls() { return *m_controls; }
    // The Server row scrolled into view with its field taking the keyboard,
    // as soon as the panel has the keyboard (it may still be opening).
    void revealServer();

    // Beside `prompt` on the right, or on the left when the right side has
    // no room on `screen`; top edges aligned, kept on the screen.
    static QRectF besidePrompt(const QRectF &prompt, const QSizeF &size, const QRectF &screen);

protected:
    void place() override;

private:
    void fit();
    void revealServerWhenActive();

    Hooks m_hooks;
    std::unique_ptr<SettingsControls> m_controls;
    bool m_revealServer = false;
};

} // namespace tarnbolt
