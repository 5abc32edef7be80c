#pragma once

#include <QPoint>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <memory>
#include <optional>

class QQmlEngine;
class QQuickView;
class QScreen;
class QWindow;

namespace tarnbolt {

class KeyablePanel;
class Surface;
class TarnboltModel;

// When the hub closes a surface without being asked to close that surface.
struct DismissalPolicy {
    // The surfaces (by name) that an opening of this one closes first.
    QStringList closesOnOpening;
    // Closed when the user hides the bubble.
    bool closesWithBubble = false;
    // Closed by a press outside the application or a switch to another
    // application (the hub watches for presses while the surface is open) ...
    bool closesWhenUserTurnsAway = false;
    // ... unless a request runs.
    bool staysWhileWorking = false;
};

// What a surface may use of the hub that owns it.
class SurfaceHost {
public:
    virtual QQmlEngine &engine() = 0;
    virtual TarnboltModel &model() = 0;
    virtual bool isBubbleVisible() const = 0;
    virtual QRectF bubbleFrame() const = 0;
    // Where the tray icon is: the frame the tray gives, otherwise the anchor
    // of the last opening at the tray (or the pointer); none without a
    // visible tray icon.
    virtual std::optional<QRectF> statusAnchor() const = 0;
    // The anchor for a new opening at the tray, remembered for later askers.
    virtual std::optional<QRectF> takeStatusAnchor() = 0;
    // Closes the surface the way the hub closes it (Esc, a close button).
    virtual void closeSurface(Surface &surface) = 0;
    // Tab went past the last control of the surface's panel (Shift+Tab
    // before its first): the next panel of its ring takes the keyboard.
    // Answers whether one did; a panel in no ring keeps its walk to itself.
    virtual bool passKeyboard(Surface &from, bool forward)
    {
        Q_UNUSED(from);
        Q_UNUSED(forward);
        return false;
    }

protected:
    ~SurfaceHost() = default;
};

// One floating panel of the hub (the prompt panel, the command window, the
// menu-bar panel, ...), implemented by its subsystem. The hub owns the
// surface and routes to it: it opens and closes it and applies its
// dismissal policy; the surface makes its panel, places it and shows it.
// The panel is made at the first opening (or ahead, through make()) and
// kept for reuse.
class Surface {
public:
    explicit Surface(SurfaceHost &host);
    virtual ~Surface();
    Surface(const Surface &) = delete;
    Surface &operator=(const Surface &) = delete;

    // The name the hub routes by and dismissal policies refer to.
    virtual QString name() const = 0;
    // The window's title, the name a screen reader says for it
    // ("Tarnbolt command"); "Tarnbolt" unless the surface names its own.
    virtual QString title() const;
    virtual DismissalPolicy dismissalPolicy() const { return {}; }

    // Builds the panel and loads its view, unless that was done.
    virtual void make() = 0;
    // Makes the panel when needed, places it and shows it with the keyboard.
    virtual void show();
    // Dismisses the panel, the one way its owner hides it.
    virtual void hide();
    // Hides it as hide() does because the user turned to another program:
    // the keyboard stays where the user took it.
    void hideForUserElsewhere();
    virtual bool isVisible() const;
    // Whether the panel has had the keyboard since it opened (a panel not yet
    // made counts as having had it).
    virtual bool hasHadKeyboard() const;
    // The bubble was dragged by `offset`; a surface that travels with it follows.
    virtual void bubbleMoved(QPoint offset) { Q_UNUSED(offset); }
    // The bubble's drag ended (it was fitted into the screen's free area): an
    // open surface fits itself in too, as the placement at its opening does.
    virtual void bubbleDragEnded();

    // Null until made.
    KeyablePanel *panel() const { return m_panel.get(); }
    // Destroys the panel (and its view) ahead of what the view refers to.
    void dropPanel();

protected:
    // Where the panel goes at this opening; the panel is made.
    virtual void place() = 0;

    SurfaceHost &host() const { return m_host; }
    // A panel hosting the view at `url` (a qrc address), made with `properties`.
    std::unique_ptr<KeyablePanel> makePanel(const QString &url, const QVariantMap &properties);

    std::unique_ptr<KeyablePanel> m_panel;

private:
    SurfaceHost &m_host;
};

// Window geometry shared by the hub and its surfaces.
namespace SurfaceFrames {
// The size a hosted view wants: its root item's implicit size.
QSizeF fittingSize(QQuickView &view);
// Where the window goes: the frame last asked of it while the X server's
// reports of earlier requests still come in (Qt takes each report for the
// window's geometry, so a late one shows it where it no longer goes), else
// the geometry Qt knows.
QRectF frameOf(const QWindow &window);
// Asks the window to `frame`, even where a late report makes Qt take it for
// being there already (Qt sends nothing for the geometry it thinks a window
// has, and the window would stay where the last request sent it).
void setFrame(QWindow &window, const QRectF &frame);
// The free area of a screen's monitor (platform::FreeAreas): where a panel
// on it goes. Empty for no screen.
QRectF visibleFrameOf(const QScreen *screen);
// The main screen's.
QRectF mainVisibleFrame();
// Whether the desktop draws its windows dark: its window colour is.
bool systemIsDark();
// Makes a panel movable by its background: a left press that no control of
// the view takes starts a move of the window by the window manager.
void moveByBackground(QQuickView &view);
} // namespace SurfaceFrames

} // namespace tarnbolt
