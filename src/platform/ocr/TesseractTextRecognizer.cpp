#include "platform/ocr/TesseractTextRecognizer.h"

#include "platform/modules/LoadableModule.h"
#include "util/log/Log.h"

#include <QPainter>
#include <QStringList>

#include <algorithm>
#include <cmath>

namespace tarnbolt::platform {

namespace {

constexpr int kMinSide = 3; // the engine refuses anything smaller
constexpr int kMinResolution = 70; // below it (or above the maximum) the engine guesses
constexpr int kMaxResolution = 2400;

// The picture's resolution in dots per inch as the engine is to assume it, from
// the picture's own (a PNG file's, a drawn PDF page's, 96 for a capture) and
// scaled with the picture; 0, for the engine to estimate, when the picture
// gives none that is credible. The engine's text-size rules depend on it.
int resolutionOf(const QImage &original, const QImage &prepared)
{
    const double dpi = original.dotsPerMeterX() * 0.0254 * prepared.width() / double(original.width());
    const int rounded = int(std::lround(dpi));
    return rounded >= kMinResolution && rounded <= kMaxResolution ? rounded : 0;
}

} // namespace

TesseractTextRecognizer::TesseractTextRecognizer(QString dataPath)
    : m_dataPath(std::move(dataPath))
{
}

TesseractTextRecognizer::~TesseractTextRecognizer() = default;

TesseractTextRecognizer::Engine TesseractTextRecognizer::takeEngine() const
{
    {
        QMutexLocker lock(&m_mutex);
        if (!m_idle.empty()) {
            Engine engine = std::move(m_idle.back());
            m_idle.pop_back();
            return engine;
        }
    }
    MakeOcrEngine *make = moduleFunction<MakeOcrEngine>(kOcrModule, kOcrEngineSymbol);
    if (!make)
        return nullptr;
    const QByteArray path = m_dataPath.toLocal8Bit();
    Engine engine(make(path.isEmpty() ? nullptr : path.constData()));
    if (!engine)
        logLine(QStringLiteral("the English text-recognition model could not be loaded"));
    return engine;
}

void TesseractTextRecognizer::giveBack(Engine engine) const
{
    engine->clear();
    QMutexLocker lock(&m_mutex);
    m_idle.push_back(std::move(engine));
}

bool TesseractTextRecognizer::isAvailable() const
{
    Engine engine = takeEngine();
    if (!engine)
        return false;
    giveBack(std::move(engine));
    return true;
}

QImage TesseractTextRecognizer::prepared(const QImage &image)
{
    if (image.isNull() || image.width() < kMinSide || image.height() < kMinSide)
        return QImage();
    QImage grey = image;
    const qint64 pixels = qint64(image.width()) * image.height();
    if (pixels > kMaxPixels || image.width() > kMaxSide || image.height() > kMaxSide) {
        const double byArea = std::sqrt(double(kMaxPixels) / double(pixels));
        const double bySide = double(kMaxSide) / double(std::max(image.width(), image.height()));
        const double scale = std::min({1.0, byArea, bySide});
        const QSize size(std::max(kMinSide, int(image.width() * scale)),
                         std::max(kMinSide, int(image.height() * scale)));
        grey = image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    if (grey.hasAlphaChannel()) {
        // Transparent parts read as white paper, not as black.
        QImage flat(grey.size(), QImage::Format_RGB32);
        flat.fill(Qt::white);
        QPainter painter(&flat);
        painter.drawImage(0, 0, grey);
        painter.end();
        grey = flat;
    }
    return grey.convertToFormat(QImage::Format_Grayscale8);
}

QString TesseractTextRecognizer::recognize(const QImage &image) const
{
    return read(image, nullptr);
}

QString TesseractTextRecognizer::recognize(const QImage &image, const std::atomic<bool> &cancel) const
{
    return read(image, &cancel);
}

QString TesseractTextRecognizer::read(const QImage &image, const std::atomic<bool> *cancel) const
{
    const QImage grey = prepared(image);
    if (grey.isNull())
        return QString();
    Engine engine = takeEngine();
    if (!engine)
        return QString();

    const QString text = engine->read(grey, resolutionOf(image, grey), cancel);
    giveBack(std::move(engine));

    QStringList lines;
    for (const QString &line : text.split(QLatin1Char('\n'))) {
        const QString trimmed = line.trimmed();
        if (!trimmed.isEmpty())
            lines.append(trimmed);
    }
    return lines.join(QLatin1Char('\n'));
}

} // namespace tarnbolt::platform
