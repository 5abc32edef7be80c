// Screen control through the real program and the real agent service, on the
// test desktop: the model asks for a screenshot, the program takes it of the
// real screen, and the picture reaches the model as an image part of a
// message, or, for a model that takes no images, as a line saying so.

#include "server/ServiceOnThread.h"

#include "tarnbolt/model/TarnboltModel.h"

#include "platform/settings/SettingsStore.h"
#include "support/TestSupport.h"

#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QScreen>

#include <gtest/gtest.h>

namespace tarnbolt::test {
namespace {

using namespace std::chrono_literals;

class ClientScreenDesktopTest : public ::testing::TestWithParam<bool>, protected RealServiceServices {
protected:
    ClientScreenDesktopTest()
        : RealServiceServices([](server::Config &config) { config.modelTakesImages = GetParam(); })
    {
    }

    void SetUp() override
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            GTEST_SKIP() << "needs the test desktop (X11)";
        platform::SettingsStore::shared().setValue(QStringLiteral("tarnbolt.screenControl"), true);
        // Another program's window in four colours, so the picture can be checked.
        target.setProgram(QStringLiteral(TARNBOLT_SCREEN_TARGET));
        target.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        target.start();
        ASSERT_TRUE(waitUntil([this] { return target.canReadLine(); }, 15s)) << "the target window did not show";
        const QStringList ready = QString::fromUtf8(target.readLine()).trimmed().split(QLatin1Char(' '));
        ASSERT_EQ(ready.size(), 6);
        frame = QRect(ready[2].toInt(), ready[3].toInt(), ready[4].toInt(), ready[5].toInt());
    }

    void TearDown() override
    {
        if (target.state() != QProcess::NotRunning) {
            target.kill();
            target.waitForFinished(5000);
        }
    }

    TarnboltModel model;
    QProcess target;
    QRect frame;
};

// Within a little of `expected` in every channel (JPEG blurs).
bool near(QColor actual, QColor expected)
{
    return std::abs(actual.red() - expected.red()) <= 48 && std::abs(actual.green() - expected.green()) <= 48
        && std::abs(actual.blue() - expected.blue()) <= 48;
}

TEST_P(ClientScreenDesktopTest, AScreenshotGoesBackToTheModel)
{
    const bool images = GetParam();
    fake().answer({}, {{QStringLiteral("computer"), QStringLiteral(R"({"action":"screenshot"})")}});
    fake().toolCall(QStringLiteral("finish"), QStringLiteral(R"({"summary":"Four coloured squares.","success":true})"));

    model.setPrompt(QStringLiteral("what is on my screen?"));
    model.submitComposer();
    ASSERT_TRUE(waitUntil([&] { return !model.isWorking(); }, 60s)) << "the request did not end";
    EXPECT_EQ(model.status(), QStringLiteral("Done — Four coloured squares."));

    const QList<Json> requests = fake().requests();
    ASSERT_EQ(requests.size(), 2);
    // Screen control was asked for, so the model was offered the computer tool.
    bool offered = false;
    for (const Json &tool : requests[0]["tools"])
        offered = offered || tool["function"]["name"] == "computer";
    EXPECT_TRUE(offered);

    // The tool's result is text; the picture follows it, or a line says why not.
    const Json messages = requests[1]["messages"];
    const Json last = messages.back();
    if (!images) {
        EXPECT_EQ(last["role"], "tool");
        EXPECT_TRUE(json::string(last, "content")->endsWith(
            QStringLiteral("(A screenshot was taken; it cannot be shown to you.)")))
            << last.dump();
        EXPECT_EQ(messages.dump().find("base64"), std::string::npos);
        return;
    }
    EXPECT_EQ(messages[messages.size() - 2]["role"], "tool");
    ASSERT_EQ(last["role"], "user");
    ASSERT_EQ(last["content"].size(), 2u) << last.dump().substr(0, 400);
    const QString url = json::string(last["content"][1]["image_url"], "url").value_or(QString());
    const QString prefix = QStringLiteral("data:image/jpeg;base64,");
    ASSERT_TRUE(url.startsWith(prefix)) << url.left(60).toStdString();
    const QImage picture = QImage::fromData(QByteArray::fromBase64(url.mid(prefix.size()).toLatin1()), "JPEG");
    ASSERT_FALSE(picture.isNull());
    // The real screen: the target's quadrants where the window is.
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    const double scale = double(picture.width()) / screen.width();
    const auto at = [&](double fx, double fy) {
        return picture.pixelColor(int((frame.x() + frame.width() * fx) * scale),
                                  int((frame.y() + frame.height() * fy) * scale));
    };
    EXPECT_TRUE(near(at(0.25, 0.25), QColor(255, 0, 0))) << at(0.25, 0.25).name().toStdString();
    EXPECT_TRUE(near(at(0.75, 0.25), QColor(0, 255, 0))) << at(0.75, 0.25).name().toStdString();
    EXPECT_TRUE(near(at(0.25, 0.75), QColor(0, 0, 255))) << at(0.25, 0.75).name().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Models, ClientScreenDesktopTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool> &param) {
                             return param.param ? "TakingImages" : "WithoutImages";
                         });

} // namespace
} // namespace tarnbolt::test
