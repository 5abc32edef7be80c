/*
 * Forwards classification to an engine that a loadable module makes on first use, whether a
 * picture or the availability is asked for first. Without the module, classifying gives no value
 * and availability is false.
 */
#include "platform/vision/OpenCvImageClassifier.h"

#include "platform/modules/LoadableModule.h"
#include "platform/ocr/TextRecognizer.h"

namespace tarnbolt::platform {

OpenCvImageClassifier::OpenCvImageClassifier(const TextRecognizer *text)
    : m_text(text)
    , m_cascadeFolder(qEnvironmentVariableIsEmpty(kCascadeFolderEnv) ? kCascadeFolder
                                                                     : qEnvironmentVariable(kCascadeFolderEnv))
{
}

OpenCvImageClassifier::~OpenCvImageClassifier() = default;

const OpenCvImageClassifier::Engine *OpenCvImageClassifier::engine() const
{
    // When no factory is found the lambda still returns normally, which uses up the flag: this
    // object does not try again and its engine stays null.
    std::call_once(m_loading, [this] {
        MakeVisionEngine *make = moduleFunction<MakeVisionEngine>(kVisionModule, kVisionEngineSymbol);
        if (!make)
            return;
        const TextRecognizer *text = m_text;
        // The shared recognizer is looked up only when the engine asks for text.
        m_engine.reset(make(m_cascadeFolder, [text]() -> const TextRecognizer & {
            return text ? *text : TextRecognizer::shared();
        }));
    });
    return m_engine.get();
}

bool OpenCvImageClassifier::isAvailable() const
{
    const Engine *classifier = engine();
    return classifier && classifier->isAvailable();
}

std::optional<QList<ImageObservation>> OpenCvImageClassifier::classify(const QString &path) const
{
    const Engine *classifier = engine();
    return classifier ? classifier->classify(path) : std::nullopt;
}

} // namespace tarnbolt::platform
