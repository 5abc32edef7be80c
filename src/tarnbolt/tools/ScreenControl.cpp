/*
 * Carries out screen tool calls one at a time by posting mouse and keyboard input and taking JPEG
 * pictures of the main display. The first perform() after an end() opens a session, which lasts
 * until end() and keeps the Esc watchers, the stop flag and the token behind the pauses. A full
 * screenshot stores in m_scale how far it was shrunk; later coordinates are divided by it to get
 * back to desktop points. So a full screenshot has to come before the calls whose coordinates are
 * read from it. Arguments are looked up leniently, and each branch decides whether a missing one
 * means a default or a failure.
 */
#include "tarnbolt/tools/ScreenControl.h"

#include "platform/capture/ScreenCapture.h"
#include "util/time/Clock.h"
#include "tarnbolt/tools/AccessibilityManager.h"

#include <QBuffer>
#include <QImageWriter>

#include <algorithm>
#include <cmath>
#include <limits>

namespace tarnbolt {

using platform::ModifierFlag;
using platform::MouseButton;

namespace {

using namespace std::chrono_literals;

// The pause after every action that posts input, and after a wait.
constexpr auto kActionPause = 250ms;
// Waited between moving the pointer and the first button press of a click.
constexpr auto kClickSettle = 40ms;
constexpr auto kClickGap = 30ms;
constexpr auto kDragStep = 15ms;
// With kDragStep this makes a drag last about 15 × 15 ms = 225 ms.
constexpr int kDragSteps = 15;
constexpr auto kTypeChunkGap = 12ms;
constexpr int kTypeChunk = 16; // UTF-16 code units
constexpr auto kKeyGap = 20ms;
// At kKeyGap between presses, the longest repeat waits about 100 × 20 ms = 2 s.
constexpr int kMaximumRepeat = 100;
constexpr double kMaximumWait = 30.0; // seconds
// Upper limit for the longer side of a full screenshot, in pixels; a smaller display is sent at
// its own size, never enlarged.
constexpr double kFullLongSide = 1280.0;
constexpr double kZoomLongSide = 1568.0;
constexpr int kJpegQuality = 70; // a compression factor of 0.7

const QString kOK = QStringLiteral("OK");

// The one slot behind shared() and replaceShared(). As a function-local static it is built on
// first use, so it doesn't depend on the order in which other static objects are set up.
std::unique_ptr<ScreenControl> &sharedSlot()
{
    static std::unique_ptr<ScreenControl> instance;
    return instance;
}

// An argument of the call, only when `args` is an object holding it in the expected case.
const QString *textArgument(const JSONValue &args, const QString &key)
{
    // A missing key and a value of another kind both give null, so callers can't tell them apart.
    // The pointer may refer into `args`, so use it only while `args` lives.
    const JSONValue *value = args.find(key);
    return value ? value->string() : nullptr;
}

std::optional<double> numberArgument(const JSONValue &args, const QString &key)
{
    const JSONValue *value = args.find(key);
    return value ? value->number() : std::nullopt;
}

std::optional<QList<double>> numbersArgument(const JSONValue &args, const QString &key)
{
    const JSONValue *value = args.find(key);
    return value ? value->numbers() : std::nullopt;
}

// A number with its fraction dropped; numbers beyond an int become its nearest end.
int truncated(double value)
{
    // NaN has to be caught first: std::clamp would pass it through, and converting it to int is
    // undefined.
    if (std::isnan(value))
        return 0;
    constexpr double low = std::numeric_limits<int>::min();
    constexpr double high = std::numeric_limits<int>::max();
    // The clamp comes before the conversion because a double outside int's range can't be
    // converted validly. Examples: -2.7 gives -2, and 1e12 gives 2147483647.
    return int(std::clamp(std::trunc(value), low, high));
}

// Blanks and tabs (not line breaks) off both ends.
QString trimmedBlanks(const QString &text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    const auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    while (start < end && blank(text[start]))
        ++start;
    while (end > start && blank(text[end - 1]))
        --end;
    return text.mid(start, end - start);
}

// The parts of a key text: split at "+", empty parts dropped, each trimmed.
QStringList keyParts(const QString &text)
{
    QStringList result;
    // Empty parts are dropped before trimming, so "ctrl + c" gives "ctrl" and "c", "+" gives no
    // parts, and a part made only of blanks stays as an empty string.
    for (const QString &part : text.split(QLatin1Char('+'), Qt::SkipEmptyParts))
        result.append(trimmedBlanks(part));
    return result;
}

ScreenControl::Result failure(const QString &text)
{
    return ScreenControl::Result{text, std::nullopt, true};
}

} // namespace

using Result = ScreenControl::Result;

ScreenControl::~ScreenControl() = default;

ScreenControl &ScreenControl::shared()
{
    // A reference to the slot itself, so that the instance made below is stored for later calls.
    auto &slot = sharedSlot();
    if (!slot)
        slot = std::make_unique<ScreenControl>();
    return *slot;
}

std::unique_ptr<ScreenControl> ScreenControl::replaceShared(std::unique_ptr<ScreenControl> instance)
{
    // The former instance goes to the caller, and references earlier taken from shared() stay
    // valid only while the caller keeps it. After passing null, the next shared() makes a new
    // instance.
    return std::exchange(sharedSlot(), std::move(instance));
}

// Gives a short status line for a call without performing it. Every name not listed here, such as
// mouse_move or left_click_drag, falls through to "Clicking".
QString ScreenControl::describe(const AgentAPI::ToolCall &call)
{
    if (call.name == QLatin1String("screenshot") || call.name == QLatin1String("zoom"))
        return QStringLiteral("Looking at the screen");
    if (call.name == QLatin1String("type"))
        return QStringLiteral("Typing");
    if (call.name == QLatin1String("key")) {
        QString text = QStringLiteral("Pressing ");
        if (const QString *key = textArgument(call.args, QStringLiteral("text")))
            text += *key;
        return text;
    }
    if (call.name == QLatin1String("scroll"))
        return QStringLiteral("Scrolling");
    if (call.name == QLatin1String("wait"))
        return QStringLiteral("Waiting");
    return QStringLiteral("Clicking");
}

// perform() returns this text as a failure for each call that arrives once Esc has been noted in
// the session.
QString ScreenControl::stoppedText()
{
    return QStringLiteral(
        "Stopped: the user pressed Esc. Don't use the screen again in this task; finish with what you've done.");
}

// ---------------------------------------------------------------------------
// Key texts

ScreenControl::ModifierFlags ScreenControl::flags(const QString &text)
{
    // Several spellings share one flag, so "cmd", "super", "meta" and "win" all mean command. The
    // keys are lower-case, which is why the text is lowered before the lookup.
    static const QHash<QString, ModifierFlag> names = {
        {QStringLiteral("shift"), ModifierFlag::shift},     {QStringLiteral("ctrl"), ModifierFlag::control},
        {QStringLiteral("control"), ModifierFlag::control}, {QStringLiteral("alt"), ModifierFlag::option},
        {QStringLiteral("option"), ModifierFlag::option},   {QStringLiteral("opt"), ModifierFlag::option},
        {QStringLiteral("super"), ModifierFlag::command},   {QStringLiteral("cmd"), ModifierFlag::command},
        {QStringLiteral("command"), ModifierFlag::command}, {QStringLiteral("meta"), ModifierFlag::command},
        {QStringLiteral("win"), ModifierFlag::command},     {QStringLiteral("fn"), ModifierFlag::function},
    };
    ModifierFlags result;
    for (const QString &part : keyParts(text.toLower())) {
        // Words that aren't modifiers are passed over, not reported. perform() relies on this: it
        // runs the "text" argument of every call through here, even when that is text to type.
        if (const auto found = names.constFind(part); found != names.constEnd())
            result |= *found;
    }
    return result;
}

std::optional<ScreenControl::KeyCombination> ScreenControl::key(const QString &text)
{
    QStringList parts = keyParts(text);
    // Covers an empty text, one made only of "+", and one whose last part is blank, such as "ctrl+
    // ". The parts.last() check is reached only when there is a part.
    if (parts.isEmpty() || parts.last().isEmpty())
        return std::nullopt;
    // The last part is the key and whatever precedes it is modifiers: "ctrl+shift+T" becomes the
    // key "t" with control and shift. Lowering the case adds no shift, so "A" alone is the same as
    // "a".
    QString name = parts.takeLast().toLower();
    // Lets names written with underscores match the table: "Page_Down" becomes "pagedown", which
    // is 0xff56.
    if (name.size() > 1)
        name.remove(QLatin1Char('_'));
    // A modifier by itself, such as "ctrl", isn't in the table and so gives no combination.
    const auto found = keyCodes().constFind(name);
    if (found == keyCodes().constEnd())
        return std::nullopt;
    return KeyCombination{*found, flags(parts.join(QLatin1Char('+')))};
}

const QHash<QString, quint32> &ScreenControl::keyCodes()
{
    // Filled once, on the first call. The same object is returned each time, so key() may compare
    // iterators from separate calls.
    static const QHash<QString, quint32> table = [] {
        QHash<QString, quint32> keys;
        // Letters and digits: their keysyms are their (lower-case) codes.
        for (char c = 'a'; c <= 'z'; ++c)
            keys.insert(QString(QLatin1Char(c)), quint32(c));
        for (char c = '0'; c <= '9'; ++c)
            keys.insert(QString(QLatin1Char(c)), quint32(c));
        // Punctuation characters, by themselves and by name.
        const std::pair<const char *, quint32> named[] = {
            {"=", 0x3d}, {"-", 0x2d}, {"]", 0x5d}, {"[", 0x5b}, {"'", 0x27}, {";", 0x3b}, {"\\", 0x5c},
            {",", 0x2c}, {"/", 0x2f}, {".", 0x2e}, {"`", 0x60},
            {"minus", 0x2d}, {"equal", 0x3d}, {"comma", 0x2c}, {"period", 0x2e}, {"slash", 0x2f},
            {"semicolon", 0x3b}, {"apostrophe", 0x27}, {"bracketleft", 0x5b}, {"bracketright", 0x5d},
            {"backslash", 0x5c}, {"grave", 0x60},
            // Named keys. "enter" is the main Return key; the keypad's is "kpenter".
            {"return", 0xff0d}, {"enter", 0xff0d}, {"kpenter", 0xff8d}, {"tab", 0xff09}, {"space", 0x20},
            {"backspace", 0xff08}, {"escape", 0xff1b}, {"esc", 0xff1b},
            // "delete" is the forward delete key, not backspace.
            {"delete", 0xffff}, {"forwarddelete", 0xffff}, {"home", 0xff50}, {"end", 0xff57},
            {"pageup", 0xff55}, {"prior", 0xff55}, {"pagedown", 0xff56}, {"next", 0xff56},
            {"left", 0xff51}, {"right", 0xff53}, {"down", 0xff54}, {"up", 0xff52},
        };
        for (const auto &[name, keysym] : named)
            keys.insert(QString::fromLatin1(name), keysym);
        // The function keys' codes are consecutive: f1 is 0xffbe and f12 is 0xffbe + 11 = 0xffc9.
        for (int f = 1; f <= 12; ++f)
            keys.insert(QStringLiteral("f%1").arg(f), 0xffbe + quint32(f - 1));
        return keys;
    }();
    return table;
}

// ---------------------------------------------------------------------------
// The session

bool ScreenControl::captureAccessGranted() const
{
    // Access is judged by whether a main display is reported; nothing is captured.
    return platform::ScreenCapture::shared().mainDisplay().has_value();
}

bool ScreenControl::accessibilityTrusted() const
{
    return platform::SyntheticInput::shared().available();
}

void ScreenControl::begin()
{
    // perform() calls this every time, so within a running session it must change nothing; above
    // all it must not clear m_stopped, or an Esc would be forgotten at the next call.
    if (m_active)
        return;
    m_active = true;
    m_stopped = false;
    // Kept so that end() can hand it back to endScreenUse().
    m_hidden = platform::AppVisibility::shared().beginScreenUse();
    if (const std::optional<RunningApplication> app = LastActiveApp::shared().current())
        platform::AppVisibility::shared().activateApplication(app->pid);
    using Scope = platform::KeyWatch::Scope;
    for (const Scope scope : {Scope::global, Scope::local}) {
        // The handler only sets a flag, which perform() reads at the start of the next call. It
        // captures `this`, so the monitors in m_monitors must not outlive this object. A scope for
        // which no monitor is returned is skipped.
        auto monitor = platform::KeyWatch::shared().watchUserEscape(scope, [this] { m_stopped = true; });
        if (monitor)
            m_monitors.push_back(std::move(monitor));
    }
}

void ScreenControl::end()
{
    // Makes a second end(), or one without a session, do nothing.
    if (!m_active)
        return;
    m_active = false;
    // The exchange empties m_hidden, so nothing from this session is carried into the next one.
    platform::AppVisibility::shared().endScreenUse(std::exchange(m_hidden, {}));
    m_monitors.clear();
    m_session.cancel();
    // A fresh source, so that pauses in the next session don't start with the token just
    // cancelled.
    m_session = platform::CancellationSource();
}

QCoro::Task<> ScreenControl::pause(std::chrono::milliseconds duration)
{
    // Takes the session's token, which end() cancels. The short gaps inside click(), drag() and
    // type() use the input object's own pause and don't take this token.
    co_await platform::Clock::shared().sleep(duration, m_session.token());
}

// Opens the session if needed, then picks the action by the call's name. The call is taken by
// value so that it lives in the coroutine's frame: the references and pointers into its arguments
// are still used after a suspension.
QCoro::Task<Result> ScreenControl::perform(AgentAPI::ToolCall call)
{
    begin();
    // Checked after begin(), which clears the flag only when it opens a new session. The refusal
    // therefore lasts until end().
    if (m_stopped)
        co_return failure(stoppedText());

    const JSONValue &args = call.args;
    const QString &name = call.name;
    // "text" has three uses: the modifiers held during clicks, drags and scrolls, the characters
    // for "type", and the whole combination for "key".
    const QString *modifierText = textArgument(args, QStringLiteral("text"));
    const ModifierFlags modifiers = flags(modifierText ? *modifierText : QString());
    platform::SyntheticInput &input = platform::SyntheticInput::shared();

    // A point in the last full screenshot's pixels, in desktop points.
    const auto point = [this, &args](const char *key) -> std::optional<QPointF> {
        const std::optional<QList<double>> numbers = numbersArgument(args, QString::fromLatin1(key));
        if (!numbers || numbers->size() != 2)
            return std::nullopt;
        // With a scale of 0.5, the pixel [640, 360] becomes the desktop point (1280, 720). A list
        // that doesn't hold exactly two numbers counts as no point.
        return QPointF((*numbers)[0] / m_scale, (*numbers)[1] / m_scale);
    };
    const auto pointer = [&input] { return input.pointerPosition().value_or(QPointF(0, 0)); };

    if (name == QLatin1String("screenshot")) {
        co_return co_await screenshot(std::nullopt);
    } else if (name == QLatin1String("zoom")) {
        const std::optional<QList<double>> region = numbersArgument(args, QStringLiteral("region"));
        if (!region || region->size() != 4)
            co_return failure(QStringLiteral("zoom needs region [x0, y0, x1, y1]."));
        const QList<double> &r = *region;
        // Corners become an origin and a size: at a scale of 0.5, [100, 100, 300, 200] becomes the
        // point (200, 200) with size 400 × 200. The corners are pixels of the last full
        // screenshot, even after another zoom.
        const QRectF points(r[0] / m_scale, r[1] / m_scale, (r[2] - r[0]) / m_scale, (r[3] - r[1]) / m_scale);
        co_return co_await screenshot(points);
    } else if (name == QLatin1String("left_click") || name == QLatin1String("right_click")
               || name == QLatin1String("middle_click") || name == QLatin1String("double_click")
               || name == QLatin1String("triple_click")) {
        const MouseButton button = name == QLatin1String("right_click") ? MouseButton::right
            : name == QLatin1String("middle_click")                     ? MouseButton::middle
                                                                        : MouseButton::left;
        const int count = name == QLatin1String("double_click") ? 2 : name == QLatin1String("triple_click") ? 3 : 1;
        // Without a usable coordinate the click lands where the pointer is, or at (0, 0) when its
        // position isn't known.
        click(point("coordinate").value_or(pointer()), button, count, modifiers);
    } else if (name == QLatin1String("left_click_drag")) {
        const std::optional<QPointF> from = point("start_coordinate");
        const std::optional<QPointF> to = point("coordinate");
        if (!from || !to)
            co_return failure(QStringLiteral("left_click_drag needs start_coordinate and coordinate."));
        drag(*from, *to, modifiers);
    } else if (name == QLatin1String("mouse_move")) {
        const std::optional<QPointF> to = point("coordinate");
        if (!to)
            co_return failure(QStringLiteral("mouse_move needs coordinate."));
        input.moveTo(*to);
    } else if (name == QLatin1String("left_mouse_down")) {
        // Leaves the button down when the call ends; a later left_mouse_up releases it. Both act
        // at the current pointer and ignore any coordinate, so mouse_move calls go in between.
        input.buttonDown(MouseButton::left, pointer(), {}, 1);
    } else if (name == QLatin1String("left_mouse_up")) {
        input.buttonUp(MouseButton::left, pointer(), {}, 1);
    } else if (name == QLatin1String("cursor_position")) {
        const QPointF at = pointer();
        // The reverse of point(): desktop points are multiplied by the scale, so the answer can be
        // used as a coordinate in a later call.
        co_return Result{QStringLiteral("X=%1, Y=%2").arg(truncated(at.x() * m_scale)).arg(truncated(at.y() * m_scale)),
                         std::nullopt, false};
    } else if (name == QLatin1String("scroll")) {
        // The coordinate is optional here; without it the scroll happens wherever the pointer
        // already is.
        if (const std::optional<QPointF> at = point("coordinate"))
            input.moveTo(*at);
        const QString *direction = textArgument(args, QStringLiteral("scroll_direction"));
        const double amount = numberArgument(args, QStringLiteral("scroll_amount")).value_or(3.0);
        scroll(direction ? *direction : QString(), truncated(amount), modifiers);
    } else if (name == QLatin1String("type")) {
        type(modifierText ? *modifierText : QString());
    } else if (name == QLatin1String("key")) {
        const QString text = modifierText ? *modifierText : QString();
        const std::optional<KeyCombination> combination = key(text);
        if (!combination)
            co_return failure(QStringLiteral("Unknown key \"%1\".").arg(text));
        const double repeat = numberArgument(args, QStringLiteral("repeat")).value_or(1.0);
        // Any number ends up in 1 to 100: 0 gives one press, 2.9 gives two and 500 gives 100.
        const int presses = std::clamp(truncated(repeat), 1, kMaximumRepeat);
        for (int i = 0; i < presses; ++i) {
            input.keyDown(combination->first, combination->second);
            input.keyUp(combination->first, combination->second);
            input.pause(kKeyGap);
        }
    } else if (name == QLatin1String("wait")) {
        // Missing means 1 second, and the range is 0 to 30. The action pause below is added, so a
        // wait of 1.5 takes 1500 ms and then 250 ms.
        const double seconds = std::clamp(numberArgument(args, QStringLiteral("duration")).value_or(1.0), 0.0, kMaximumWait);
        co_await pause(std::chrono::milliseconds(qint64(std::llround(seconds * 1000.0))));
    } else {
        co_return failure(QStringLiteral("Tarnbolt can't do %1 on this computer.").arg(name));
    }
    // Pictures, cursor_position and failures have returned before this point, so they don't wait.
    co_await pause(kActionPause);
    co_return Result{kOK, std::nullopt, false};
}

// ---------------------------------------------------------------------------
// Input

void ScreenControl::click(QPointF point, MouseButton button, int count, ModifierFlags modifiers)
{
    platform::SyntheticInput &input = platform::SyntheticInput::shared();
    input.moveTo(point);
    input.pause(kClickSettle);
    for (int i = 1; i <= count; ++i) {
        // The running number goes with each press and release, so a double click is posted as
        // click 1 and then click 2, not as two single clicks.
        input.buttonDown(button, point, modifiers, i);
        input.buttonUp(button, point, modifiers, i);
        input.pause(kClickGap);
    }
}

void ScreenControl::drag(QPointF from, QPointF to, ModifierFlags modifiers)
{
    platform::SyntheticInput &input = platform::SyntheticInput::shared();
    input.moveTo(from);
    input.buttonDown(MouseButton::left, from, modifiers, 1);
    for (int i = 1; i <= kDragSteps; ++i) {
        // Evenly spaced points on the straight line, the last one at `to`: from (0, 0) to (300,
        // 150) the first step is (20, 10). The button is released only after the pointer has
        // arrived.
        input.leftDragged(from + (to - from) * i / kDragSteps, modifiers);
        input.pause(kDragStep);
    }
    input.buttonUp(MouseButton::left, to, modifiers, 1);
}

void ScreenControl::scroll(const QString &direction, int amount, ModifierFlags modifiers)
{
    // An amount of 0 or below still scrolls one line, and 200 scrolls 50.
    const int lines = std::clamp(amount, 1, 50);
    int vertical = 0;
    int horizontal = 0;
    // Up and left are positive, down and right negative. A missing or unknown direction ends in
    // the last branch and scrolls right.
    if (direction == QLatin1String("up"))
        vertical = lines;
    else if (direction == QLatin1String("down"))
        vertical = -lines;
    else if (direction == QLatin1String("left"))
        horizontal = lines;
    else
        horizontal = -lines;
    platform::SyntheticInput::shared().scrollLines(vertical, horizontal, modifiers);
}

void ScreenControl::type(const QString &text)
{
    platform::SyntheticInput &input = platform::SyntheticInput::shared();
    qsizetype start = 0;
    while (start < text.size()) {
        // A text of 40 units goes out as 16, 16 and 8; an empty text posts nothing.
        qsizetype length = std::min<qsizetype>(kTypeChunk, text.size() - start);
        // A chunk never ends between the two halves of a surrogate pair.
        if (length > 1 && start + length < text.size() && text[start + length - 1].isHighSurrogate()
            && text[start + length].isLowSurrogate())
            --length;
        input.typeText(text.mid(start, length));
        input.pause(kTypeChunkGap);
        start += length;
    }
}

// ---------------------------------------------------------------------------
// Screenshots

QCoro::Task<Result> ScreenControl::screenshot(std::optional<QRectF> region)
{
    platform::ScreenCapture &capture = platform::ScreenCapture::shared();
    const std::optional<platform::ScreenCapture::Display> display = capture.mainDisplay();
    // An empty size is refused here because the scale below divides by the longer side.
    if (!display || display->size.isEmpty())
        co_return failure(QStringLiteral("No display to capture."));

    QRectF source;
    QSize size;
    if (!region) {
        const double width = display->size.width();
        const double height = display->size.height();
        // A 2560 × 1440 display gives 1280 / 2560 = 0.5 and a 1280 × 720 picture; the limit of 1.0
        // leaves smaller displays unscaled.
        const double scale = std::min(kFullLongSide / std::max(width, height), 1.0);
        // Only a full screenshot changes the scale. A zoom must leave it alone, since coordinates
        // keep referring to the last full picture.
        m_scale = scale;
        source = QRectF(QPointF(0, 0), display->size);
        size = QSize(truncated(width * scale), truncated(height * scale));
    } else {
        // Pixels per point of the display; 2 is assumed when none is reported.
        const double backing = display->backingScaleFactor > 0 ? display->backingScaleFactor : 2.0;
        const double longest = std::max(region->width(), region->height());
        // Enlarges up to the long-side limit but not beyond the display's own pixels: a 400 × 200
        // region on a display with factor 2 gets min(3.92, 2) = 2, so 800 × 400. A longest side of
        // 1 or less skips the division, which could otherwise be by zero.
        const double zoom = longest > 1 ? std::min(kZoomLongSide / longest, backing) : std::min(backing, kZoomLongSide);
        source = *region;
        // The floor of 1 keeps a tiny or inverted region from asking for a picture without width
        // or height.
        size = QSize(std::max(truncated(region->width() * zoom), 1), std::max(truncated(region->height() * zoom), 1));
    }

    const platform::ScreenCapture::Result captured = co_await capture.captureDisplay(source, size);
    if (!captured.succeeded())
        co_return failure(QStringLiteral("Couldn't capture the screen: %1.")
                              .arg(captured.failure.isEmpty() ? QStringLiteral("No picture came back") : captured.failure));

    QByteArray jpeg;
    // The buffer writes straight into `jpeg`, so the bytes are there as soon as the writer is
    // done.
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(kJpegQuality);
    if (!writer.write(captured.image) || jpeg.isEmpty())
        co_return failure(QStringLiteral("Couldn't encode the screenshot."));
    // A picture result has an empty text and carries the JPEG as base64.
    co_return Result{QString(), QString::fromLatin1(jpeg.toBase64()), false};
}

} // namespace tarnbolt
