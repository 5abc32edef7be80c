/*
 * Makes the X11 reader the default screen capture and gives the fake its answers: a picture filled
 * with one colour, or the failure set on it.
 */
#include "platform/capture/ScreenCapture.h"

#include "util/Shared.h"

namespace tarnbolt::platform {

ScreenCapture &ScreenCapture::shared()
{
    return Shared<ScreenCapture>::get();
}

std::unique_ptr<ScreenCapture> ScreenCapture::makeDefault()
{
    return std::make_unique<X11ScreenCapture>();
}

QCoro::Task<ScreenCapture::Result> FakeScreenCapture::captureDisplay(QRectF source, QSize size)
{
    // Noted before the failure check, so a refused capture is recorded too.
    requests.append({source, size});
    if (!failure.isEmpty())
        co_return Result{QImage(), failure};
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    co_return Result{image, QString()};
}

QCoro::Task<ScreenCapture::Result> FakeScreenCapture::captureWindow(quint64 windowId, QSize size)
{
    windowRequests.append(windowId);
    if (!failure.isEmpty())
        co_return Result{QImage(), failure};
    // The fake has no window to measure, so an empty size becomes 100 by 100.
    QImage image(size.isEmpty() ? QSize(100, 100) : size, QImage::Format_RGB32);
    image.fill(colour);
    co_return Result{image, QString()};
}

} // namespace tarnbolt::platform
