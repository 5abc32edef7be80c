// The stand-alone test panel: a text field in a floating panel, started with
// the test panel's own delegate instead of the program's.

#include "tarnbolt/app/Renderer.h"
#include "tarnbolt/menubar/TestApp.h"

#include "platform/display/DisplayCheck.h"

#include <QApplication>

#include <cstdio>

int main(int argc, char *argv[])
{
    if (const std::optional<QString> problem = tarnbolt::platform::displayProblem()) {
        std::fprintf(stderr, "%s\n", qPrintable(*problem));
        return 1;
    }
    tarnbolt::chooseRenderer();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tarnbolt Test Panel"));
    tarnbolt::TestDelegate delegate;
    delegate.applicationDidFinishLaunching();
    return QApplication::exec();
}
