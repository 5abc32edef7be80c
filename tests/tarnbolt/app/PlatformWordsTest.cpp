// Everything a user sees names this desktop's keys, places and programs: no
// "Mac", no key signs of another desktop, no Finder, Dock, trackpad or System
// Settings. Two nets: every string literal of the sources (views, presenters,
// the remote's messages, what the agent is told), and the texts the
// presenters put together at run time (where a key name is joined into a
// sentence).

#include "tarnbolt/command/CommandBarRules.h"
#include "tarnbolt/command/KeyboardShortcutOption.h"
#include "tarnbolt/command/QuickActions.h"
#include "tarnbolt/menubar/HelpView.h"
#include "tarnbolt/menubar/MenuBarLibrary.h"
#include "tarnbolt/model/TarnboltModel.h"
#include "tarnbolt/notch/NotchTools.h"
#include "tarnbolt/notch/Probes.h"
#include "tarnbolt/onboarding/OnboardingDemos.h"
#include "tarnbolt/onboarding/OnboardingPages.h"
#include "tarnbolt/routines/run/RoutineRunner.h"
#include "tarnbolt/shortcuts/CustomShortcut.h"
#include "tarnbolt/shortcuts/ShortcutLabels.h"
#include "tarnbolt/telegram/PhoneText.h"
#include "tarnbolt/tools/Cleanup.h"
#include "tarnbolt/voice/VoiceKeys.h"

