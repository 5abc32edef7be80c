#pragma once

#include <QColor>
#include <QObject>
#include <QStringList>
#include <QVariantList>

class QKeyEvent;
class QMenu;
class QQmlEngine;
class QQuickItem;
class QQuickWindow;

namespace tarnbolt {

// The palette every view draws with. The colours are opaque and the same in
// the light and the dark appearance. In QML: the singleton `Brand` of the
// module Tarnbolt.DesignKit.
class Brand : public QObject {
    Q_OBJECT
    Q_PROPERTY(QColor red READ red CONSTANT)
    Q_PROPERTY(QColor green READ green CONSTANT)
    Q_PROPERTY(QColor blue READ blue CONSTANT)
    Q_PROPERTY(QColor yellow READ yellow CONSTANT)
    Q_PROPERTY(QColor violet READ violet CONSTANT)
    Q_PROPERTY(QColor orange READ orange CONSTANT)
    Q_PROPERTY(QColor teal READ teal CONSTANT)
    Q_PROPERTY(QColor pink READ pink CONSTANT)
    Q_PROPERTY(QColor gray READ gray CONSTANT)
    Q_PROPERTY(QColor white READ white CONSTANT)
    Q_PROPERTY(QColor black READ black CONSTANT)
    // The signal colours: a task running, a good and a bad outcome, the
    // typing cursor and the deep end of the key tips' blue fill.
    Q_PROPERTY(QColor runningGreen READ runningGreen CONSTANT)
    Q_PROPERTY(QColor successGreen READ successGreen CONSTANT)
    Q_PROPERTY(QColor alertRed READ alertRed CONSTANT)
    Q_PROPERTY(QColor cursorOrange READ cursorOrange CONSTANT)
    Q_PROPERTY(QColor deepBlue READ deepBlue CONSTANT)
    // The fills of a finished result: its badge and its Done button.
    Q_PROPERTY(QColor resultGreen READ resultGreen CONSTANT)
    Q_PROPERTY(QColor doneGreen READ doneGreen CONSTANT)
    // The four bars of the logo: red, green, blue, yellow.
    Q_PROPERTY(QVariantList barColors READ barColorList CONSTANT)
    // The accent fill, from the top-leading to the bottom-trailing corner:
    // two evenly spaced stops.
    Q_PROPERTY(QVariantList runGradient READ runGradientList CONSTANT)
public:
    using QObject::QObject;

    static QColor red() { return QColor::fromRgbF(0.90f, 0.30f, 0.24f); }
    static QColor green() { return QColor::fromRgbF(0.55f, 0.76f, 0.22f); }
    static QColor blue() { return QColor::fromRgbF(0.20f, 0.60f, 0.86f); }
    static QColor yellow() { return QColor::fromRgbF(0.95f, 0.77f, 0.20f); }
    static QColor violet() { return QColor::fromRgbF(0.42f, 0.36f, 0.90f); }
    static QColor orange() { return QColor::fromRgbF(0.96f, 0.52f, 0.24f); }
    static QColor teal() { return QColor::fromRgbF(0.16f, 0.72f, 0.70f); }
    static QColor pink() { return QColor::fromRgbF(0.90f, 0.36f, 0.58f); }
    // The neutral colour of an outcome that did nothing (a cancelled step).
    static QColor gray() { return QColor::fromRgbF(0.56f, 0.56f, 0.58f); }
    static QColor white() { return QColor::fromRgbF(1.0f, 1.0f, 1.0f); }
    static QColor black() { return QColor::fromRgbF(0.0f, 0.0f, 0.0f); }
    static QColor runningGreen() { return QColor::fromRgbF(0.13f, 0.64f, 0.38f); }
    static QColor successGreen() { return QColor::fromRgbF(0.20f, 0.78f, 0.35f); }
    static QColor alertRed() { return QColor::fromRgbF(1.0f, 0.23f, 0.19f); }
    static QColor cursorOrange() { return QColor::fromRgbF(0.95f, 0.55f, 0.2f); }
    static QColor deepBlue() { return QColor::fromRgbF(0.13f, 0.46f, 0.80f); }
    static QColor resultGreen() { return QColor::fromRgbF(0.20f, 0.70f, 0.40f); }
    static QColor doneGreen() { return QColor::fromRgbF(0.20f, 0.70f, 0.36f); }
    static const QList<QColor> &barColors();
    static const QList<QColor> &runGradientStops();

