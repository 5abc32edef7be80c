#include "platform/ocr/TextRecognizer.h"

#include "util/Shared.h"
#include "platform/ocr/TesseractTextRecognizer.h"

namespace tarnbolt::platform {

TextRecognizer &TextRecognizer::shared()
{
    // Workers may be the first to ask; only one of them makes the recognizer.
    static QMutex making;
    QMutexLocker lock(&making);
    return Shared<TextRecognizer>::get();
}

std::unique_ptr<TextRecognizer> TextRecognizer::makeDefault()
{
    return std::make_unique<TesseractTextRecognizer>();
}

} // namespace tarnbolt::platform
