// The main of every test executable: a QApplication (offscreen unless the
// test desktop gives a display), and a scratch folder for data and settings
// so that no test ever touches the user's own.

#include <QApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    QTemporaryDir scratch;
    qputenv("TARNBOLT_TEST_SCRATCH", scratch.path().toUtf8());
    qputenv("TARNBOLT_DATA_DIR", (scratch.path() + QStringLiteral("/data")).toUtf8());
    qputenv("TARNBOLT_CONFIG_DIR", (scratch.path() + QStringLiteral("/config")).toUtf8());
    qputenv("TARNBOLT_CLEANUP_HOME", (scratch.path() + QStringLiteral("/home")).toUtf8());
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");

    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