    // A palette colour by its name ("red", "teal", …); an unknown name gives blue.
    Q_INVOKABLE static QColor color(const QString &name);
    // `color` with its alpha replaced by `opacity` (clamped to 0…1): the
    // colour Qt.rgba(color.r, color.g, color.b, opacity) gives.
    Q_INVOKABLE static QColor tint(const QColor &color, double opacity);

private:
    static QVariantList barColorList();
    static QVariantList runGradientList();
};

// The colours that differ between the light and the dark appearance. In QML:
// `Theme { id: theme; isDark: … }`, read as `theme.hairline` and so on.
class Theme : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isDark READ isDark WRITE setIsDark NOTIFY isDarkChanged)
    // The side drawers' background: two evenly spaced stops, from the
    // top-leading to the bottom-trailing corner.
    Q_PROPERTY(QVariantList sidePanelGradient READ sidePanelGradientList NOTIFY isDarkChanged)
    // Text and symbols: white on dark, black on light; the secondary text is
    // the foreground at 55 %.
    Q_PROPERTY(QColor foreground READ foreground NOTIFY isDarkChanged)
    Q_PROPERTY(QColor textSecondary READ textSecondary NOTIFY isDarkChanged)
    // The command bar's and the prompt's body, opaque (drawn with a tint).
    Q_PROPERTY(QColor panelSurface READ panelSurface NOTIFY isDarkChanged)
    // The shortcut drawer's translucent body.
    Q_PROPERTY(QColor drawerSurface READ drawerSurface NOTIFY isDarkChanged)
    // Separators and the thin outlines of chips.
    Q_PROPERTY(QColor hairline READ hairline NOTIFY isDarkChanged)
    // The outline of a field or a section.
    Q_PROPERTY(QColor stroke READ stroke NOTIFY isDarkChanged)
    // The faint fill of a chip or a row at rest, and under the pointer.
    Q_PROPERTY(QColor fillSubtle READ fillSubtle NOTIFY isDarkChanged)
    Q_PROPERTY(QColor fillHover READ fillHover NOTIFY isDarkChanged)
    // The background of a text field.
    Q_PROPERTY(QColor fieldFill READ fieldFill NOTIFY isDarkChanged)
    // The opaque card of a file chip.
    Q_PROPERTY(QColor chipSurface READ chipSurface NOTIFY isDarkChanged)
public:
    using QObject::QObject;

    bool isDark() const { return m_isDark; }
    void setIsDark(bool dark);

    static QList<QColor> sidePanelGradient(bool isDark);

    QColor foreground() const { return m_isDark ? Brand::white() : Brand::black(); }
    QColor textSecondary() const { return Brand::tint(foreground(), 0.55); }
    QColor panelSurface() const;
    QColor drawerSurface() const;
    QColor hairline() const { return m_isDark ? Brand::tint(Brand::white(), 0.08) : Brand::tint(Brand::black(), 0.07); }
    QColor stroke() const { return Brand::tint(foreground(), 0.1); }
    QColor fillSubtle() const { return m_isDark ? Brand::tint(Brand::white(), 0.05) : Brand::tint(Brand::black(), 0.035); }
    QColor fillHover() const { return m_isDark ? Brand::tint(Brand::white(), 0.1) : Brand::tint(Brand::black(), 0.065); }
    QColor fieldFill() const { return m_isDark ? Brand::tint(Brand::white(), 0.055) : Brand::white(); }
    QColor chipSurface() const;

signals:
    void isDarkChanged();

private:
    QVariantList sidePanelGradientList() const;

    bool m_isDark = false;
};

// Helpers of the design kit's controls. In QML: the singleton `DesignKit`.
class DesignKit : public QObject {
    Q_OBJECT
    // The look of menus and tooltips on the dark panels: a dark card, light
    // text, a hairline border and a violet highlight under the pointer.
    Q_PROPERTY(QColor popupSurface READ popupSurface CONSTANT)
    Q_PROPERTY(QColor popupText READ popupText CONSTANT)
    Q_PROPERTY(QColor popupBorder READ popupBorder CONSTANT)
    Q_PROPERTY(QColor popupHighlight READ popupHighlight CONSTANT)
    Q_PROPERTY(QColor badgeSurface READ badgeSurface CONSTANT)
    Q_PROPERTY(QColor menuBarSurface READ menuBarSurface CONSTANT)
    Q_PROPERTY(QColor hintSurface READ hintSurface CONSTANT)
    Q_PROPERTY(QColor sheenTop READ sheenTop CONSTANT)
    Q_PROPERTY(QColor sheenBottom READ sheenBottom CONSTANT)
    // The font every emoji text is drawn with, so that emoji come out in
    // colour rather than as boxes or as a text font's outlines.
    Q_PROPERTY(QString emojiFontFamily READ emojiFontFamily CONSTANT)
public:
    using QObject::QObject;

