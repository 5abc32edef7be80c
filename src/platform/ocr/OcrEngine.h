#pragma once

#include <QImage>
#include <QString>

#include <atomic>

namespace tarnbolt::platform {

// One Tesseract engine with the English model loaded, as the text-recognition
// module (libtarnbolt-ocr.so, loaded on first use) makes it. One thread uses
// an engine at a time, and an engine reads on that thread alone: Tesseract's
// own OpenMP teams are capped to it, for every use of the engine (screen
// text, documents, the picture classifier), so parallel reads never fight
// over the cores.
class OcrEngine {
public:
    virtual ~OcrEngine() = default;

    // The engine's text of a grey-level picture, assuming `resolution` dots
    // per inch (0: the engine estimates it). When `cancel` turns true the
    // engine gives up between words (nothing is read then).
    virtual QString read(const QImage &grey, int resolution, const std::atomic<bool> *cancel) = 0;
    // Forgets the last picture.
    virtual void clear() = 0;
};

inline constexpr const char *kOcrModule = "ocr";
// OcrEngine *tarnbolt_ocr_engine(const char *dataPath): an engine with the
// model from `dataPath` (null: the system's own), or null when the model
// cannot be loaded.
inline constexpr const char *kOcrEngineSymbol = "tarnbolt_ocr_engine";
using MakeOcrEngine = OcrEngine *(const char *dataPath);

} // namespace tarnbolt::platform
