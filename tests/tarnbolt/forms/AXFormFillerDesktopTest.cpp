#include "ChromiumFixture.h"

#include "platform/accessibility/AtSpiAccessibility.h"
#include "platform/clipboard/Clipboard.h"
#include "platform/input/SyntheticInput.h"
#include "platform/workspace/Workspace.h"
#include "tarnbolt/forms/AXFormFiller.h"
#include "support/QmlViewTesting.h"
#include "support/TestSupport.h"

#include <QGuiApplication>
#include <QJsonDocument>
#include <QPixmap>
#include <QScreen>
#include <QTest>
#include <QJsonObject>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

namespace tarnbolt {
namespace {

// Every field of the fixture form, by its label. Chromium fills its tree in
// over a while and not in page order (a section above can arrive after the
// last field), so the read waits for all of them.
const QStringList kWholeForm = {"Site search", "First name", "Email", "Search", "Country", "Code", "Female", "Male",
                                "I agree to the terms", "About you", "Favourite colour", "City", "Reference number"};

QStringList promptLines(const QList<AXFormFiller::Field> &fields)
{
    QStringList lines;
    for (const auto &field : fields)
        lines.append(field.promptLine());
    return lines;
}

std::optional<AXFormFiller::Field> fieldLabelled(const QList<AXFormFiller::Field> &fields, const QString &label)
{
    for (const auto &field : fields) {
        if (field.label == label)
            return field;
    }
    return std::nullopt;
}

// The window of process `pid` titled `title`, as the window manager lists it; none while it has no such window.
std::optional<platform::WorkspaceWindow> windowOf(platform::Workspace &workspace, qint64 pid, const QString &title)
{
    for (const platform::WorkspaceWindow &window : workspace.onScreenWindows().value_or(QList<platform::WorkspaceWindow>{})) {
        if (window.pid == pid && window.title == title)
            return window;
    }
    return std::nullopt;
}

// The whole test desktop, to look at what the filler left in the form.
void screenshot(const char *name)
{
    QTest::qWait(300);
    if (QScreen *screen = QGuiApplication::primaryScreen())
        test::saveScreenshot(screen->grabWindow(0).toImage(), QStringLiteral(TARNBOLT_SCREENSHOT_DIR), QString::fromLatin1(name));
}

// The filler with the real desktop layers of the test desktop.
struct RealFiller {
    platform::AtSpiAccessibility accessibility;
    std::unique_ptr<platform::Workspace> workspace = platform::Workspace::makeDefault();
    std::unique_ptr<platform::SyntheticInput> input = platform::SyntheticInput::makeDefault();
    platform::QtClipboard clipboard;
    AXFormFiller filler{{QStringLiteral("AXTextField"), QStringLiteral("AXTextArea"), QStringLiteral("AXComboBox"),
                         QStringLiteral("AXPopUpButton"), QStringLiteral("AXCheckBox"), QStringLiteral("AXRadioButton")},
                        AXFormFiller::Desktop{&accessibility, workspace.get(), input.get(), &clipboard}};