    static QColor popupSurface() { return QColor::fromRgbF(0.13f, 0.13f, 0.15f); }
    static QColor popupText() { return QColor::fromRgbF(0.93f, 0.93f, 0.95f); }
    static QColor popupBorder() { return QColor::fromRgbF(1.0f, 1.0f, 1.0f, 0.14f); }
    static QColor popupHighlight() { return Brand::violet(); }
    // The dark surfaces outside the panels: the logo badge, the hub's menu
    // bar, the hint card (drawn with a tint) and the light sheen of the
    // bubble's rim, top and bottom (drawn with a tint).
    static QColor badgeSurface() { return QColor::fromRgbF(0.12f, 0.12f, 0.14f); }
    static QColor menuBarSurface() { return QColor::fromRgbF(0.10f, 0.10f, 0.12f); }
    static QColor hintSurface() { return QColor::fromRgbF(0.16f, 0.16f, 0.18f); }
    static QColor sheenTop() { return QColor::fromRgbF(0.86f, 0.87f, 0.90f); }
    static QColor sheenBottom() { return QColor::fromRgbF(0.62f, 0.64f, 0.69f); }
    static QString emojiFontFamily() { return QStringLiteral("Noto Color Emoji"); }

    // Gives a widget menu (the tray's, the bubble's) the look above.
    static void styleMenu(QMenu &menu);
    // Gives every tooltip of a window's views the look above (through the
    // window's palette, which its views and their pop-ups inherit).
    static void styleToolTips(QQuickWindow &window);
    // The control that takes the keyboard focus in the window is scrolled
    // into view in every scrolling area it lies in (Tab to a row below the
    // fold shows that row, with its focus ring).
    static void keepFocusInView(QQuickWindow &window);
    // Scrolls every scrolling area round `item` the least that shows it
    // whole (a line that appeared below the visible part, say).
    Q_INVOKABLE static void showInView(QObject *item);
    // Tells a screen reader that `item` is the one the keyboard works on
    // now, while the keyboard itself stays where it is (the suggestion the
    // arrow keys chose below a field the user goes on typing into): it
    // hears a focus event for the item, with its role and name.
    Q_INVOKABLE static void announceChosen(QObject *item);
    // The controls Tab stops at in the window, in the order it walks them:
    // shown, enabled, taking the focus from Tab.
    static QList<QQuickItem *> tabStops(QQuickWindow &window);
    // Tab past the last stop (Shift+Tab before the first), or with the
    // keyboard on no stop, goes to the first (last) stop: the walk goes round
    // the window's controls and never rests on the window itself. Answers
    // whether it took the key.
    static bool wrapTab(QQuickWindow &window, const QKeyEvent &key);

    // The keycaps of a shortcut as written for the user: "Super+Shift+Space"
    // gives Super, Shift and Space (see platform::KeyNames::keycapsOf).
    Q_INVOKABLE static QStringList shortcutKeys(const QString &display);
    // The Return and Esc keys as their keycaps read ("Return", "Esc").
    Q_PROPERTY(QString returnKey READ returnKey CONSTANT)
    Q_PROPERTY(QString escapeKey READ escapeKey CONSTANT)
    static QString returnKey();
    static QString escapeKey();

    // Makes the C++ types of the module Tarnbolt.DesignKit 1.0 known to every
    // QML engine: the singletons Brand, GlowPalette, SymbolIcons and
    // DesignKit, and the types Theme, GlowRing and GlowEdge. The module's QML
    // components come with its qmldir, which every engine finds under
    // qrc:/qt-project.org/imports. Safe to call more than once.
    static void registerTypes();
    // The names of the module's QML components.
    static const QStringList &componentNames();
};

} // namespace tarnbolt
