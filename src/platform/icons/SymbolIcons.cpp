/*
 * Draws system symbols as glyphs of an icon font. A constant table maps each symbol name to a code
 * point; a hash built from it on first use answers lookups, and a name it lacks is logged once and
 * drawn as the fallback glyph. Pixmaps and icons both end in drawGlyph, which asks SymbolIcons for
 * the glyph and the font. The font is loaded on the first request made while a QGuiApplication
 * exists, and its family name, or the failure to load it, is kept for the rest of the process.
 */
#include "platform/icons/SymbolIcons.h"

#include "util/log/Log.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QHash>
#include <QIconEngine>
#include <QMutex>
#include <QMutexLocker>
#include <QPainter>
#include <QSet>

#include <array>
#include <optional>
#include <utility>

namespace tarnbolt::platform {

namespace {

// Each system symbol and the Material icon that stands in for it. Where the
// font has nothing closer, the comment says what the glyph shows instead.
// Outlined and filled variants share a glyph when the font has only one.
constexpr std::array kSymbols = std::to_array<SymbolIcons::Entry>({
    {"accessibility", "accessibility", 0xe84e},
    {"airpods", "earbuds", 0xf003},                              // earbuds, not the AirPods shape
    {"app.dashed", "select_all", 0xe162},                        // a dashed square
    {"apple.logo", "apple", 0xea80},
    {"archivebox.fill", "inventory_2", 0xe1a1},
    {"arrow.clockwise", "refresh", 0xe5d5},
    {"arrow.down.circle", "arrow_circle_down", 0xf181},
    {"arrow.down.circle.fill", "download_for_offline", 0xf000},
    {"arrow.down.right.and.arrow.up.left", "close_fullscreen", 0xf1cf},
    {"arrow.forward.circle.fill", "arrow_circle_right", 0xeaaa},
    {"arrow.right", "arrow_forward", 0xe5c8},
    {"arrow.right.doc.on.clipboard", "content_paste_go", 0xea8e},
    {"arrow.triangle.2.circlepath", "sync", 0xe627},
    {"arrow.turn.down.right", "subdirectory_arrow_right", 0xe5da},
    {"arrow.up", "arrow_upward", 0xe5d8},
    {"arrow.up.circle.fill", "arrow_circle_up", 0xf182},         // the circle is outlined
    {"arrow.up.forward.app", "open_in_new", 0xe89e},
    {"arrow.up.left", "north_west", 0xf1e2},
    {"arrow.uturn.backward", "undo", 0xe166},
    {"arrow.uturn.right.circle.fill", "redo", 0xe15a},           // no circle
    {"battery.100.bolt", "battery_charging_full", 0xe1a3},
    {"battery.75percent", "battery_5_bar", 0xebd4},
    {"beach.umbrella.fill", "beach_access", 0xeb3e},
    {"bell.fill", "notifications", 0xe7f4},
    {"bell.slash.fill", "notifications_off", 0xe7f6},
    {"bolt.fill", "bolt", 0xea0b},
    {"briefcase.fill", "work", 0xe8f9},
    {"calendar.badge.clock", "event_repeat", 0xeb7b},            // a calendar with a repeat arrow
    {"calendar.badge.plus", "edit_calendar", 0xe742},            // a calendar with a pencil
    {"camera.viewfinder", "screenshot_monitor", 0xec08},         // a screen in a viewfinder
    {"chart.bar", "bar_chart", 0xe26b},
    {"chart.bar.fill", "bar_chart", 0xe26b},
    {"checklist", "checklist", 0xe6b1},
    {"checkmark", "check", 0xe5ca},
    {"checkmark.circle", "check_circle_outline", 0xe92d},
    {"checkmark.circle.fill", "check_circle", 0xe86c},
    {"checkmark.shield.fill", "verified_user", 0xe8e8},
    {"checkmark.square.fill", "check_box", 0xe834},
    {"chevron.down", "expand_more", 0xe5cf},
    {"chevron.left", "chevron_left", 0xe5cb},
    {"chevron.right", "chevron_right", 0xe5cc},
    {"chevron.up", "expand_less", 0xe5ce},
    {"circle", "radio_button_unchecked", 0xe836},
    {"circle.dashed.inset.filled", "radio_button_checked", 0xe837}, // the ring is solid
    {"circle.fill", "circle", 0xef4a},
    {"circle.lefthalf.filled", "contrast", 0xeb37},
    {"clock.arrow.circlepath", "history", 0xe889},
    {"command", "keyboard", 0xe312},
    {"cpu", "memory", 0xe322},
    {"cup.and.saucer.fill", "local_cafe", 0xe541},
    {"cursorarrow.click.2", "ads_click", 0xe762},
    {"desktopcomputer", "desktop_windows", 0xe30c},
    {"dice.fill", "casino", 0xeb40},
    {"doc.fill", "insert_drive_file", 0xe24d},
    {"doc.on.clipboard", "content_paste", 0xe14f},
    {"doc.on.doc", "content_copy", 0xe14d},
    {"doc.on.doc.fill", "file_copy", 0xe173},
    {"doc.richtext.fill", "article", 0xef42},
    {"doc.text", "text_snippet", 0xf1c6},
    {"doc.text.fill", "description", 0xe873},
    {"doc.zipper", "folder_zip", 0xeb2c},
    {"drop.fill", "water_drop", 0xe798},
    {"eject.fill", "eject", 0xe8fb},
    {"ellipsis", "more_horiz", 0xe5d3},
    {"envelope", "mail_outline", 0xe0e1},
    {"exclamationmark", "priority_high", 0xe645},
    {"exclamationmark.circle", "error_outline", 0xe001},
    {"exclamationmark.circle.fill", "error", 0xe000},
    {"exclamationmark.shield.fill", "gpp_maybe", 0xf014},
    {"exclamationmark.triangle", "warning_amber", 0xf083},
    {"exclamationmark.triangle.fill", "warning", 0xe002},
    {"eye", "visibility", 0xe8f4},
    {"eye.fill", "visibility", 0xe8f4},
    {"eye.slash.fill", "visibility_off", 0xe8f5},
    {"eyedropper", "colorize", 0xe3b8},
    {"face.smiling", "sentiment_satisfied_alt", 0xe0ed},
    {"figure.walk", "directions_walk", 0xe536},
    {"figure.walk.departure", "directions_walk", 0xe536},        // the walking figure alone
    {"film", "movie", 0xe02c},
    {"film.fill", "movie", 0xe02c},
    {"folder", "folder", 0xe2c7},
    {"folder.badge.plus", "create_new_folder", 0xe2cc},
    {"folder.fill", "folder", 0xe2c7},
    {"fork.knife", "restaurant", 0xe56c},
    {"gauge.with.dots.needle.67percent", "speed", 0xe9e4},
    {"gearshape", "settings", 0xe8b8},
    {"gearshape.fill", "settings", 0xe8b8},
    {"globe", "language", 0xe894},
    {"gpu", "developer_board", 0xe30d},                          // a circuit board
    {"hammer.fill", "hardware", 0xea59},
    {"hand.raised", "back_hand", 0xe764},
    {"hand.raised.fill", "back_hand", 0xe764},
    {"info.circle", "info_outline", 0xe88f},
    {"info.circle.fill", "info", 0xe88e},
    {"internaldrive", "dns", 0xe875},                            // a drive stack
    {"ladybug", "bug_report", 0xe868},
    {"ladybug.fill", "bug_report", 0xe868},
    {"leaf.fill", "eco", 0xea35},
    {"link", "link", 0xe157},
    {"list.bullet.rectangle.portrait", "list_alt", 0xe0ee},
    {"list.bullet.rectangle.portrait.fill", "list_alt", 0xe0ee},
    {"lock.fill", "lock", 0xe897},
    {"lock.shield.fill", "security", 0xe32a},                    // a shield without the lock
    {"macwindow", "web_asset", 0xe069},                          // a window with a title bar
    {"magnifyingglass", "search", 0xe8b6},
    {"memorychip", "sd_card", 0xe623},                           // a memory card
    {"menubar.rectangle", "web_asset", 0xe069},                  // a window with a title bar
    {"message.fill", "chat_bubble", 0xe0ca},
    {"mic.fill", "mic", 0xe029},
    {"minus", "remove", 0xe15b},
    {"minus.circle", "remove_circle_outline", 0xe15d},
    {"moon.fill", "dark_mode", 0xe51c},
    {"moon.stars.fill", "nights_stay", 0xea46},                  // a moon with a cloud
    {"music.note", "music_note", 0xe405},
    {"network", "lan", 0xeb2f},
    {"note.text", "sticky_note_2", 0xf1fc},
    {"number", "tag", 0xe9ef},
    {"paintpalette.fill", "palette", 0xe40a},
    {"paperclip", "attach_file", 0xe226},
    {"paperplane.fill", "send", 0xe163},
    {"pencil", "edit", 0xe3c9},
    {"pencil.and.scribble", "draw", 0xe746},
    {"photo.fill", "photo", 0xe410},
    {"photo.on.rectangle", "photo_library", 0xe413},
    {"play.fill", "play_arrow", 0xe037},
    {"play.rectangle.fill", "smart_display", 0xf06a},
    {"plus", "add", 0xe145},
    {"plus.circle.fill", "add_circle", 0xe147},
    {"popcorn.fill", "theaters", 0xe8da},                        // a film strip
    {"power", "power_settings_new", 0xe8ac},
    {"powerplug.fill", "power", 0xe63c},
    {"questionmark", "question_mark", 0xeb8b},
    {"questionmark.circle", "help_outline", 0xe8fd},
    {"rectangle.portrait.and.arrow.right", "logout", 0xe9ba},
    {"rectangle.topthird.inset.filled", "featured_video", 0xe06e}, // the top left filled
    {"safari.fill", "explore", 0xe87a},
    {"scribble", "gesture", 0xe155},
    {"scribble.variable", "gesture", 0xe155},
    {"slider.horizontal.3", "tune", 0xe429},
    {"sparkles", "auto_awesome", 0xe65f},
    {"square", "check_box_outline_blank", 0xe835},
    {"square.grid.2x2.fill", "grid_view", 0xe9b0},
    {"square.stack.3d.up.fill", "layers", 0xe53b},
    {"star.fill", "star", 0xe838},
    {"stethoscope", "monitor_heart", 0xeaa2},                    // a heart monitor
    {"stop.fill", "stop", 0xe047},
    {"sun.horizon.fill", "wb_twilight", 0xe1c6},
    {"sun.max.fill", "light_mode", 0xe518},
    {"terminal", "terminal", 0xeb8e},
    {"text.alignleft", "format_align_left", 0xe236},
    {"text.cursor", "text_fields", 0xe262},                      // text without the cursor
    {"text.viewfinder", "document_scanner", 0xe5fa},
    {"textformat.abc", "abc", 0xeb94},
    {"thermometer.medium", "device_thermostat", 0xe1ff},
    {"timer", "timer", 0xe425},
    {"trash", "delete_outline", 0xe92e},
    {"trash.fill", "delete", 0xe872},
    {"tray.and.arrow.down", "move_to_inbox", 0xe168},
    {"tray.and.arrow.down.fill", "move_to_inbox", 0xe168},
    {"video.fill", "videocam", 0xe04b},
    {"wand.and.stars", "auto_fix_high", 0xe663},
    {"waveform", "graphic_eq", 0xe1b8},
    {"wifi", "wifi", 0xe63e},
    {"xmark", "close", 0xe5cd},
    {"xmark.circle", "highlight_off", 0xe888},
    {"xmark.circle.fill", "cancel", 0xe5c9},
});

// "help": a question mark in a filled circle, unlike "questionmark.circle".
constexpr char32_t kFallbackCodepoint = 0xe887;

// A view without a copy, valid only as long as the characters behind it. The callers here pass
// constants or turn the view into a QString at once.
QLatin1StringView latin1(std::string_view text)
{
    return QLatin1StringView(text.data(), qsizetype(text.size()));
}

// The string is one UTF-16 unit long for the code points used here, as they lie below 0x10000.
QString textOf(char32_t codepoint)
{
    return QString::fromUcs4(&codepoint, 1);
}

// Built on the first call and only read afterwards. Initialisation of a local static is guarded by
// the language, so threads that arrive together share one table.
const QHash<QString, char32_t> &codepointsBySymbol()
{
    static const QHash<QString, char32_t> table = [] {
        QHash<QString, char32_t> byName;
        byName.reserve(qsizetype(kSymbols.size()));
        for (const SymbolIcons::Entry &entry : kSymbols)
            byName.insert(QString(latin1(entry.symbol)), entry.codepoint);
        return byName;
    }();
    return table;
}

// Painting asks for the same glyph again and again, so without the set an unknown name would fill
// the log at each redraw.
void logUnknownOnce(const QString &symbol)
{
    static QMutex mutex;
    static QSet<QString> logged;
    {
        // The lock covers only the set and is released before logging, so a slow log does not hold
        // up other threads.
        QMutexLocker lock(&mutex);
        if (logged.contains(symbol))
            return;
        logged.insert(symbol);
    }
    logLine(QStringLiteral("no icon for the system symbol \"%1\"; drawing the fallback icon").arg(symbol));
}

// Common end of both drawing paths. An empty symbol draws nothing, while an unknown one draws the
// fallback, as SymbolIcons::glyph decides.
void drawGlyph(QPainter &painter, const QRectF &square, const QString &symbol, const QColor &color)
{
    const QString text = SymbolIcons::glyph(symbol);
    if (text.isEmpty())
        return;
    // The font's pixel size is the shorter side, so a glyph drawn on the em square fills the area:
    // a square of 24 by 24 gives a 24 pixel font.
    const QFont font = SymbolIcons::font(qRound(qMin(square.width(), square.height())));
    // The painter may belong to the caller, so its font, pen and hints are put back afterwards.
    painter.save();
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setFont(font);
    painter.setPen(color);
    painter.drawText(square, Qt::AlignCenter, text);
    painter.restore();
}

// Fades a disabled icon by scaling the colour's own alpha, so a half transparent colour goes from
// 0.5 to 0.2. The other modes keep the colour as it is.
QColor colorFor(QColor color, QIcon::Mode mode)
{
    if (mode == QIcon::Disabled)
        color.setAlphaF(color.alphaF() * 0.4f);
    return color;
}

// Draws the glyph itself at each size asked for, so tray and menu icons stay
// sharp on any scale.
class SymbolIconEngine final : public QIconEngine {
public:
    // Only stores the name. It is looked up at painting time, so an unknown symbol is logged when
    // the icon is first drawn and not when it is made.
    SymbolIconEngine(QString symbol, QColor color)
        : m_symbol(std::move(symbol))
        , m_color(color)
    {
    }

