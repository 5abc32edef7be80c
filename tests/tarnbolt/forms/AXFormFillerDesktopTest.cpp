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
// shows the fixture form, and the filler reads its fields over AT-SPI.
TEST(AXFormFillerDesktop, ReadsAChromiumPageOverAtSpi)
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
            // The browser fills its accessibility tree in over a while:
            // wait for the page's first and last fields.
            fields = filler.extract(chromium);
            return find(QStringLiteral("First name")).has_value() &&
                   find(QStringLiteral("I agree to the terms")).has_value();
        },
        std::chrono::seconds(120));
    QStringList lines;
    for (const auto &field : fields)
        lines.append(field.promptLine());
    ASSERT_TRUE(read) << lines.join(QLatin1Char('\n')).toStdString();
    // Password fields never come out of the tree.
    for (const auto &field : fields)
        EXPECT_NE(field.role, QStringLiteral("AXSecureTextField"));

    EXPECT_TRUE(find(QStringLiteral("About you")).has_value()) << lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(find(QStringLiteral("I agree to the terms")).has_value()) << lines.join(QLatin1Char('\n')).toStdString();

    browser.terminate();
    if (!browser.waitForFinished(5000))
        browser.kill();
    browser.waitForFinished(5000);
}

} // namespace
} // namespace tarnbolt
