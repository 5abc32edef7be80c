/*
 * Checks the table that turns the program's symbol names into Material icon characters against
 * three outside sources: the list of names the program draws, the icon package's codepoint list
 * and the installed font. Helpers load the two lists and measure painted pixels, so rendered
 * pixmaps and icons are judged by coverage, colour and position rather than by a stored picture.
 * The last test asks the provider by member name and expects the same answers as the static
 * functions.
 */
#include "platform/icons/SymbolIcons.h"

#include <QFile>
#include <QFontInfo>
#include <QFontMetrics>
#include <QHash>
#include <QImage>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

using tarnbolt::platform::SymbolIconProvider;
using tarnbolt::platform::SymbolIcons;

namespace {

// The icon package's own list of its icons and their characters.
constexpr auto kCodepointList = "/usr/share/fonts-material-design-icons-iconfont/scss/_variables.scss";

// Passes the length along because a string_view need not end in a null character.
QString toQString(std::string_view text)
{
    return QString::fromLatin1(text.data(), qsizetype(text.size()));
}

// Reads one name per line, skipping blank lines and those starting with #. A file that cannot be
// opened gives an empty list, which the caller's minimum count turns into a failure instead of a
// check over nothing.
QStringList namesTheProgramDraws()
{
    QFile file(QStringLiteral(TARNBOLT_SYMBOL_NAMES_FILE));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    QStringList names;
    for (const QString &line : QString::fromUtf8(file.readAll()).split(u'\n')) {
        const QString name = line.trimmed();
        if (!name.isEmpty() && !name.startsWith(u'#'))
            names << name;
    }
    return names;
}

// Maps each icon name to its character by matching quoted names followed by lower-case hexadecimal
// digits: "some_icon": e001 is stored as some_icon with 0xe001, or 57345. An unreadable file gives
// an empty map, so callers must check for that first.
QHash<QString, char32_t> packageCodepoints()
{
    QFile file(QString::fromLatin1(kCodepointList));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    QHash<QString, char32_t> byName;
    static const QRegularExpression entry(QStringLiteral("\"([a-z0-9_]+)\":\\s*([0-9a-f]+)"));
    auto matches = entry.globalMatch(QString::fromUtf8(file.readAll()));
    while (matches.hasNext()) {
        const QRegularExpressionMatch match = matches.next();
        byName.insert(match.captured(1), char32_t(match.captured(2).toUInt(nullptr, 16)));
    }
    return byName;
}

// Counts whole code points, since a character above U+FFFF takes two QChars. Empty text or more
// than one character gives 0, which the tests treat as no glyph.
char32_t onlyCharacter(const QString &text)
{
    const QList<uint> characters = text.toUcs4();
    return characters.size() == 1 ? char32_t(characters.first()) : 0;
}

// What inkOf() measures of one image, in device pixels. An image with nothing painted keeps these
// defaults, allInColor included, so painted has to be checked as well.
struct Ink {
    int painted = 0;      // pixels with any coverage
    int maxAlpha = 0;
    QRect bounds;         // of the painted pixels
    bool allInColor = true;
};

Ink inkOf(const QImage &image, const QColor &color)
{
    // This format has 8 bits of alpha and colours not multiplied by it, so channels compare
    // directly with the requested colour.
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    Ink ink;
    for (int y = 0; y < argb.height(); ++y) {
        for (int x = 0; x < argb.width(); ++x) {
            const QColor pixel = argb.pixelColor(x, y);
            if (pixel.alpha() == 0)
                continue;
            ++ink.painted;
            ink.maxAlpha = std::max(ink.maxAlpha, pixel.alpha());
            // Uniting with a null rectangle gives the other one, so the first painted pixel starts
            // the bounds.
            ink.bounds |= QRect(x, y, 1, 1);
            // Only pixels more than half opaque are judged, because faint edge pixels keep too
            // little colour precision. Each channel may be off by 8: a red of 200 accepts 192 to
            // 208.
            if (pixel.alpha() > 128
                && (std::abs(pixel.red() - color.red()) > 8 || std::abs(pixel.green() - color.green()) > 8
                    || std::abs(pixel.blue() - color.blue()) > 8))
                ink.allInColor = false;
        }
    }
    return ink;
}

// Collects what the program logs while it lives.
class LogCapture {
public:
    LogCapture() { previous = qInstallMessageHandler(&LogCapture::handle); }
    ~LogCapture() { qInstallMessageHandler(previous); }
    // Static because a Qt message handler is a plain function with no object to reach. The lines
    // outlast each capture, so a test clears them before it counts.
    static inline QStringList lines;

private:
    static void handle(QtMsgType, const QMessageLogContext &, const QString &message) { lines << message; }
    QtMessageHandler previous = nullptr;
};

} // namespace