    // Fits the largest centred square into the rectangle. For 40 by 20 at the origin the side is
    // 20 and the square runs from x 10 to 30, which leaves the glyph undistorted. The on or off
    // state makes no difference.
    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State) override
    {
        const qreal side = qMin(rect.width(), rect.height());
        QRectF square(0, 0, side, side);
        // The centre is taken from a QRectF because QRect::center() works on whole pixels and
        // counts the last pixel as the edge: for 40 by 20 it would give (19, 9) instead of (20,
        // 10) and shift the glyph.
        square.moveCenter(QRectF(rect).center());
        drawGlyph(*painter, square, m_symbol, colorFor(m_color, mode));
    }

    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        QPixmap canvas(size);
        // A new pixmap has undefined contents, and the glyph covers only part of it.
        canvas.fill(Qt::transparent);
        QPainter painter(&canvas);
        paint(&painter, QRect(QPoint(0, 0), size), mode, state);
        return canvas;
    }

    // QIcon calls this when a shared icon has to be detached, and the caller owns the result. Name
    // and colour are the whole state, so a new field must be passed on here as well.
    QIconEngine *clone() const override { return new SymbolIconEngine(m_symbol, m_color); }

    QString key() const override { return QStringLiteral("tarnbolt-symbol"); }

    // Lets QIcon::name() report the system symbol the icon was made from.
    QString iconName() override { return m_symbol; }

private:
    QString m_symbol;
    QColor m_color;
};

} // namespace

