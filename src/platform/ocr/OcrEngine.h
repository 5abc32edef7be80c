#pragma once

#include <QImage>
#include <QString>

namespace tarnbolt::platform {

// One Tesseract engine with the English model loaded, as the text-recognition
// module (libtarnbolt-ocr.so, loaded on first use) makes it. One thread uses
// an engine at a time.
class OcrEngine {
public:
    virtual ~OcrEngine() = default;

    // The engine's text of a grey-level picture, assuming `resolution` dots
    // per inch (0: the engine estimates it).
    virtual QString read(const QImage &grey, int resolution) = 0;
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