TEST(SymbolIcons, CoversEveryNameTheProgramDraws)
{
    const QStringList names = namesTheProgramDraws();
    ASSERT_GT(names.size(), 100) << "the list of names did not load";
    QStringList missing;
    for (const QString &name : names)
        if (!SymbolIcons::contains(name))
            missing << name;
    EXPECT_TRUE(missing.isEmpty()) << "no icon for: " << missing.join(u", ").toStdString();

    // The lookups above cannot reveal a symbol entered twice, so the entries themselves are
    // walked.
    QSet<QString> seen;
    QStringList twice;
    for (const SymbolIcons::Entry &entry : SymbolIcons::entries()) {
        const QString symbol = toQString(entry.symbol);
        if (seen.contains(symbol))
            twice << symbol;
        seen.insert(symbol);
    }
    EXPECT_TRUE(twice.isEmpty()) << "listed twice: " << twice.join(u", ").toStdString();
}

TEST(SymbolIcons, EachEntryDrawsTheMaterialIconItNames)
{
    const QHash<QString, char32_t> package = packageCodepoints();
    ASSERT_FALSE(package.isEmpty()) << "cannot read " << kCodepointList;
    for (const SymbolIcons::Entry &entry : SymbolIcons::entries()) {
        const QString ligature = toQString(entry.ligature);
        ASSERT_TRUE(package.contains(ligature)) << entry.symbol << ": no Material icon named " << entry.ligature;
        EXPECT_EQ(package.value(ligature), entry.codepoint) << entry.symbol << " → " << entry.ligature;
    }
    EXPECT_EQ(onlyCharacter(SymbolIcons::fallbackGlyph()), package.value(QStringLiteral("help")));
}

TEST(SymbolIcons, TheInstalledFontHasEveryGlyph)
{
    const QString family = SymbolIcons::fontFamily();
    ASSERT_FALSE(family.isEmpty());
    const QFont font = SymbolIcons::font(24);
    // Qt silently substitutes another font when a family is absent; QFontInfo tells which one is
    // really used.
    EXPECT_EQ(QFontInfo(font).family(), family) << "the icon font was replaced by another";

    const QFontMetrics metrics(font);
    for (const SymbolIcons::Entry &entry : SymbolIcons::entries()) {
        const char32_t character = onlyCharacter(SymbolIcons::glyph(toQString(entry.symbol)));
        EXPECT_TRUE(character != 0 && metrics.inFontUcs4(character)) << entry.symbol << " → " << entry.ligature;
    }
    EXPECT_TRUE(metrics.inFontUcs4(onlyCharacter(SymbolIcons::fallbackGlyph())));
}

TEST(SymbolIcons, AnUnknownNameGivesTheFallbackAndIsLoggedOnce)
{
    // No other test here may ask for this name: a line already logged for it would leave none to
    // count.
    const QString unknown = QStringLiteral("sparkles.rectangle.stack.unheard.of");
    QStringList logged;
    {
        LogCapture capture;
        LogCapture::lines.clear();
        EXPECT_FALSE(SymbolIcons::contains(unknown));
        EXPECT_EQ(SymbolIcons::glyph(unknown), SymbolIcons::fallbackGlyph());
        EXPECT_EQ(SymbolIcons::glyph(unknown), SymbolIcons::fallbackGlyph());
        EXPECT_EQ(SymbolIcons::glyph(QString()), QString()) << "no symbol draws nothing";
        logged = LogCapture::lines;
    }
    // One line in all: the second lookup of the unknown name, contains() and the empty name add
    // none.
    ASSERT_EQ(logged.size(), 1) << logged.join(u'\n').toStdString();
    EXPECT_TRUE(logged.first().startsWith(u"Tarnbolt: "));
    EXPECT_TRUE(logged.first().contains(unknown));
    EXPECT_NE(SymbolIcons::fallbackGlyph(), SymbolIcons::glyph(QStringLiteral("questionmark.circle")))
        << "a missing icon must not pass for a real help icon";
}