    RealFiller() { accessibility.requestTrust(); }
};

// The Accessibility filler for real: a Chromium window on the test desktop
// shows the fixture form; the filler reads its fields over AT-SPI, reads a
// select's choice by its chosen option, and ticks a checkbox and a radio
// button, chooses in a select and in a custom (ARIA) combo box with the
// actions Chromium names.
TEST(AXFormFillerDesktop, ReadsAndFillsAChromiumPageOverAtSpi)
{
    test::FixtureServer server(QStringLiteral(TARNBOLT_FORM_FIXTURES));
    QTemporaryDir profile;
    QProcess browser;
    QString program = qEnvironmentVariable("TARNBOLT_TEST_CHROMIUM");
    if (program.isEmpty())
        program = QStringLiteral("chromium");
    QStringList arguments = {QStringLiteral("--user-data-dir=") + profile.path(), QStringLiteral("--no-first-run"),
                             QStringLiteral("--no-default-browser-check"), QStringLiteral("--disable-gpu"),
                             QStringLiteral("--force-renderer-accessibility"), QStringLiteral("--window-size=900,1200"),
                             QStringLiteral("http://127.0.0.1:%1/form.html?other=%1").arg(server.port())};
    if (geteuid() == 0)
        arguments.prepend(QStringLiteral("--no-sandbox"));
    browser.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    browser.start(program, arguments);
    ASSERT_TRUE(browser.waitForStarted());
    const auto quit = qScopeGuard([&] {
        browser.terminate();
        if (!browser.waitForFinished(5000))
            browser.kill();
        browser.waitForFinished(5000);
    });

    RealFiller real;
    AXFormFiller &filler = real.filler;
    const auto extract = [&] {
        const auto window = windowOf(*real.workspace, browser.processId(), QStringLiteral("Application - Chromium"));
        return window ? filler.extract(*window) : QList<AXFormFiller::Field>{};
    };

    QList<AXFormFiller::Field> fields;
    const bool read = test::waitUntil(
        [&] {
            fields = extract();
            return std::all_of(kWholeForm.cbegin(), kWholeForm.cend(),
                               [&](const QString &label) { return fieldLabelled(fields, label).has_value(); });
        },
        std::chrono::seconds(120));
    ASSERT_TRUE(read) << promptLines(fields).join(QLatin1Char('\n')).toStdString();
    // Password fields never come out of the tree.
    for (const auto &field : fields)
        EXPECT_NE(field.role, QStringLiteral("AXSecureTextField"));

    // A select reads as its chosen option, never as the object-replacement
    // character that stands for its list in the text.
    const QStringList lines = promptLines(fields);
    EXPECT_TRUE(lines.filter(QStringLiteral("Country (current: Select…)")).size() == 1) << lines.join(u'\n').toStdString();
    EXPECT_TRUE(lines.filter(QStringLiteral("Code (current: -)")).size() == 1) << lines.join(u'\n').toStdString();
    EXPECT_TRUE(lines.filter(QString(QChar(0xFFFC))).isEmpty()) << lines.join(u'\n').toStdString();

    QHash<int, QString> values;
    values.insert(fieldLabelled(fields, "Country")->index, QStringLiteral("Germany"));
    values.insert(fieldLabelled(fields, "I agree to the terms")->index, QStringLiteral("yes"));
    values.insert(fieldLabelled(fields, "Female")->index, QStringLiteral("yes"));
    values.insert(fieldLabelled(fields, "Favourite colour")->index, QStringLiteral("Blue"));
    const AXFormFiller::FillResult result = test::run(filler.fill(values, fields), std::chrono::seconds(60));
    EXPECT_EQ(result.filled, 4);
    for (const int index : result.deferred)
        ADD_FAILURE() << "deferred: " << fields.at(index).promptLine().toStdString();

    // Read back as the page now has it.
    QList<AXFormFiller::Field> after;
    ASSERT_TRUE(test::waitUntil([&] {
        after = extract();
        const auto colour = fieldLabelled(after, "Favourite colour");
        return colour && colour->value == QStringLiteral("Blue");
    }, std::chrono::seconds(20))) << promptLines(after).join(u'\n').toStdString();
    EXPECT_EQ(fieldLabelled(after, "Country")->value, QStringLiteral("Germany"));
    EXPECT_EQ(fieldLabelled(after, "I agree to the terms")->value, QStringLiteral("1"));
    EXPECT_EQ(fieldLabelled(after, "Female")->value, QStringLiteral("1"));
    EXPECT_EQ(fieldLabelled(after, "Male")->value, QStringLiteral("0"));
    EXPECT_EQ(fieldLabelled(after, "Code")->value, QStringLiteral("-"));
    screenshot("ax-filler-chromium");
}

// A GTK program's form (tests/tarnbolt/forms/fixtures/gtk_form.py): a combo
// box is named after its choice, so its label is the one beside it; the
// filler writes the entry, chooses in the combo box and ticks the box.
TEST(AXFormFillerDesktop, ReadsAndFillsAGtkWindow)
{
    QProcess form;
    form.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral(TARNBOLT_GTK_FORM)});
    ASSERT_TRUE(form.waitForStarted());
    ASSERT_TRUE(form.waitForReadyRead(20000)) << form.readAllStandardError().toStdString();
    ASSERT_EQ(form.readLine().trimmed(), QByteArray("ready"));
    const auto quit = qScopeGuard([&] {
        form.write("quit\n");
        if (!form.waitForFinished(5000))
            form.kill();
        form.waitForFinished(5000);
    });

    RealFiller real;
    AXFormFiller &filler = real.filler;
    const auto extract = [&] {
        const auto window = windowOf(*real.workspace, form.processId(), QStringLiteral("Fixture Form"));
        return window ? filler.extract(*window) : QList<AXFormFiller::Field>{};
    };
    QList<AXFormFiller::Field> fields;
    ASSERT_TRUE(test::waitUntil([&] {
        fields = extract();
        return fields.size() >= 6;
    }, std::chrono::seconds(30))) << promptLines(fields).join(u'\n').toStdString();
    EXPECT_EQ(promptLines(fields),
              (QStringList{"#0 [text] Full name", "#1 [text] Email",
                           "#2 [dropdown] Country (current: Select…) options: Select… | Germany | United States | United Kingdom",
                           "#3 [checkbox] Subscribe to the newsletter", "#4 [radio] By post (current: 1) options: By post | By phone",
                           "#5 [radio] By phone options: By post | By phone"}));

    const AXFormFiller::FillResult result = test::run(
        filler.fill({{0, QStringLiteral("Ada Lovelace")}, {2, QStringLiteral("United Kingdom")}, {3, QStringLiteral("yes")}},
                    fields),
        std::chrono::seconds(60));
    EXPECT_EQ(result.filled, 3);
    EXPECT_TRUE(result.deferred.isEmpty());
    form.readAll();
    form.write("dump\n");
    ASSERT_TRUE(form.waitForReadyRead(5000));
    const QJsonObject state = QJsonDocument::fromJson(form.readLine()).object();
    EXPECT_EQ(state.value("name").toString(), QStringLiteral("Ada Lovelace"));
    EXPECT_EQ(state.value("country").toString(), QStringLiteral("United Kingdom"));
    EXPECT_TRUE(state.value("subscribe").toBool());
    EXPECT_EQ(extract().value(2).value, QStringLiteral("United Kingdom"));
    screenshot("ax-filler-gtk");
}

} // namespace
} // namespace tarnbolt
