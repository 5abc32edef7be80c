// The screen-text fallback: when the accessibility text is thin, which window
// is read, how much of its text is used, and the once-per-application offer.

#include "tarnbolt/tools/ScreenText.h"

#include "util/Shared.h"
#include "support/TextFixtures.h"
#include "platform/ocr/TextRecognizer.h"
#include "platform/settings/SettingsStore.h"
#include "support/TestSupport.h"
#include "tarnbolt/designkit/DesignSystem.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace tarnbolt;
using platform::SharedOverride;
using ScreenText::ScreenWindow;

namespace {

// Checks the screen-text fallback with a scripted window source and a recognizer of fixed text in
// place of the shared ones. A test sets the window list, the access state and the picture, runs a
// read, then looks at the result and at the calls the fake recorded. The fixture also swaps in
// settings held in memory, so what one test marks as offered or requested does not reach the next.
// One test puts the Tesseract recognizer back, and the last loads the offer card in a QML engine
// of its own while collecting warnings.
class FakeWindowSource final : public ScreenText::WindowSource {
public:
    bool allowed = true;
    // The answer to the next access request. It is copied into allowed, so captureAllowed() agrees
    // with it afterwards.
    bool grantOnRequest = false;
    int requests = 0;
    int settingsOpened = 0;
    // Two kinds of nothing: nullopt means the list could not be had, an empty list means no window
    // is on screen.
    std::optional<QList<ScreenWindow>> windows = QList<ScreenWindow>{};
    // Not 1, so that a capture asked for in points instead of pixels shows up in the recorded
    // sizes.
    double scale = 2.0;
    std::optional<QImage> picture = QImage(10, 10, QImage::Format_RGB32);
    // Window id and requested pixel size in call order; a window without an id would be recorded
    // as 0.
    QList<std::pair<quint64, QSize>> captures;

    bool captureAllowed() const override { return allowed; }
    bool requestCaptureAccess() override
    {
        ++requests;
        allowed = grantOnRequest;
        return allowed;
    }
    void openCaptureSettings() override { ++settingsOpened; }
    std::optional<QList<ScreenWindow>> onScreenWindows() const override { return windows; }
    double backingScale() const override { return scale; }
    // Returns the set picture whatever size is asked for; the size is only recorded.
    QCoro::Task<std::optional<QImage>> capture(ScreenWindow window, QSize pixels) override
    {
        captures.append({window.id.value_or(0), pixels});
        co_return picture;
    }
};

// Tests list windows front to back, so a window's place in the list is its stacking.
ScreenWindow window(quint64 id, qint64 pid, QRectF frame, bool ordinary = true)
{
    return ScreenWindow{id, pid, ordinary, frame};
}

// The pid ties windows to the application, while the identifier in the third field is what the
// settings remember for offers.
const RunningApplication kEditor{4242, QStringLiteral("Editor"), QStringLiteral("org.example.Editor")};

class ScreenTextTest : public ::testing::Test {
protected:
    ScreenTextTest()
    {
        auto source = std::make_unique<FakeWindowSource>();
        // Taken before the move, because the override owns the fake from then on and the tests
        // still need to reach it.
        m_source = source.get();
        m_sourceOverride.emplace(std::move(source));
        auto recognizer = std::make_unique<platform::FakeTextRecognizer>(QStringLiteral("Window words"));
        m_recognizer = recognizer.get();
        m_recognizerOverride.emplace(std::move(recognizer));
    }

    std::optional<QString> read(const RunningApplication &app = kEditor)
    {
        return test::run(ScreenText::read(app));
    }

    SharedOverride<platform::SettingsStore> m_settings{std::make_unique<platform::MemorySettingsStore>()};
    // Optional so that the constructor can fill it after keeping the raw pointer; the recognizer's
    // can also be reset within a test.
    std::optional<SharedOverride<ScreenText::WindowSource>> m_sourceOverride;
    std::optional<SharedOverride<platform::TextRecognizer>> m_recognizerOverride;
    FakeWindowSource *m_source = nullptr;
    // Not to be used once a test has reset m_recognizerOverride.
    platform::FakeTextRecognizer *m_recognizer = nullptr;
};

} // namespace

