#pragma once

#include <QQuickWindow>
#include <QSGRendererInterface>

namespace tarnbolt {

// Picks Qt Quick's renderer for every window of the program; call it before
// the application object is made. The panels are small and drawn mostly by
// the CPU anyway (canvas glow, text), so the software renderer draws them
// without an OpenGL context per window: half the idle memory and a quicker
// first frame for every panel. QT_QUICK_BACKEND still picks another one.
inline void chooseRenderer()
{
    if (qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND"))
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
}

} // namespace tarnbolt
