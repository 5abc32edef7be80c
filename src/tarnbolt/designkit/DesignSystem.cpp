/*
 * Supplies the colours and helpers that the QML views and the widget menus share. Colour getters
 * compute their value on each call from constants, and in the theme also from one dark flag, whose
 * change signal makes bound views read them again. The keyboard helpers work on the live item
 * tree: a focus change, whether from a click or from the Tab wrap, leads to a walk up the parents
 * that scrolls each flickable on the way. Registration has to run before an engine loads QML that
 * imports the module.
 */
#include "tarnbolt/designkit/DesignSystem.h"

#include "platform/icons/SymbolIcons.h"
#include "platform/input/KeyNames.h"
#include "tarnbolt/designkit/GlowEdge.h"
#include "tarnbolt/designkit/GlowStyle.h"

#include <QAccessible>
#include <QKeyEvent>
#include <QMenu>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <algorithm>

namespace tarnbolt {

namespace {

// QML reads a QVariantList as an array, so the typed colour lists are converted here for the list
// properties.
QVariantList toVariants(const QList<QColor> &colors)
{
    QVariantList list;
    for (const QColor &color : colors)
        list.append(QVariant::fromValue(color));
    return list;
}

constexpr const char *kModule = "Tarnbolt.DesignKit";

} // namespace

const QList<QColor> &Brand::barColors()
{
    static const QList<QColor> colors{red(), green(), blue(), yellow()};
    return colors;
}

const QList<QColor> &Brand::runGradientStops()
{
    static const QList<QColor> stops{QColor::fromRgbF(0.93f, 0.33f, 0.24f), orange()};
    return stops;
}

// The match is exact and case-sensitive, and the table leaves out white, black and the signal
// colours: "teal" finds teal, but "Teal", "white" and "deepBlue" all fall through to blue.
QColor Brand::color(const QString &name)
{
    static const QList<std::pair<QString, QColor>> named{
        {QStringLiteral("red"), red()},       {QStringLiteral("green"), green()},
        {QStringLiteral("blue"), blue()},     {QStringLiteral("yellow"), yellow()},
        {QStringLiteral("violet"), violet()}, {QStringLiteral("orange"), orange()},
        {QStringLiteral("teal"), teal()},     {QStringLiteral("pink"), pink()},
        {QStringLiteral("gray"), gray()},
    };
    for (const auto &[key, value] : named) {
        if (key == name)
            return value;
    }
    return blue();
}

// The colour's own alpha is dropped, not multiplied: a colour at 0.6 tinted with 0.5 comes out at
// 0.5, not 0.3. The clamp matters because QColor turns an alpha outside 0 to 1 into an invalid
// colour.
QColor Brand::tint(const QColor &color, double opacity)
{
    return QColor::fromRgbF(color.redF(), color.greenF(), color.blueF(), float(std::clamp(opacity, 0.0, 1.0)));
}

QVariantList Brand::barColorList()
{
    return toVariants(barColors());
}

QVariantList Brand::runGradientList()
{
    return toVariants(runGradientStops());
}

void Theme::setIsDark(bool dark)
{
    // Every colour property of the theme notifies through this one signal, so setting the same
    // value again would make all bindings re-evaluate for nothing.
    if (m_isDark == dark)
        return;
    m_isDark = dark;
    emit isDarkChanged();
}

QList<QColor> Theme::sidePanelGradient(bool isDark)
{
    if (isDark)
        return {QColor::fromRgbF(0.14f, 0.14f, 0.17f), QColor::fromRgbF(0.10f, 0.10f, 0.12f)};
    return {QColor::fromRgbF(0.95f, 0.95f, 0.97f), QColor::fromRgbF(0.92f, 0.92f, 0.95f)};
}

QColor Theme::panelSurface() const
{
    return m_isDark ? QColor::fromRgbF(0.11f, 0.11f, 0.13f) : QColor::fromRgbF(0.975f, 0.975f, 0.985f);
}

QColor Theme::drawerSurface() const
{
    return m_isDark ? QColor::fromRgbF(0.12f, 0.12f, 0.14f, 0.6f) : QColor::fromRgbF(0.97f, 0.97f, 0.98f, 0.6f);
}

QColor Theme::chipSurface() const
{
    return m_isDark ? QColor::fromRgbF(0.22f, 0.22f, 0.26f) : Brand::white();
}

QVariantList Theme::sidePanelGradientList() const
{
    return toVariants(sidePanelGradient(m_isDark));
}

namespace {
// Style sheets take red, green and blue as 0 to 255 and alpha as a fraction. White at 0.14 becomes
// "rgba(255, 255, 255, 0.140)".
QString cssColor(const QColor &color)
{
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(color.red())
        .arg(color.green())
        .arg(color.blue())
        .arg(color.alphaF(), 0, 'f', 3);
}
} // namespace

void DesignKit::styleMenu(QMenu &menu)
{
    // All five colours go into a single arg() call, which fills the markers in one pass; the
    // border colour, %3, also draws the separator.
    menu.setStyleSheet(QStringLiteral("QMenu { background: %1; color: %2; border: 1px solid %3; border-radius: 6px;"
                                      " padding: 4px; }"
                                      "QMenu::item { padding: 5px 18px 5px 12px; border-radius: 4px; }"
                                      "QMenu::item:selected { background: %4; color: white; }"
                                      "QMenu::item:disabled { color: %5; }"
                                      "QMenu::separator { height: 1px; background: %3; margin: 4px 6px; }")
                           .arg(cssColor(popupSurface()), cssColor(popupText()), cssColor(popupBorder()),
                                cssColor(popupHighlight()), cssColor(QColor::fromRgbF(1, 1, 1, 0.4f))));
}

void DesignKit::styleToolTips(QQuickWindow &window)
{
    // The window's palette is a QML value type object; its colour roles are
    // its properties.
    auto *palette = window.property("palette").value<QObject *>();
    if (!palette)
        return;
    palette->setProperty("toolTipBase", popupSurface());
    palette->setProperty("toolTipText", popupText());
}

namespace {

// Scrolls `flickable` the least that shows `item` (with a small margin).
void scrollToShow(QQuickItem &flickable, QQuickItem &item)
{
    auto *content = flickable.property("contentItem").value<QQuickItem *>();
    if (!content)
        return;
    // The item's rectangle is taken in content coordinates, which scrolling does not change, so it
    // compares directly with contentY.
    constexpr qreal margin = 6;
    const QRectF shown = item.mapRectToItem(content, QRectF(0, 0, item.width(), item.height()));
    const qreal top = flickable.property("contentY").toReal();
    const qreal height = flickable.height();
    // A control taller than the area (a long text being edited) keeps the
    // place the user scrolled it to.
    if (shown.height() + 2 * margin > height)
        return;
    // Starting from the current position means an item already in view causes no scroll. With a
    // height of 200 and contentY 0, an item from 180 to 230 overshoots the bottom, so the new
    // position is 230 + 6 - 200 = 36.
    qreal wanted = top;
    if (shown.top() - margin < top)
        wanted = shown.top() - margin;
    else if (shown.bottom() + margin > top + height)
        wanted = std::min(shown.top() - margin, shown.bottom() + margin - height);
    // A flickable's content need not start at 0, so both limits are counted from originY. The max
    // with 0 keeps the upper limit from falling below the lower one when the content is shorter
    // than the area, as std::clamp requires.
    const qreal origin = flickable.property("originY").toReal();
    const qreal most = origin + std::max<qreal>(0, flickable.property("contentHeight").toReal() - height);
    wanted = std::clamp(wanted, origin, most);
    // qFuzzyCompare is unreliable when one value is 0, a common scroll position, hence the 1 added
    // to both sides.
    if (!qFuzzyCompare(wanted + 1, top + 1))
        flickable.setProperty("contentY", wanted);
}

} // namespace

namespace {

// Walks depth first, a parent before its children. A hidden item ends its branch, while one that
// is disabled, has no size or refuses Tab is merely left out and its children are still visited.
void collectTabStops(QQuickItem *item, QList<QQuickItem *> &stops)
{
    if (!item->isVisible())
        return;
    if (item->activeFocusOnTab() && item->isEnabled() && item->width() > 0 && item->height() > 0)
        stops.append(item);
    for (QQuickItem *child : item->childItems())
        collectTabStops(child, stops);
}

} // namespace

QList<QQuickItem *> DesignKit::tabStops(QQuickWindow &window)
{
    QList<QQuickItem *> stops;
    if (window.contentItem())
        collectTabStops(window.contentItem(), stops);
    return stops;
}

bool DesignKit::wrapTab(QQuickWindow &window, const QKeyEvent &key)
{
    const bool tab = key.key() == Qt::Key_Tab || key.key() == Qt::Key_Backtab;
    if (!tab || (key.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)))
        return false;
    // Shift+Tab can arrive as Key_Backtab or as Key_Tab with Shift, so both count as backwards.
    const bool backwards = key.key() == Qt::Key_Backtab || (key.modifiers() & Qt::ShiftModifier);
    const QList<QQuickItem *> stops = tabStops(window);
    QQuickItem *focused = window.activeFocusItem();
    // A step between two stops is left to the normal Tab handling. With stops A, B, C, Tab on B
    // returns false, Tab on C goes to A and Shift+Tab on A goes to C; a focused item that is no
    // stop, or none at all, also wraps.
    if (stops.isEmpty() || (stops.contains(focused) && focused != (backwards ? stops.first() : stops.last())))
        return false;
    (backwards ? stops.last() : stops.first())->forceActiveFocus(backwards ? Qt::BacktabFocusReason : Qt::TabFocusReason);
    return true;
}

