// The service's config file and environment.

#include "server/service/Config.h"
#include "server/service/Storage.h"

#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace tarnbolt::test {
namespace {

using server::Config;
using server::StorageOptions;

// Every call uses the same path in the scratch directory, so a later call replaces the file an
// earlier one returned. Load a config before writing the next.
QString writeConfig(const QByteArray &text, QFileDevice::Permissions permissions)
{
    const QString path = QDir(scratchDir()).filePath(QStringLiteral("server-config.json"));
    // Removing the old file first makes open create a new one, so neither the text nor the
    // permissions of the previous case carry over.
    QFile::remove(path);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
    file.close();
    // Set last, on the closed file, so that loadConfig meets exactly these permissions and not the
    // ones the umask left at creation.
    file.setPermissions(permissions);
    return path;
}

// Clears the variables before and after each test. loadConfig lets them win over the file, so a
// value from the developer's shell or an earlier test would change the results. A variable that a
// new test sets belongs in this list too.
class ConfigTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char *name : {"TARNBOLT_LLM_URL", "TARNBOLT_LLM_MODEL", "TARNBOLT_LLM_KEY", "TARNBOLT_TELEGRAM_TOKEN",
                                 "TARNBOLT_TELEGRAM_API_URL", "TARNBOLT_TELEGRAM_WEBHOOK_URL"})
            qunsetenv(name);
    }
    // Runs also when an ASSERT ended the test early, so values set with qputenv do not reach the
    // next test in this process.
    void TearDown() override { SetUp(); }

    // On Unix these two are modes 0600 and 0644.
    static constexpr QFileDevice::Permissions kOwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    static constexpr QFileDevice::Permissions kEveryone = kOwnerOnly | QFileDevice::ReadGroup | QFileDevice::ReadOther;
};

// A key others may read is refused; without a secret the file may be readable.
TEST_F(ConfigTest, AKeyOthersCanReadIsRefused)
{
    struct Case {
        const char *name;
        QByteArray text;
        QFileDevice::Permissions permissions;
        bool loads;
    };
    // The model key and the bot token each appear with both permissions, so only the permissions
    // can decide between loading and refusal. The last two rows are owner-only: there the content
    // is what gets refused.
    const std::vector<Case> cases = {
        {"key, owner only", R"({"model":{"url":"http://m/v1","name":"x","key":"sk-1"}})", kOwnerOnly, true},
        {"key, readable by all", R"({"model":{"url":"http://m/v1","name":"x","key":"sk-1"}})", kEveryone, false},
        {"password, readable by all",
         R"({"database":{"driver":"postgresql","name":"t","password":"pw"}})", kEveryone, false},
        {"no secret, readable by all", R"({"model":{"url":"http://m/v1","name":"x"}})", kEveryone, true},
        {"bot token, readable by all", R"({"telegram":{"token":"123:sk-1"}})", kEveryone, false},
        {"bot token, owner only", R"({"telegram":{"token":"123:sk-1"}})", kOwnerOnly, true},
        {"webhook secret, readable by all", R"({"telegram":{"webhookSecret":"sk-1"}})", kEveryone, false},
        {"not JSON", "listen = 1", kOwnerOnly, false},
        {"unknown driver", R"({"database":{"driver":"oracle"}})", kOwnerOnly, false},
    };
    for (const Case &c : cases) {
        // Names the table row in a failure message, since all rows share the same two checks.
        SCOPED_TRACE(c.name);
        QString error;
        const std::optional<Config> config = server::loadConfig(writeConfig(c.text, c.permissions), &error);
        EXPECT_EQ(config.has_value(), c.loads) << error.toStdString();
        // The model keys, bot tokens and webhook secret above all contain sk-1, so an error
        // message that quoted one of them would fail here.
        EXPECT_FALSE(error.contains(QStringLiteral("sk-1")));
    }
}

// The file's models per choice; the environment wins over the file.
TEST_F(ConfigTest, ModelsPerChoiceAndTheEnvironmentWins)
{
    QString error;
    // The model has no "name", only a "models" entry for two of the choices, so the lookups below
    // cannot be met by a common name.
    std::optional<Config> config = server::loadConfig(
        writeConfig(R"({"listen":"0.0.0.0","port":9000,"model":{"url":"http://m/v1","images":true,
                        "models":{"best":"big","efficient":"small"}}})",
                    kOwnerOnly),
        &error);
    ASSERT_TRUE(config) << error.toStdString();
    EXPECT_EQ(config->port, 9000);
    EXPECT_FALSE(config->listen.isLoopback());
    EXPECT_TRUE(config->modelTakesImages);
    EXPECT_EQ(config->endpoint(QStringLiteral("best")).model, QStringLiteral("big"));
    EXPECT_EQ(config->endpoint(QStringLiteral("efficient")).model, QStringLiteral("small"));
    EXPECT_FALSE(config->endpoint(QStringLiteral("auto")).model.isEmpty()); // some model, never none

    qputenv("TARNBOLT_LLM_URL", "http://127.0.0.1:8080/v1");
    qputenv("TARNBOLT_LLM_MODEL", "local");
    qputenv("TARNBOLT_LLM_KEY", "sk-env");
    // No path this time: the URL, model and key checked below have to come from the three
    // variables. "best" was big in the file and is now local.
    config = server::loadConfig(QString(), &error);
    ASSERT_TRUE(config);
    EXPECT_TRUE(config->hasModel());
    EXPECT_EQ(config->endpoint(QStringLiteral("best")).model, QStringLiteral("local"));
    EXPECT_EQ(config->endpoint(QStringLiteral("best")).key, QStringLiteral("sk-env"));
    EXPECT_EQ(config->endpoint(QStringLiteral("best")).url, QUrl(QStringLiteral("http://127.0.0.1:8080/v1")));
    EXPECT_TRUE(config->listen.isLoopback());
}