#include "gesturekit/StrokeCapture.h"
#include "platform/input/KeyNames.h"
#include "platform/settings/SettingsStore.h"
#include "util/Shared.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace tarnbolt {
namespace {

// What must not reach the user here. Case matters: "mac" in an identifier or
// a symbol name ("macwindow") is no word a user reads.
const QRegularExpression &forbidden()
{
    static const QRegularExpression words(QStringLiteral(
        R"(\bMacs?\b|macOS|⌘|⌥|⌃|\bFinder\b|\bDock\b|trackpad|\bApple\b|System Settings|Safari ▸|Spotlight|Xcode)"
        // Hardware a desktop computer lacks (the word as a text shows it, not
        // the "notch" of an identifier), another desktop's installers, and
        // its key names in key tips and tooltips.
        R"(|(?<![.\w])Notch\b|\b[Tt]he notch\b|\.dmg\b|\.m?pkg\b|\bOption\+|\bCmd\+|\bCommand\+|MacBot|one finger on the touchpad)"));
    return words;
}

QString forbiddenIn(const QString &text)
{
    const QRegularExpressionMatch match = forbidden().match(text);
    return match.hasMatch() ? match.captured() : QString();
}

// The string literals of a C++, QML or JavaScript source, comments left out,
// with \uXXXX and \UXXXXXXXX escapes read.
struct Literal {
    int line;
    QString text;
};

QString unescaped(const QString &body)
{
    QString out;
    for (qsizetype i = 0; i < body.size(); ++i) {
        if (body[i] != u'\\' || i + 1 >= body.size()) {
            out += body[i];
            continue;
        }
        const QChar kind = body[i + 1];
        const int digits = kind == u'u' ? 4 : kind == u'U' ? 8 : 0;
        bool ok = false;
        const uint code = digits ? body.mid(i + 2, digits).toUInt(&ok, 16) : 0;
        if (ok) {
            const char32_t scalar = code;
            out += QString::fromUcs4(&scalar, 1);
            i += 1 + digits;
        } else {
            out += kind;
            ++i;
        }
    }
    return out;
}

QList<Literal> literalsOf(const QString &source)
{
    QList<Literal> literals;
    int line = 1;
    qsizetype i = 0;
    const qsizetype n = source.size();
    const auto onlySpaceBefore = [&](qsizetype at) {
        const qsizetype start = source.lastIndexOf(u'\n', at) + 1; // 0 on the first line
        return QStringView(source).mid(start, at - start).trimmed().isEmpty();
    };
    while (i < n) {
        const QChar c = source[i];
        if (c == u'\n') {
            ++line;
            ++i;
        } else if (c == u'#' && onlySpaceBefore(i)) {
            // A preprocessor line (an #include names a header, not a text).
            while (i < n && source[i] != u'\n')
                ++i;
        } else if (c == u'/' && i + 1 < n && source[i + 1] == u'/') {
            while (i < n && source[i] != u'\n')
                ++i;
        } else if (c == u'/' && i + 1 < n && source[i + 1] == u'*') {
            const qsizetype end = source.indexOf(QLatin1String("*/"), i + 2);
            const qsizetype stop = end < 0 ? n : end + 2;
            line += int(QStringView(source).mid(i, stop - i).count(u'\n'));
            i = stop;
        } else if (c == u'R' && i + 2 < n && source[i + 1] == u'"'
                   && (i == 0 || !(source[i - 1].isLetterOrNumber() || source[i - 1] == u'_'))) {
            // A raw string: R"delimiter( … )delimiter".
            const qsizetype open = source.indexOf(u'(', i + 2);
            const QString close = u')' + source.mid(i + 2, open - i - 2) + u'"';
            const qsizetype end = source.indexOf(close, open + 1);
            const qsizetype stop = end < 0 ? n : end;
            literals.append({line, source.mid(open + 1, stop - open - 1)});
            line += int(QStringView(source).mid(i, stop - i).count(u'\n'));
            i = stop + close.size();
        } else if (c == u'"' || c == u'\'') {
            qsizetype j = i + 1;
            while (j < n && source[j] != c && source[j] != u'\n')
                j += source[j] == u'\\' ? 2 : 1;
            literals.append({line, unescaped(source.mid(i + 1, j - i - 1))});
            i = j + 1;
        } else {
            ++i;
        }
    }
    return literals;
}

// Literals that may name another desktop's things because no user reads them
// as an instruction: stored data read in today's words, and the command
// rules that recognise what an agent might type.
bool allowed(const QString &path)
{
    static const QStringList files = {
        QStringLiteral("src/tarnbolt/shortcuts/ShortcutLabels.cpp"), // the old labels, read as the new ones
        QStringLiteral("src/tarnbolt/shell/CommandSafety.cpp"),      // process names in the killall rule
        QStringLiteral("src/platform/spotlight/FileTree.cpp"),       // the package folders the search skips
    };
    // What only the fakes of the desktop's layers show (a test's stand-in
    // data) is no text a user reads.
    if (QFileInfo(path).fileName().startsWith(QLatin1String("Fake")))
        return true;
    return std::any_of(files.cbegin(), files.cend(), [&](const QString &file) { return path.endsWith(file); });
}

TEST(PlatformWords, NoSourceTextNamesAnotherDesktop)
{
    const QString root = QStringLiteral(TARNBOLT_SOURCE_DIR) + QStringLiteral("/src");
    QDirIterator files(root, {QStringLiteral("*.cpp"), QStringLiteral("*.h"), QStringLiteral("*.qml"),
                              QStringLiteral("*.js")},
                       QDir::Files, QDirIterator::Subdirectories);
    int scanned = 0;
    QStringList found;
    while (files.hasNext()) {
        const QString path = files.next();
        if (allowed(path))
            continue;
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
        ++scanned;
        for (const Literal &literal : literalsOf(QString::fromUtf8(file.readAll()))) {
            const QString word = forbiddenIn(literal.text);
            if (!word.isEmpty())
                found << QStringLiteral("%1:%2: “%3” in “%4”")
                             .arg(QDir(root).relativeFilePath(path))
                             .arg(literal.line)
                             .arg(word, literal.text.left(120));
        }
    }
    EXPECT_GT(scanned, 300);
    EXPECT_TRUE(found.isEmpty()) << found.join(u'\n').toStdString();
}

TEST(PlatformWords, TheSourceReaderFindsWhatIsHiddenInEscapesAndSkipsComments)
{
    const QString source = QStringLiteral(
        "// the Mac in a comment\n#include \"platform/spotlight/Spotlight.h\"\n"
        "/* and ⌘ in a block\n comment */ f(\"tap \\u2318\");\n"
        "text: qsTr('Show in Finder')\n"
        "R\"x(raw \"Dock\" text)x\" + \"it's\"\n");
    const QList<Literal> literals = literalsOf(source);
    ASSERT_EQ(literals.size(), 4);
    EXPECT_EQ(literals[0].text, QStringLiteral("tap ⌘"));
    EXPECT_EQ(literals[0].line, 4);
    EXPECT_EQ(literals[1].text, QStringLiteral("Show in Finder"));
    EXPECT_EQ(literals[2].text, QStringLiteral("raw \"Dock\" text"));
    EXPECT_EQ(literals[2].line, 6);
    EXPECT_EQ(literals[3].text, QStringLiteral("it's"));
    for (const Literal &literal : literals.mid(0, 3))
        EXPECT_FALSE(forbiddenIn(literal.text).isEmpty()) << literal.text.toStdString();
    // Hardware, installers and key names of another desktop.
    for (const char *wrong : {"Open from the notch", "Notch — Hover the top of the screen", "installers (.dmg, .pkg)",
                              "Option+Space", "Cmd+K", "Press ⌥ twice", "@TarnboltMacBot",
                              "draw a letter with one finger on the touchpad"})
        EXPECT_FALSE(forbiddenIn(QString::fromUtf8(wrong)).isEmpty()) << wrong;
    // Identifiers and symbol names are no words.
    for (const char *fine : {"macwindow", "com.apple.finder", "Machine", "Docker", "CaselessFinder", "Super+Shift+Space",
                             "notch", "showNotch", "NotchIsland.qml", "Alt+Space", "the package.json"})
        EXPECT_TRUE(forbiddenIn(QString::fromUtf8(fine)).isEmpty()) << fine;
}

// The texts the presenters put together, every key choice included.
QStringList producedTexts()
{
    QStringList texts;
    for (const KeyboardShortcutOption &option : KeyboardShortcutOption::allCases())
        texts << option.displayName;
    for (const VoiceKey key : VoiceKey::allCases())
        texts << key.label() << key.shortLabel();
    for (const gestures::GestureTriggerKey key : gestures::GestureTriggerKey::allCases())
        texts << key.name() << key.symbol();
    using Key = VoiceState::Key;
    using Trigger = KeyTips::GestureTrigger;
    for (const Key voice : {Key::doubleOption, Key::rightCommand, Key::rightOption, Key::control, Key::function}) {
        texts << PromptRules::voiceKeyPhrase(voice);
        for (const Trigger trigger : {Trigger::option, Trigger::control, Trigger::function}) {
            for (const bool linked : {false, true}) {
                KeyTips::Inputs in;
                in.voiceEnabled = in.gesturesEnabled = in.telegramAvailable = true;
                in.voiceKey = voice;
                in.trigger = trigger;
                in.telegramLinked = linked;
                for (const KeyTips::Pill &pill : KeyTips::pills(in))
                    texts << pill.text << pill.tooltip;
            }
        }
    }
    texts << PromptRules::samplePrompts() << PromptRules::placeholderPrompts() << HideBubbleHint::message();
    texts << *ResultRules::errorSuggestion(QStringLiteral("Failed: Permission denied"));
    for (const QuickAction &action : TarnboltQuickActions::all())
        texts << action.label << action.shortLabel << action.prompt;
    for (const QList<MenuBarItem> *items : {&MenuBarLibrary::routines(), &MenuBarLibrary::shortcuts()}) {
        for (const MenuBarItem &item : *items)
            texts << item.title << item.detail << item.prompt;
    }
    for (const QVariant &tip : HelpContent::gettingStarted())
        texts << tip.toMap().value(QStringLiteral("title")).toString() << tip.toMap().value(QStringLiteral("detail")).toString();
    for (const QVariant &topic : HelpContent::faq())
        texts << topic.toMap().value(QStringLiteral("question")).toString()
              << topic.toMap().value(QStringLiteral("answer")).toString();
    for (const OnboardingExamples::Capability &capability : OnboardingExamples::capabilities())
        texts << capability.title << capability.detail << capability.prompt << capability.results;
    for (const OnboardingExamples::GestureExample &example : OnboardingExamples::gestureExamples())
        texts << example.title << example.detail;
    texts << PermissionsPageState::howToText() << AllSetPageState::shortcutName(KeyboardShortcutOption::defaultID);
    texts << PhoneText::helpText() << RoutineRunner::kPreface;
    for (const NotchTool tool : {NotchTool::slow, NotchTool::battery, NotchTool::clean, NotchTool::color, NotchTool::joke})
        texts << NotchTools::chipTitle(tool);
    texts << BatteryProbe::NoBattery().description();
    for (const std::shared_ptr<CleanupCategory> &category : Cleanup::makeDefaultCategories(CleanupPlaces::ofHome(QStringLiteral("/home/ana"))))
        texts << category->name;
    return texts;
}

TEST(PlatformWords, ThePresentersTextsNameOnlyWhatIsHere)
{
    const QStringList texts = producedTexts();
    EXPECT_GT(texts.size(), 200);
    QStringList found;
    for (const QString &text : texts) {
        if (!forbiddenIn(text).isEmpty())
            found << text;
    }
    EXPECT_TRUE(found.isEmpty()) << found.join(u'\n').toStdString();
}

// The examples the request fields rotate through (the composer's, the
// popover's from its library) and the pinned suggestions of the command
// window, the prompt panel and the popover name programs a user of this
// desktop has: Thunderbird, Element and Jitsi Meet, Bluetooth headphones, not
// another desktop's mail, meetings or earbuds.
TEST(PlatformWords, ThePlaceholdersExamplesNameProgramsOfThisDesktop)
{
    static const QRegularExpression elsewhere(QStringLiteral(R"(Outlook|\bTeams\b|AirPods|iCal\b|FaceTime|iMessage)"));
    QStringList examples = PromptRules::placeholderPrompts() + MenuBarLibrary::placeholderPrompts()
        + MenuBarLibrary::pinnedLabels() + TarnboltQuickActions::commandPaletteLabels();
    for (const QList<MenuBarItem> *items : {&MenuBarLibrary::routines(), &MenuBarLibrary::shortcuts()}) {
        for (const MenuBarItem &item : *items)
            examples << item.title << item.detail;
    }
    for (const QuickAction &action : TarnboltQuickActions::pinnedForCommandWindow())
        examples << action.label << action.shortLabel << action.prompt;
    QStringList found;
    for (const QString &text : examples) {
        if (elsewhere.match(text).hasMatch())
            found << text;
    }
    EXPECT_TRUE(found.isEmpty()) << found.join(u'\n').toStdString();
    EXPECT_TRUE(MenuBarLibrary::placeholderPrompts().join(u' ').contains(QLatin1String("Thunderbird")));
}

TEST(PlatformWords, KeysAreNamedAsTheBindingIs)
{
    using platform::HotKeyCombination;
    namespace Keys = platform::KeyNames;
    const struct {
        HotKeyCombination combination;
        const char *text;
        QStringList keycaps;
    } cases[] = {
        {{Keys::kSpace, platform::HotKeySuper | platform::HotKeyShift}, "Super+Shift+Space", {"Super", "Shift", "Space"}},
        {{Keys::kSpace, platform::HotKeySuper | platform::HotKeyAlt}, "Super+Alt+Space", {"Super", "Alt", "Space"}},
        {{Keys::kSpace, platform::HotKeyControl}, "Ctrl+Space", {"Ctrl", "Space"}},
        {{Keys::kReturn, platform::HotKeyControl}, "Ctrl+Return", {"Ctrl", "Return"}},
        {{Keys::kEscape, 0}, "Esc", {"Esc"}},
        {{'k', platform::HotKeyShift | platform::HotKeyAlt | platform::HotKeyControl | platform::HotKeySuper},
         "Super+Ctrl+Alt+Shift+K", {"Super", "Ctrl", "Alt", "Shift", "K"}},
        {{0xffbe, 0}, "0xffbe", {"0xffbe"}},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(Keys::text(c.combination), QString::fromUtf8(c.text));
        EXPECT_EQ(Keys::keycaps(c.combination), c.keycaps) << c.text;
        EXPECT_EQ(Keys::keycapsOf(Keys::text(c.combination)), c.keycaps) << c.text;
    }
    // The hot key choices say what is grabbed.
    const QList<KeyboardShortcutOption> &options = KeyboardShortcutOption::allCases();
    ASSERT_EQ(options.size(), 3);
    for (const KeyboardShortcutOption &option : options)
        EXPECT_EQ(option.displayName, Keys::text(option.hotKey()));
    EXPECT_EQ(KeyboardShortcutOption::option(KeyboardShortcutOption::defaultID).displayName,
              QStringLiteral("Super+Shift+Space"));
    // Help teaches the default binding.
    EXPECT_TRUE(HelpContent::gettingStarted()[1].toMap().value(QStringLiteral("detail")).toString().contains(
        QLatin1String("(Super+Shift+Space by default)")));
}

TEST(PlatformWords, StoredLabelsInTheOldWordsReadAsTheNewOnes)
{
    const std::pair<const char *, const char *> renamed[] = {
        {"Clean My Mac", "Clean My Computer"},
        {"Why Is My Mac Slow?", "Why Is My Computer Slow?"},
        {"Keep Mac Awake", "Keep Computer Awake"},
        {"Restart Finder & Dock", "Restart File Manager"},
        {"Set Up Teams Meeting", "Set Up Jitsi Meeting"},
        {"Battery Health", "Battery Health"},
        {"clean my mac", "clean my mac"}, // only the exact labels
    };
    QStringList builtIns;
    for (const QuickAction &action : TarnboltQuickActions::all())
        builtIns << action.label;
    for (const auto &[before, now] : renamed) {
        EXPECT_EQ(ShortcutLabels::current(QString::fromUtf8(before)), QString::fromUtf8(now)) << before;
        if (QString::fromUtf8(before) != QString::fromUtf8(now)) {
            EXPECT_TRUE(builtIns.contains(QString::fromUtf8(now))) << now;
        }
    }

    // A hidden built-in stored under its old label stays hidden.
    platform::SharedOverride<platform::SettingsStore> settings{std::make_unique<platform::MemorySettingsStore>()};
    platform::SettingsStore::shared().setValue(TarnboltModel::kHiddenShortcutsKey,
                                               QStringList{QStringLiteral("Clean My Mac"), QStringLiteral("Keep Mac Awake")});
    TarnboltModel model;
    EXPECT_EQ(model.hiddenShortcutLabels(),
              (QSet<QString>{QStringLiteral("Clean My Computer"), QStringLiteral("Keep Computer Awake")}));
    QList<QuickAction> pinned = TarnboltQuickActions::pinnedForSection(model.hiddenShortcutLabels());
    for (const QuickAction &action : pinned)
        EXPECT_NE(action.label, QStringLiteral("Clean My Computer"));

    // A shortcut of the user's own stored under an old label reads in the new words.
    const QByteArray stored = R"([{"id":"5C1B8D7E-1F0A-4F43-9F0B-3A3C9B2C1D11","emoji":"🧹","label":"Clean My Mac","prompt":"Tidy up"}])";
    const std::optional<QList<CustomShortcut>> shortcuts = CustomShortcut::decodeList(stored);
    ASSERT_TRUE(shortcuts);
    ASSERT_EQ(shortcuts->size(), 1);
    EXPECT_EQ(shortcuts->front().label, QStringLiteral("Clean My Computer"));
    EXPECT_EQ(shortcuts->front().prompt, QStringLiteral("Tidy up"));
}

} // namespace
} // namespace tarnbolt
