// The text-recognition module: Tesseract's LSTM engine behind OcrEngine.

#include "platform/ocr/OcrEngine.h"

#include <atomic>
#include <memory>
#include <mutex>

#include <tesseract/baseapi.h>
#include <tesseract/ocrclass.h>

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

    QString read(const QImage &grey, int resolution, const std::atomic<bool> *cancel) override
    {
        m_api.SetImage(grey.constBits(), grey.width(), grey.height(), 1, int(grey.bytesPerLine()));
        m_api.SetSourceResolution(resolution);
        tesseract::ETEXT_DESC monitor;
        monitor.cancel = [](void *flag, int) { return static_cast<const std::atomic<bool> *>(flag)->load(); };
        monitor.cancel_this = const_cast<std::atomic<bool> *>(cancel);
        int failed = 0;
        // The engine reads on the calling thread alone: Tesseract's OpenMP
        // teams (their sizes fixed in its code, whatever this thread's own
        // setting) would otherwise start a thread per core for every read,
        // and parallel reads (a picture step's workers, the screen text)
        // would spin against each other. One host team limited to one thread
        // caps every team inside it, for this call only.
#pragma omp teams num_teams(1) thread_limit(1)
        failed = m_api.Recognize(cancel ? &monitor : nullptr);
        if (failed != 0 || (cancel && cancel->load()))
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