void DesignKit::keepFocusInView(QQuickWindow &window)
{
    // The window is also the connection's context object, so the connection ends with it and the
    // captured reference stays valid. The content item is passed over because it is the root of
    // the view and has nothing to scroll.
    QObject::connect(&window, &QQuickWindow::activeFocusItemChanged, &window, [&window] {
        QQuickItem *focused = window.activeFocusItem();
        if (focused && focused != window.contentItem())
            showInView(focused);
    });
}

void DesignKit::showInView(QObject *object)
{
    auto *item = qobject_cast<QQuickItem *>(object);
    if (!item)
        return;
    // Inner areas scroll first, so each outer one measures the item where the inner scroll has put
    // it. The class is checked by name, which also matches derived types such as ListView.
    for (QQuickItem *at = item->parentItem(); at; at = at->parentItem()) {
        if (at->inherits("QQuickFlickable"))
            scrollToShow(*at, *item);
    }
}

void DesignKit::announceChosen(QObject *item)
{
    if (!item || !QAccessible::isActive())
        return;
    QAccessibleEvent chosen(item, QAccessible::Focus);
    QAccessible::updateAccessibility(&chosen);
}

QStringList DesignKit::shortcutKeys(const QString &display)
{
    return platform::KeyNames::keycapsOf(display);
}