TEST(ScreenTextThin, CountsTheCharactersAfterTheHeading)
{
    const QString heading = QStringLiteral("Active application: Editor\n");
    // Each context is paired with whether it counts as thin; the limit is 120 characters after the
    // first line. The 119 emoji take 238 UTF-16 units, so counting units instead of visible
    // characters would wrongly pass the limit.
    const std::pair<QString, bool> cases[] = {
        {heading, true},
        {QString(), true},
        {heading + QString(119, QLatin1Char('x')), true},
        {heading + QString(120, QLatin1Char('x')), false},
        // Line breaks and empty lines do not count; 60 + 60 is enough.
        {heading + QString(60, QLatin1Char('x')) + "\n\n\n" + QString(60, QLatin1Char('y')), false},
        {heading + QString(59, QLatin1Char('x')) + "\n\n\n" + QString(60, QLatin1Char('y')), true},
        // Characters as the reader sees them: an emoji outside the basic
        // plane is two UTF-16 units, a letter with a combining accent two
        // code points, a flag two of each; each is one character.
        {heading + QString(119, QLatin1Char('x')).replace(QLatin1Char('x'), QStringLiteral("\U0001F600")), true},
        {heading + QString(119, QLatin1Char('x')).replace(QLatin1Char('x'), QStringLiteral("e\u0301")), true},
        {heading + QString(119, QLatin1Char('x')).replace(QLatin1Char('x'), QStringLiteral("\U0001F1E9\U0001F1EA")), true},
        {heading + QString(120, QLatin1Char('x')).replace(QLatin1Char('x'), QStringLiteral("\U0001F600")), false},
        // The first line is the heading even when it is long.
        {QString(500, QLatin1Char('h')), true},
    };
    for (const auto &[context, thin] : cases)
        EXPECT_EQ(ScreenText::isThin(context), thin) << context.left(80).toStdString();
}

TEST_F(ScreenTextTest, ReadsTheApplicationsFrontmostOrdinaryWindow)
{
    // Window 1 drops out by its pid and window 2 by its kind. Window 3 is then taken because it
    // comes before window 4, although 4 is larger.
    m_source->windows = QList<ScreenWindow>{
        window(1, 999, QRectF(0, 0, 800, 600)),                    // another application, in front
        window(2, kEditor.pid, QRectF(0, 0, 300, 40), false),      // the editor's tool panel
        window(3, kEditor.pid, QRectF(10, 20, 640.7, 480.4)),      // the editor's document
        window(4, kEditor.pid, QRectF(0, 0, 1000, 800)),           // behind it
    };
    EXPECT_EQ(read(), QStringLiteral("Window words"));
    ASSERT_EQ(m_source->captures.size(), 1);
    EXPECT_EQ(m_source->captures[0].first, 3u);
    // 640.7 × 2 = 1281.4 gives 1281, and 480.4 × 2 = 960.8 gives 960, where rounding would give
    // 961.
    EXPECT_EQ(m_source->captures[0].second, QSize(1281, 960)); // pixels at the backing scale, fractions dropped
}

