#pragma once

#include "platform/ocr/OcrEngine.h"
#include "platform/ocr/TextRecognizer.h"

#include <QMutex>

#include <memory>
#include <vector>

namespace tarnbolt::platform {

// Text recognition with Tesseract's LSTM engine and its English model
// (tesseract-ocr-eng), page layout found automatically.
//
// Tesseract itself is in the text-recognition module, loaded on first use.
// Loading the model takes a noticeable moment, so engines are kept after use
// and handed to the next call; parallel calls each get an engine of their own.
//
// Pictures are read in grey levels. One larger than `kMaxPixels` (or with a
// side longer than `kMaxSide`) is scaled down to fit first, so that a huge
// picture cannot hold a thread or the memory for minutes; one with a side
// shorter than 3 pixels has no text.
class TesseractTextRecognizer final : public TextRecognizer {
public:
    static constexpr qint64 kMaxPixels = 40'000'000;
    static constexpr int kMaxSide = 16'000;

    // `dataPath` is the folder holding eng.traineddata; empty means the
    // system's own (or TESSDATA_PREFIX when set).
    explicit TesseractTextRecognizer(QString dataPath = QString());
    ~TesseractTextRecognizer() override;

    QString recognize(const QImage &image) const override;
    QString recognize(const QImage &image, const std::atomic<bool> &cancel) const override;

    // Whether the English model can be loaded at all.
    bool isAvailable() const;

    // The picture as it goes to the engine: grey levels, scaled down to the limits.
    static QImage prepared(const QImage &image);

private:
    using Engine = std::unique_ptr<OcrEngine>;

    Engine takeEngine() const;
    void giveBack(Engine engine) const;
    QString read(const QImage &image, const std::atomic<bool> *cancel) const;

    QString m_dataPath;
    mutable QMutex m_mutex;
    mutable std::vector<Engine> m_idle;
};

} // namespace tarnbolt::platform
