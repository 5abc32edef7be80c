// The text-recognition module: Tesseract's LSTM engine behind OcrEngine.

#include "platform/ocr/OcrEngine.h"

#include <memory>
#include <mutex>

#include <tesseract/baseapi.h>

namespace tarnbolt::platform {

namespace {

// One engine is used by one thread at a time, and engines read pictures in
// parallel. Making and ending engines is not safe in parallel: loading a
// model sets Tesseract's process-wide parameters (strings among them), which
// other engines read while they work. So engines are made and ended one at a
// time, and the process-wide setting of our own is written once, by the
// first engine made, before any engine reads a picture.
std::mutex &lifeCycle()
{
    static std::mutex mutex;
    return mutex;
}

class TesseractEngine final : public OcrEngine {
public:
    bool init(const char *dataPath)
    {
        const std::lock_guard lock(lifeCycle());
        if (m_api.Init(dataPath, "eng", tesseract::OEM_LSTM_ONLY) != 0)
            return false;
        m_api.SetPageSegMode(tesseract::PSM_AUTO);
        // The engine's progress notes ("Estimating resolution as ...") are no
        // diagnostics of ours. The file is a process-wide setting, written
        // once.
        static bool quiet = false;
        if (!quiet)
            quiet = m_api.SetVariable("debug_file", "/dev/null");
        return true;
    }

    ~TesseractEngine() override
    {
        const std::lock_guard lock(lifeCycle());
        m_api.End();
    }

    QString read(const QImage &grey, int resolution) override
    {
        m_api.SetImage(grey.constBits(), grey.width(), grey.height(), 1, int(grey.bytesPerLine()));
        m_api.SetSourceResolution(resolution);
        if (m_api.Recognize(nullptr) != 0)
            return QString();
        const std::unique_ptr<char[]> utf8(m_api.GetUTF8Text());
        return utf8 ? QString::fromUtf8(utf8.get()) : QString();
    }

    void clear() override { m_api.Clear(); }

private:
    tesseract::TessBaseAPI m_api;
};

} // namespace

} // namespace tarnbolt::platform

extern "C" Q_DECL_EXPORT tarnbolt::platform::OcrEngine *tarnbolt_ocr_engine(const char *dataPath)
{
    auto engine = std::make_unique<tarnbolt::platform::TesseractEngine>();
    if (!engine->init(dataPath))
        return nullptr;
    return engine.release();
}