// The span points into the constant table, so it stays valid for the life of the process.
std::span<const SymbolIcons::Entry> SymbolIcons::entries()
{
    return kSymbols;
}

// Asks without logging, so it suits a test whether a symbol has an icon of its own before glyph()
// would fall back.
bool SymbolIcons::contains(const QString &symbol)
{
    return codepointsBySymbol().contains(symbol);
}

// Three outcomes: nothing for an empty name, the mapped glyph for a known one, and the fallback
// with a single log line for an unknown one.
QString SymbolIcons::glyph(const QString &symbol)
{
    if (symbol.isEmpty())
        return {};
    const auto found = codepointsBySymbol().constFind(symbol);
    if (found != codepointsBySymbol().cend())
        return textOf(*found);
    logUnknownOnce(symbol);
    return fallbackGlyph();
}

QString SymbolIcons::fallbackGlyph()
{
    return textOf(kFallbackCodepoint);
}

// The mutex is held while the font loads, so a second thread waits for the result instead of
// registering the font again.
QString SymbolIcons::fontFamily()
{
    static QMutex mutex;
    static std::optional<QString> family;
    QMutexLocker lock(&mutex);
    if (family)
        return *family;
    // The cast gives null both before the application exists and for an application without a GUI.
    // This return leaves the cache unset, which is what makes a later call try again.
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return {}; // the font database needs the application; try again later
    const QString path = latin1(FontPath);
    const int id = QFontDatabase::addApplicationFont(path);
    // addApplicationFont reports failure with -1, which must not be used as a font id.
    const QStringList families = id < 0 ? QStringList() : QFontDatabase::applicationFontFamilies(id);
    if (families.isEmpty()) {
        logLine(QStringLiteral("could not load the icon font %1; icons will not show").arg(path));
        // The empty name is cached on purpose: a failed load is not repeated, and the message
        // above appears once.
        family = QString();
    } else {
        family = families.constFirst();
    }
    return *family;
}