TEST(SymbolIcons, APixmapShowsTheGlyphCentredInTheColour)
{
    struct Case {
        const char *symbol;
        int side;
        qreal ratio;
    };
    const Case cases[] = {
        {"circle.fill", 24, 1.0},
        {"circle.fill", 16, 2.0},
        {"gearshape", 48, 1.0},
        {"no.such.symbol.anywhere", 32, 1.0},
    };
    const QColor color(200, 30, 60);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.symbol);
        const QPixmap pixmap = SymbolIcons::pixmap(QString::fromLatin1(c.symbol), c.side, color, c.ratio);
        // The side is in logical pixels: 16 at ratio 2 must give 32 by 32 device pixels.
        const int deviceSide = qRound(c.side * c.ratio);
        EXPECT_EQ(pixmap.size(), QSize(deviceSide, deviceSide));
        EXPECT_EQ(pixmap.devicePixelRatio(), c.ratio);

        const Ink ink = inkOf(pixmap.toImage(), color);
        const int area = deviceSide * deviceSide;
        // Bounds that catch both an empty pixmap and a filled square: of 1024 pixels, more than
        // 102 and fewer than 921 must be painted.
        EXPECT_GT(ink.painted, area / 10);
        EXPECT_LT(ink.painted, area * 9 / 10);
        EXPECT_TRUE(ink.allInColor);
        // Material glyphs sit in the middle of their square, so the ink does too.
        const QPointF offset = QRectF(ink.bounds).center() - QPointF(deviceSide / 2.0, deviceSide / 2.0);
        // Each axis may be off by a twelfth of the side, so 2 pixels for a side of 24.
        EXPECT_LE(std::abs(offset.x()), deviceSide / 12.0);
        EXPECT_LE(std::abs(offset.y()), deviceSide / 12.0);
    }
}

TEST(SymbolIcons, AnIconDrawsAtEachSizeAndFaintWhenDisabled)
{
    const QColor color(20, 20, 20);
    const QIcon icon = SymbolIcons::icon(QStringLiteral("trash.fill"), color);
    ASSERT_FALSE(icon.isNull());

    for (const int side : {16, 22, 64}) {
        const QPixmap normal = icon.pixmap(QSize(side, side), 1.0);
        EXPECT_EQ(normal.size(), QSize(side, side));
        const Ink normalInk = inkOf(normal.toImage(), color);
        EXPECT_GT(normalInk.painted, side * side / 10) << side;
        EXPECT_TRUE(normalInk.allInColor) << side;

        const Ink disabledInk = inkOf(icon.pixmap(QSize(side, side), 1.0, QIcon::Disabled).toImage(), color);
        EXPECT_GT(disabledInk.painted, 0) << side;
        // Disabled ink must stay below 60 percent of the normal strength: against a full 255 its
        // strongest pixel may reach 152.
        EXPECT_LT(disabledInk.maxAlpha, normalInk.maxAlpha * 6 / 10) << side;
    }
    EXPECT_EQ(icon.pixmap(QSize(16, 16), 2.0).size(), QSize(32, 32)) << "sharp on a doubled scale";
}

TEST(SymbolIconProvider, AnswersThroughItsMetaObjectAsQmlSeesIt)
{
    SymbolIconProvider provider;
    EXPECT_EQ(provider.property("fontFamily").toString(), SymbolIcons::fontFamily());

    for (const QString &symbol : {QStringLiteral("gearshape"), QStringLiteral("not.a.symbol.either")}) {
        QString glyph;
        // invokeMethod finds the member by name at run time and returns false if it is not
        // invokable or its types do not match, so a lost declaration fails here though C++ callers
        // would still compile.
        ASSERT_TRUE(QMetaObject::invokeMethod(&provider, "glyph", Q_RETURN_ARG(QString, glyph), Q_ARG(QString, symbol)));
        EXPECT_EQ(glyph, SymbolIcons::glyph(symbol));
        bool known = false;
        ASSERT_TRUE(QMetaObject::invokeMethod(&provider, "contains", Q_RETURN_ARG(bool, known), Q_ARG(QString, symbol)));
        EXPECT_EQ(known, SymbolIcons::contains(symbol));
    }
}