// The bot: from the file, and the environment wins; the Bot API's base URL
// defaults to Telegram's.
TEST_F(ConfigTest, TelegramBotFromTheFileOrTheEnvironment)
{
    QString error;
    // SetUp cleared the variables and no path is given, so this shows the defaults.
    std::optional<Config> config = server::loadConfig(QString(), &error);
    ASSERT_TRUE(config);
    EXPECT_TRUE(config->telegramToken.isEmpty());
    EXPECT_EQ(config->telegramApiUrl, QUrl(QStringLiteral("https://api.telegram.org")));

    config = server::loadConfig(
        writeConfig(R"({"telegram":{"token":"1:file","apiUrl":"http://127.0.0.1:9/","username":"my_bot"}})", kOwnerOnly),
        &error);
    ASSERT_TRUE(config) << error.toStdString();
    EXPECT_EQ(config->telegramToken, QStringLiteral("1:file"));
    EXPECT_EQ(config->telegramApiUrl, QUrl(QStringLiteral("http://127.0.0.1:9/")));
    EXPECT_EQ(config->telegramUsername, QStringLiteral("my_bot"));
    EXPECT_TRUE(config->telegramWebhookUrl.isEmpty()); // no webhook: the service reads the updates

    config = server::loadConfig(
        writeConfig(R"({"telegram":{"token":"1:file","webhookUrl":"https://a.example/v1/telegram/webhook",)"
                    R"("webhookSecret":"s3cret","requerySeconds":-4}})",
                    kOwnerOnly),
        &error);
    ASSERT_TRUE(config) << error.toStdString();
    EXPECT_EQ(config->telegramWebhookUrl, QUrl(QStringLiteral("https://a.example/v1/telegram/webhook")));
    EXPECT_EQ(config->telegramWebhookSecret, QStringLiteral("s3cret"));
    // The file's -4 comes out as 0, so a negative interval does not get through.
    EXPECT_EQ(config->telegramRequerySeconds, 0);

    // The token is set in both places and shows which one wins. The two URLs are missing from the
    // file, so a variable also works without a counterpart there.
    qputenv("TARNBOLT_TELEGRAM_TOKEN", "2:env");
    qputenv("TARNBOLT_TELEGRAM_API_URL", "http://127.0.0.1:10");
    qputenv("TARNBOLT_TELEGRAM_WEBHOOK_URL", "https://b.example/v1/telegram/webhook");
    config = server::loadConfig(writeConfig(R"({"telegram":{"token":"1:file"}})", kOwnerOnly), &error);
    ASSERT_TRUE(config);
    EXPECT_EQ(config->telegramToken, QStringLiteral("2:env"));
    EXPECT_EQ(config->telegramApiUrl, QUrl(QStringLiteral("http://127.0.0.1:10")));
    EXPECT_EQ(config->telegramWebhookUrl, QUrl(QStringLiteral("https://b.example/v1/telegram/webhook")));
    EXPECT_FALSE(config->telegramRequerySeconds);
}

// The approve command names the config file when it is not the default one,
// quoted for the shell when it needs to be.
TEST_F(ConfigTest, TheApproveCommandNamesItsConfig)
{
    // A config that was not loaded has no file set, so the command carries no --config.
    Config config;
    EXPECT_EQ(server::approveCommand(config, QStringLiteral("0035969ec53f")),
              QStringLiteral("tarnbolt-server devices approve 0035969ec53f"));
    config.file = server::defaultConfigFile();
    EXPECT_EQ(server::approveCommand(config, QStringLiteral("0035969ec53f")),
              QStringLiteral("tarnbolt-server devices approve 0035969ec53f"));
    // Nothing in this path is special to a shell, so it stays unquoted.
    config.file = QStringLiteral("/srv/tarnbolt/server.json");
    EXPECT_EQ(server::approveCommand(config, QStringLiteral("0035969ec53f")),
              QStringLiteral("tarnbolt-server --config /srv/tarnbolt/server.json devices approve 0035969ec53f"));
    // The space and the apostrophe force single quotes. Inside them an apostrophe cannot be
    // escaped, so the quote is closed, \' is added and a new quote is opened: it's becomes
    // it'\''s. The doubled backslash below is only C++ escaping.
    config.file = QStringLiteral("/srv/it's here/server.json");
    EXPECT_EQ(server::approveCommand(config, QStringLiteral("ab")),
              QStringLiteral("tarnbolt-server --config '/srv/it'\\''s here/server.json' devices approve ab"));
}

// The service and its devices commands read the same default config
// (~/.config/tarnbolt-server.json when it exists), and the commands say which
// database they read and changed.
TEST_F(ConfigTest, TheDevicesCommandsUseTheDefaultConfigAndNameTheirDatabase)
{
    QTemporaryDir home;
    // Deliberately outside the default data directory set in run, so that a command which ignored
    // the config would miss this database.
    const QString database = home.filePath(QStringLiteral("elsewhere/service.db"));
    // QFile::open does not create missing directories.
    QDir(home.path()).mkpath(QStringLiteral("config"));
    QFile file(home.filePath(QStringLiteral("config/tarnbolt-server.json")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(json::dump(Json{{"database", Json{{"driver", "sqlite"}, {"path", json::from(database)}}}}));
    // Closing flushes the text, so the processes started below read a complete file.
    file.close();
    {
        // This block ends the storage's lifetime before the first command runs, so the test does
        // not keep the database open while another process uses it.
        StorageOptions options;
        options.database = database;
        QString error;
        auto storage = server::openSqlStorage(options, &error);
        ASSERT_TRUE(storage) << error.toStdString();
        const QDateTime at = QDateTime::currentDateTimeUtc();
        // Stored with false, the device is listed as waiting until the approve command below.
        storage->saveDevice(server::Device{QStringLiteral("c0ffee0000"), QByteArray("t"), false, at, at});
    }
    // Runs the real server executable with its config and data directories moved under the
    // temporary home, so the user's own files play no part. The output is all of stdout followed
    // by all of stderr, not interleaved.
    const auto run = [&](const QStringList &arguments, QByteArray *output) {
        QProcess process;
        // Starts from the inherited environment so that the child keeps things like its library
        // paths. SetUp's clearing of the variables carries over as well.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
        environment.insert(QStringLiteral("TARNBOLT_SERVER_DATA_DIR"), home.filePath(QStringLiteral("default-data")));
        process.setProcessEnvironment(environment);
        process.start(QStringLiteral(TARNBOLT_SERVER_EXECUTABLE), arguments);
        EXPECT_TRUE(process.waitForFinished(30000));
        *output = process.readAllStandardOutput() + process.readAllStandardError();
        return process.exitCode();
    };
    QByteArray output;
    EXPECT_EQ(run({QStringLiteral("devices"), QStringLiteral("list")}, &output), 0) << output.toStdString();
    EXPECT_TRUE(output.contains(("devices in " + database).toUtf8())) << output.toStdString();
    EXPECT_TRUE(output.contains("c0ffee0000  waiting")) << output.toStdString();
    // A prefix is enough: c0ffee picks out the device c0ffee0000.
    EXPECT_EQ(run({QStringLiteral("devices"), QStringLiteral("approve"), QStringLiteral("c0ffee")}, &output), 0)
        << output.toStdString();
    // An exact comparison of both streams, so any extra warning or log line fails it.
    EXPECT_EQ(output.trimmed(), ("approved c0ffee in " + database).toUtf8());
    // A new process lists the device again, which shows that the approval was written to the
    // database.
    EXPECT_EQ(run({QStringLiteral("devices"), QStringLiteral("list")}, &output), 0);
    EXPECT_TRUE(output.contains("c0ffee0000  approved")) << output.toStdString();
    // The default data directory was never created, so none of the commands fell back to it, not
    // even for a moment.
    EXPECT_FALSE(QFileInfo::exists(home.filePath(QStringLiteral("default-data"))));
}

} // namespace
} // namespace tarnbolt::test