QString DesignKit::returnKey()
{
    return platform::KeyNames::text({platform::KeyNames::kReturn, 0});
}

QString DesignKit::escapeKey()
{
    return platform::KeyNames::text({platform::KeyNames::kEscape, 0});
}

// These are the components written in QML; the C++ types that registerTypes() registers are not
// among them.
const QStringList &DesignKit::componentNames()
{
    static const QStringList names{
        QStringLiteral("Symbol"),
        QStringLiteral("GradientFill"),
        QStringLiteral("TBSpinner"),
        QStringLiteral("TBIconTile"),
        QStringLiteral("TBIconButton"),
        QStringLiteral("TBKeycap"),
        QStringLiteral("TBShortcutKeys"),
        QStringLiteral("GlowGradient"),
        QStringLiteral("GlowBackground"),
        QStringLiteral("GlowCardBackground"),
        QStringLiteral("CapsuleQuickActionChip"),
        QStringLiteral("LogoBadge"),
        QStringLiteral("TBMenu"),
        QStringLiteral("TBMenuItem"),
        QStringLiteral("TBToolTip"),
        QStringLiteral("TBFocusable"),
    };
    return names;
}

void DesignKit::registerTypes()
{
    static bool registered = false;
    if (registered)
        return;
    registered = true;
    // Each engine calls these factories for its own instance and takes ownership of it, so nothing
    // here deletes them. Theme below is an ordinary type instead, which lets each view hold one
    // with its own isDark.
    qmlRegisterSingletonType<Brand>(kModule, 1, 0, "Brand",
                                    [](QQmlEngine *, QJSEngine *) -> QObject * { return new Brand; });
    qmlRegisterSingletonType<GlowPalette>(kModule, 1, 0, "GlowPalette",
                                          [](QQmlEngine *, QJSEngine *) -> QObject * { return new GlowPalette; });
    qmlRegisterSingletonType<DesignKit>(kModule, 1, 0, "DesignKit",
                                        [](QQmlEngine *, QJSEngine *) -> QObject * { return new DesignKit; });
    qmlRegisterSingletonType<platform::SymbolIconProvider>(
        kModule, 1, 0, "SymbolIcons",
        [](QQmlEngine *, QJSEngine *) -> QObject * { return new platform::SymbolIconProvider; });
    qmlRegisterType<Theme>(kModule, 1, 0, "Theme");
    qmlRegisterType<GlowRing>(kModule, 1, 0, "GlowRing");
    qmlRegisterType<GlowEdge>(kModule, 1, 0, "GlowEdge");
}

} // namespace tarnbolt