// Asking for the font loads it when needed. A font made before the application exists has no icon
// family, so callers should ask again rather than keep it.
QFont SymbolIcons::font(int pixelSize)
{
    QFont font(fontFamily());
    // Qt rejects a pixel size of zero or less, which a very small or empty area would otherwise
    // give after rounding.
    font.setPixelSize(qMax(1, pixelSize));
    // A glyph the icon font lacks must not be taken from another font.
    font.setStyleStrategy(QFont::NoFontMerging);
    return font;
}

// The side is in device-independent pixels. With side 16 and a ratio of 1.5 the canvas is 24 by 24
// device pixels, and it is shown at 16 by 16.
QPixmap SymbolIcons::pixmap(const QString &symbol, int side, const QColor &color, qreal devicePixelRatio)
{
    // A zero or negative ratio is taken as 1, since it would leave no usable canvas size.
    const qreal ratio = devicePixelRatio > 0 ? devicePixelRatio : 1.0;
    // At least one pixel, because a pixmap without size is null and cannot be painted on.
    const int deviceSide = qMax(1, qRound(side * ratio));
    QPixmap canvas(deviceSide, deviceSide);
    canvas.fill(Qt::transparent);
    {
        // The scope ends the painter before the pixmap is changed and returned.
        QPainter painter(&canvas);
        drawGlyph(painter, QRectF(0, 0, deviceSide, deviceSide), symbol, color);
    }
    // Set only after drawing, as a painter scales its coordinates by the pixmap's ratio: set
    // earlier, at 1.5, the 24 pixel square would be drawn 36 pixels wide and cut off.
    canvas.setDevicePixelRatio(ratio);
    return canvas;
}

// The QIcon takes ownership of the engine. Since the engine draws at the size asked for, no
// pixmaps are prepared here.
QIcon SymbolIcons::icon(const QString &symbol, const QColor &color)
{
    return QIcon(new SymbolIconEngine(symbol, color));
}

// An object in front of the static functions: its methods pass straight on to SymbolIcons, so
// several providers share one lookup table and one loaded font. A parent, when given, deletes the
// provider with itself.
SymbolIconProvider::SymbolIconProvider(QObject *parent)
    : QObject(parent)
{
}

QString SymbolIconProvider::fontFamily() const
{
    return SymbolIcons::fontFamily();
}

// Logs and falls back just as SymbolIcons::glyph does; contains() tells beforehand whether that
// would happen.
QString SymbolIconProvider::glyph(const QString &symbol) const
{
    return SymbolIcons::glyph(symbol);
}

bool SymbolIconProvider::contains(const QString &symbol) const
{
    return SymbolIcons::contains(symbol);
}

} // namespace tarnbolt::platform
