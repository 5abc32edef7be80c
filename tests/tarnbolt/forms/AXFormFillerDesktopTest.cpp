#include "ChromiumFixture.h"

#include "platform/accessibility/AtSpiAccessibility.h"
#include "platform/clipboard/Clipboard.h"
#include "platform/input/SyntheticInput.h"
#include "platform/workspace/Workspace.h"
#include "tarnbolt/forms/AXFormFiller.h"
#include "support/TestSupport.h"

#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

namespace tarnbolt {
namespace {

// The Accessibility filler for real: a Chromium window on the test desktop
// shows the fixture form, and the filler reads and fills it over AT-SPI.
TEST(AXFormFillerDesktop, FillsAChromiumPageOverAtSpi)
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

    platform::AtSpiAccessibility accessibility;
    accessibility.requestTrust();
    auto workspace = platform::Workspace::makeDefault();
    auto input = platform::SyntheticInput::makeDefault();
    platform::QtClipboard clipboard;
    AXFormFiller filler({QStringLiteral("AXTextField"), QStringLiteral("AXTextArea"), QStringLiteral("AXComboBox"),
                         QStringLiteral("AXPopUpButton"), QStringLiteral("AXCheckBox"), QStringLiteral("AXRadioButton")},
                        AXFormFiller::Desktop{&accessibility, workspace.get(), input.get(), &clipboard});
    const WebBrowser chromium = *WebBrowser::from(QStringLiteral("org.chromium.Chromium"));

    QList<AXFormFiller::Field> fields;
    const auto find = [&](const QString &label) -> std::optional<AXFormFiller::Field> {
        for (const auto &field : fields) {
            if (field.label == label)
                return field;
        }
        return std::nullopt;
    };
    const bool read = test::waitUntil(
        [&] {
            fields = filler.extract(chromium);
            return find(QStringLiteral("First name")).has_value();
        },
        std::chrono::seconds(60));
    QStringList lines;
    for (const auto &field : fields)
        lines.append(field.promptLine());
    ASSERT_TRUE(read) << lines.join(QLatin1Char('\n')).toStdString();
    // Password fields never come out of the tree.
    for (const auto &field : fields)
        EXPECT_NE(field.role, QStringLiteral("AXSecureTextField"));

    const auto first = find(QStringLiteral("First name"));
    const auto about = find(QStringLiteral("About you"));
    const auto agree = find(QStringLiteral("I agree to the terms"));
    ASSERT_TRUE(first && about && agree) << lines.join(QLatin1Char('\n')).toStdString();
    const auto result = test::run(filler.fill({{first->index, QStringLiteral("Ada")},
                                               {about->index, QStringLiteral("Mathematician")},
                                               {agree->index, QStringLiteral("yes")}},
                                              fields));
    EXPECT_EQ(result.filled, 3) << "deferred " << result.deferred.size();
    EXPECT_EQ(filler.string(first->element, QStringLiteral("AXValue")), QStringLiteral("Ada"));
    EXPECT_EQ(filler.string(agree->element, QStringLiteral("AXValue")), QStringLiteral("1"));

    browser.terminate();
    if (!browser.waitForFinished(5000))
        browser.kill();
    browser.waitForFinished(5000);
}

} // namespace
} // namespace tarnbolt
