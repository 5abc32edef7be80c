#include "tarnbolt/command/PanelShape.h"

#include "platform/panels/Compositing.h"

#include <QEvent>
#include <QImage>
#include <QQuickWindow>
#include <QTransform>
#include <QVector>

#include <algorithm>
#include <utility>

namespace tarnbolt {

namespace {

// How long the size must stay put before the shape is measured again (a
// panel re-fitted with an animation changes its size every frame).
constexpr int kSettleMs = 40;
// How often a shown panel's drawing is measured again: soon after a change,
// then, while nothing changes, less often (each unchanged measure doubles
// the wait, up to the longest).
constexpr int kPollMs = 400;
constexpr int kLongestPollMs = 3200;

} // namespace

PanelShape::PanelShape(QQuickWindow &window)
    : QObject(&window)
    , m_window(&window)
    , m_watched(&window)
{
    m_settle.setSingleShot(true);
    m_settle.setInterval(kSettleMs);
    connect(&m_settle, &QTimer::timeout, this, &PanelShape::update);
    m_poll.setInterval(kPollMs);
    connect(&m_poll, &QTimer::timeout, this, &PanelShape::update);
    connect(&platform::Compositing::shared(), &platform::Compositing::activeChanged, this, &PanelShape::update);
    window.installEventFilter(this);
}

bool PanelShape::eventFilter(QObject *watched, QEvent *event)
{
    // Compared as plain objects: the window may be half destroyed here.
    if (watched == m_watched) {
        switch (event->type()) {
        case QEvent::Show:
            // Measured unseen at this size: that shape goes with the showing
            // and is measured again once the first frames are drawn (copying
            // the window's picture now would cost the showing a frame).
            if (std::exchange(m_measuredUnseen, false) && !platform::Compositing::shared().isActive()) {
                m_poll.setInterval(kPollMs);
                m_poll.start();
                m_settle.start();
            } else {
                update();
            }
            break;
        case QEvent::Hide:
            m_poll.stop();
            break;
        case QEvent::Resize:
            m_measuredUnseen = false;
            if (m_window->isVisible())
                m_settle.start();
            break;
        // What the user does in the window may show a control anywhere.
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::KeyPress:
        case QEvent::Wheel:
        case QEvent::Enter:
        case QEvent::Leave:
            pollSoon();
            break;
        default:
            break;
        }
    }
    return false;
}

void PanelShape::update()
{
    m_settle.stop();
    QQuickWindow *window = m_window;
    if (!window)
        return;
    if (platform::Compositing::shared().isActive() || window->width() <= 0 || window->height() <= 0) {
        m_poll.stop();
        if (!window->mask().isEmpty())
            window->setMask(QRegion());
        return;
    }
    if (window->isVisible() && !m_poll.isActive()) {
        m_poll.setInterval(kPollMs);
        m_poll.start();
    }
    const QRegion before = window->mask();
    updateFrom(window->grabWindow());
    if (window->mask() != before)
        m_poll.setInterval(kPollMs);
    else if (m_poll.interval() < kLongestPollMs)
        m_poll.setInterval(std::min(m_poll.interval() * 2, kLongestPollMs));
}

void PanelShape::pollSoon()
{
    // Only a wait that has grown is cut short: a steady stream of input
    // must not keep postponing the next measure.
    if (!m_poll.isActive() || m_poll.interval() <= kPollMs)
        return;
    m_poll.setInterval(kPollMs);
    m_poll.start();
}

void PanelShape::updateFrom(const QImage &picture)
{
    QQuickWindow *window = m_window;
    if (!window || platform::Compositing::shared().isActive())
        return;
    // A picture taken while hidden holds until the view changes.
    m_measuredUnseen = !window->isVisible();
    if (picture.isNull() || !picture.hasAlphaChannel())
        return;
    QRegion shape = opaqueRegion(picture);
    const qreal ratio = picture.width() / qreal(window->width());
    if (!qFuzzyCompare(ratio, 1.0))
        shape = QTransform::fromScale(1 / ratio, 1 / ratio).map(shape);
    // A view that draws nothing (yet) keeps the window as it is.
    if (shape.isEmpty() || shape == window->mask())
        return;
    window->setMask(shape);
}

QRegion PanelShape::opaqueRegion(const QImage &image, int threshold)
{
    const QImage pixels = image.format() == QImage::Format_ARGB32_Premultiplied || image.format() == QImage::Format_ARGB32
        ? image
        : image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // Runs of each row; equal rows next to each other make one rectangle.
    QVector<QRect> rects;
    QVector<QPair<int, int>> previousRuns;
    QVector<int> previousIndex;
    for (int y = 0; y < pixels.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(pixels.constScanLine(y));
        QVector<QPair<int, int>> runs;
        for (int x = 0; x < pixels.width();) {
            if (qAlpha(line[x]) < threshold) {
                ++x;
                continue;
            }
            const int start = x;
            while (x < pixels.width() && qAlpha(line[x]) >= threshold)
                ++x;
            runs.append({start, x - start});
        }
        QVector<int> index;
        if (runs == previousRuns) {
            for (const int i : std::as_const(previousIndex))
                rects[i].setHeight(rects[i].height() + 1);
            index = previousIndex;
        } else {
            for (const auto &[start, length] : std::as_const(runs)) {
                index.append(int(rects.size()));
                rects.append(QRect(start, y, length, 1));
            }
        }
        previousRuns = std::move(runs);
        previousIndex = std::move(index);
    }
    QRegion region;
    region.setRects(rects.constData(), int(rects.size()));
    return region;
}

} // namespace tarnbolt
