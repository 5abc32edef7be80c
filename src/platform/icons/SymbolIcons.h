#pragma once

#include <QColor>
#include <QFont>
#include <QIcon>
#include <QObject>
#include <QPixmap>
#include <QString>

#include <span>
#include <string_view>

namespace tarnbolt::platform {

// The program names its icons with system-symbol names ("gearshape",
// "folder.fill", "checkmark.circle.fill"). Here each name is drawn as one glyph
// of the Material Icons font from Debian's fonts-material-design-icons-iconfont;
// the table in SymbolIcons.cpp says which. The symbol name stays the key
// everywhere else in the program; only this file knows the glyphs.
class SymbolIcons {
public:
    struct Entry {
        std::string_view symbol;   // the system-symbol name
        std::string_view ligature; // the Material icon drawn, by its own name
        char32_t codepoint;        // that icon's character in the font
    };

    static constexpr std::string_view FontPath =
        "/usr/share/fonts/truetype/material-design-icons-iconfont/MaterialIcons-Regular.ttf";

    // Every symbol the table knows, one entry each.
    static std::span<const Entry> entries();

    static bool contains(const QString &symbol);

    // The text to draw in the icon font for `symbol`: one character. An unknown
    // name gives `fallbackGlyph()` (a question mark in a filled circle) and is
    // logged the first time it is asked for; an empty name gives an empty text,
    // so that "no icon" draws nothing.
    static QString glyph(const QString &symbol);
    static QString fallbackGlyph();

    // The icon font's family name. The font is loaded on first use, which needs
    // the QGuiApplication; before there is one, and when the font file cannot be
    // loaded (logged once), the answer is empty.
    static QString fontFamily();

    // The icon font at `pixelSize`: every glyph fills a square of that side.
    static QFont font(int pixelSize);

    // `symbol` drawn in `color` on a transparent square of `side` logical
    // pixels (`side` × `devicePixelRatio` device pixels).
    static QPixmap pixmap(const QString &symbol, int side, const QColor &color, qreal devicePixelRatio = 1.0);

    // `symbol` as an icon for menus and the tray, drawn sharp at whatever size
    // it is asked for; the disabled mode is drawn faint.
    static QIcon icon(const QString &symbol, const QColor &color);
};

// The icon map for QML views: `Text { font.family: icons.fontFamily;
// text: icons.glyph("gearshape") }`. The owner decides where it is exposed.
class SymbolIconProvider final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString fontFamily READ fontFamily CONSTANT)
public:
    explicit SymbolIconProvider(QObject *parent = nullptr);

    QString fontFamily() const;
    Q_INVOKABLE QString glyph(const QString &symbol) const;
    Q_INVOKABLE bool contains(const QString &symbol) const;
};

} // namespace tarnbolt::platform
