#pragma once

#include <QColor>
#include <QObject>
#include <QStringList>
#include <QVariantList>

class QMenu;
class QQmlEngine;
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
    static const QList<QColor> &barColors();
    static const QList<QColor> &runGradientStops();

    // A palette colour by its name ("red", "teal", …); an unknown name gives blue.
    Q_INVOKABLE static QColor color(const QString &name);

private:
    static QVariantList barColorList();
    static QVariantList runGradientList();
};

// The side drawers' background for one appearance. In QML: `Theme { isDark: … }`.
class Theme : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isDark READ isDark WRITE setIsDark NOTIFY isDarkChanged)
    // Two evenly spaced stops, from the top-leading to the bottom-trailing corner.
    Q_PROPERTY(QVariantList sidePanelGradient READ sidePanelGradientList NOTIFY isDarkChanged)
public:
    using QObject::QObject;

    bool isDark() const { return m_isDark; }
    void setIsDark(bool dark);

    static QList<QColor> sidePanelGradient(bool isDark);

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
    // The font every emoji text is drawn with, so that emoji come out in
    // colour rather than as boxes or as a text font's outlines.
    Q_PROPERTY(QString emojiFontFamily READ emojiFontFamily CONSTANT)
public:
    using QObject::QObject;

    static QColor popupSurface() { return QColor::fromRgbF(0.13f, 0.13f, 0.15f); }
    static QColor popupText() { return QColor::fromRgbF(0.93f, 0.93f, 0.95f); }
    static QColor popupBorder() { return QColor::fromRgbF(1.0f, 1.0f, 1.0f, 0.14f); }
    static QColor popupHighlight() { return Brand::violet(); }
    static QString emojiFontFamily() { return QStringLiteral("Noto Color Emoji"); }

    // Gives a widget menu (the tray's, the bubble's) the look above.
    static void styleMenu(QMenu &menu);
    // Gives every tooltip of a window's views the look above (through the
    // window's palette, which its views and their pop-ups inherit).
    static void styleToolTips(QQuickWindow &window);

    // The keys of a shortcut as written for the user ("⌘ ⇧ Space"): split at
    // every U+0020 space, empty parts dropped.
    Q_INVOKABLE static QStringList shortcutKeys(const QString &display);

    // Makes the module Tarnbolt.DesignKit 1.0 known to every QML engine: the
    // singletons Brand, GlowPalette, SymbolIcons and DesignKit, the types
    // Theme and GlowRing, and the design kit's QML components. Safe to call
    // more than once.
    static void registerTypes();
    // The names of the QML components registerTypes makes known.
    static const QStringList &componentNames();
};

} // namespace tarnbolt