TEST_F(ScreenTextTest, GivesNothingWhenTheWindowCannotBeRead)
{
    struct Case {
        const char *name;
        std::function<void(FakeWindowSource &)> setUp;
    };
    const Case cases[] = {
        {"capture not allowed", [](FakeWindowSource &s) { s.allowed = false; }},
        {"no window list", [](FakeWindowSource &s) { s.windows = std::nullopt; }},
        {"no window of the application",
         [](FakeWindowSource &s) { s.windows = QList<ScreenWindow>{window(1, 7, QRectF(0, 0, 800, 600))}; }},
        {"frontmost window is a 90-point palette",
         [](FakeWindowSource &s) {
             // The palette counts as ordinary here, so its width alone rules it out. The read then
             // gives up and does not move on to the 900-point window behind it.
             s.windows = QList<ScreenWindow>{window(1, kEditor.pid, QRectF(0, 0, 90, 400)),
                                             window(2, kEditor.pid, QRectF(0, 0, 900, 700))};
         }},
        {"exactly 100 points wide",
         [](FakeWindowSource &s) { s.windows = QList<ScreenWindow>{window(1, kEditor.pid, QRectF(0, 0, 100, 400))}; }},
        {"window without a number",
         [](FakeWindowSource &s) {
             // Kind, pid and size would all do; only the missing id stops the read.
             s.windows = QList<ScreenWindow>{ScreenWindow{std::nullopt, kEditor.pid, true, QRectF(0, 0, 800, 600)}};
         }},
        {"capture fails",
         [](FakeWindowSource &s) {
             s.windows = QList<ScreenWindow>{window(1, kEditor.pid, QRectF(0, 0, 800, 600))};
             s.picture = std::nullopt;
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FakeWindowSource &source = *m_source;
        // Assigned in place, so the override and m_source keep pointing at the same object while
        // its settings and recorded captures start afresh.
        source = FakeWindowSource();
        c.setUp(source);
        EXPECT_EQ(read(), std::nullopt);
        // Only this case gets as far as asking for a picture; the others must stop before that.
        // QByteArray compares the text, where two bare char pointers would compare addresses.
        const bool mayCapture = QByteArray(c.name) == "capture fails";
        EXPECT_EQ(source.captures.size(), mayCapture ? 1 : 0);
    }
    EXPECT_TRUE(m_recognizer->sizes().isEmpty());

    m_source->windows = QList<ScreenWindow>{window(1, kEditor.pid, QRectF(0, 0, 800, 600))};
    m_recognizer->setText(QString());
    EXPECT_EQ(read(), std::nullopt) << "a window without text gives nothing";
}

TEST_F(ScreenTextTest, KeepsTheFirst8000CharactersOfALongText)
{
    m_source->windows = QList<ScreenWindow>{window(1, kEditor.pid, QRectF(0, 0, 800, 600))};
    // The cut at 8000 falls well inside the 12000 leading a's, so a result holding any b was taken
    // from the wrong end.
    const QString longText = QString(12000, QLatin1Char('a')) + QString(8000, QLatin1Char('b'));
    m_recognizer->setText(longText);
    EXPECT_EQ(read(), longText.left(8000));
}

TEST_F(ScreenTextTest, RecognisesACapturedWindowForReal)
{
    m_recognizerOverride.reset(); // back to Tesseract
    // The frame only has to pass the window choice; the recognised picture keeps its own size.
    m_source->windows = QList<ScreenWindow>{window(1, kEditor.pid, QRectF(0, 0, 640, 400))};
    m_source->picture = test::textImage({"Unsaved changes", "Save before closing"});
    EXPECT_EQ(read(), QStringLiteral("Unsaved changes\nSave before closing"));
}

TEST_F(ScreenTextTest, OffersOncePerApplicationOnlyWithoutCaptureAccess)
{
    // Without an identifier there is nothing to remember the application by, so it is not offered
    // and marking it stores nothing.
    const RunningApplication bare{77, QStringLiteral("a.out"), QString()};
    const RunningApplication other{88, QStringLiteral("Viewer"), QStringLiteral("org.example.Viewer")};

    m_source->allowed = true;
    EXPECT_FALSE(ScreenText::shouldOffer(kEditor)) << "with access the failure has another cause";

    m_source->allowed = false;
    EXPECT_TRUE(ScreenText::shouldOffer(kEditor));
    EXPECT_FALSE(ScreenText::shouldOffer(bare));
    ScreenText::markOffered(kEditor);
    // Marking twice must leave a single entry, which the stored list below confirms.
    ScreenText::markOffered(kEditor);
    ScreenText::markOffered(bare);
    EXPECT_FALSE(ScreenText::shouldOffer(kEditor));
    EXPECT_TRUE(ScreenText::shouldOffer(other));
    ScreenText::markOffered(other);
    EXPECT_EQ(platform::SettingsStore::shared().stringListValue("tarnbolt.screenTextOfferedApps"),
              (QStringList{"org.example.Editor", "org.example.Viewer"}));
}

TEST_F(ScreenTextTest, AsksForAccessOnceThenShowsTheSettings)
{
    struct Case {
        const char *name;
        bool grant;
        int settingsAfterFirst;
    };
    for (const Case c : {Case{"granted", true, 0}, Case{"refused", false, 1}}) {
        SCOPED_TRACE(c.name);
        // A fresh store for each round: the request flag saved in the granted round would
        // otherwise keep the refused round from asking at all.
        SharedOverride<platform::SettingsStore> settings{std::make_unique<platform::MemorySettingsStore>()};
        *m_source = FakeWindowSource();
        m_source->allowed = false;
        m_source->grantOnRequest = c.grant;

        ScreenText::requestAccess();
        EXPECT_EQ(settings->boolValue("tarnbolt.screenTextRequested"), true);
        EXPECT_EQ(m_source->requests, 1);
        // A grant needs no settings page, a refusal opens it at once.
        EXPECT_EQ(m_source->settingsOpened, c.settingsAfterFirst);

        ScreenText::requestAccess();
        EXPECT_EQ(m_source->requests, 1) << "the system is asked only once";
        // The second call goes straight to the settings, even after a grant: the count goes from 0
        // to 1 when granted and from 1 to 2 when refused.
        EXPECT_EQ(m_source->settingsOpened, c.settingsAfterFirst + 1);
    }
}

namespace {

// Global because a Qt message handler is a plain function pointer and cannot carry state.
QStringList g_warnings;

void collectWarnings(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (type != QtDebugMsg && type != QtInfoMsg)
        g_warnings.append(message);
}

} // namespace

TEST(ScreenTextOfferCard, NamesTheApplicationAndReportsBothButtons)
{
    DesignKit::registerTypes();
    g_warnings.clear();
    const QtMessageHandler previous = qInstallMessageHandler(collectWarnings);
    // Declared before the component and the card, so it is destroyed after both.
    QQmlEngine engine;
    QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/tarnbolt/tools/ScreenTextOfferCard.qml")));
    std::unique_ptr<QObject> card(component.createWithInitialProperties({{"appName", "Editor"}}));
    // Put back before the first assertion, since a failing ASSERT returns at once and would leave
    // the collector installed for later tests.
    qInstallMessageHandler(previous);
    ASSERT_TRUE(card) << component.errorString().toStdString();
    EXPECT_EQ(g_warnings, QStringList());

    const auto textOf = [&card](const char *name) {
        QObject *child = card->findChild<QObject *>(QString::fromLatin1(name));
        // The marker tells a child that was not found from one whose text is empty.
        return child ? child->property("text").toString() : QStringLiteral("<missing>");
    };
    EXPECT_EQ(textOf("title"), QStringLiteral("Tarnbolt couldn't read the text in Editor"));
    EXPECT_EQ(textOf("explanation"), QStringLiteral("Allow Screen Recording and Tarnbolt can read the window instead. "
                                                    "The picture stays on your computer; only its text is used."));
    EXPECT_EQ(textOf("allowButton"), QStringLiteral("Allow"));
    EXPECT_EQ(textOf("notNowButton"), QStringLiteral("Not now"));

    // The card's type exists only in QML, so its signals are named by string.
    QSignalSpy allowed(card.get(), SIGNAL(allow()));
    QSignalSpy dismissed(card.get(), SIGNAL(dismiss()));
    // Emits the button's signal by name, which needs neither a window nor a mouse event.
    QMetaObject::invokeMethod(card->findChild<QObject *>(QStringLiteral("allowButton")), "clicked");
    EXPECT_EQ(allowed.count(), 1);
    EXPECT_EQ(dismissed.count(), 0);
    QMetaObject::invokeMethod(card->findChild<QObject *>(QStringLiteral("notNowButton")), "clicked");
    // The spies keep counting across both clicks, so a 1 here means that the second button did not
    // also report allow.
    EXPECT_EQ(allowed.count(), 1);
    EXPECT_EQ(dismissed.count(), 1);
}
