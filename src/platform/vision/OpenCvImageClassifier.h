#pragma once

#include "platform/vision/ImageClassifier.h"

#include <QMutex>
#include <QSize>

#include <memory>
#include <vector>

namespace cv {
class Mat;
}

namespace tarnbolt::platform {

class TextRecognizer;

// A classifier built from plain parts, no learned model beyond what Debian
// ships:
//   - Haar cascades of opencv-data find frontal faces ("face", "portrait"
//     when one face fills the picture), whole people ("person") and cat faces
//     ("cat");
//   - Tesseract reads text (in a band across the middle): many words on a
//     light page make a "document", a few lines "text";
//   - image statistics find screenshots (a screen's pixel size, large flat
//     areas, few colours, no camera in the EXIF data), "sky" (a smooth blue
//     top), "sunset" (warm hues over a darker ground), "beach" (sand under
//     blue), "ocean" (blue water filling the lower half) and "plant" (much
//     textured green).
// Each detector gives its own confidence from how strong its evidence is;
// an observation is precise when that evidence passed the detector's bar.
//
// Pictures are analysed at most `kAnalysisSide` pixels on their longer side.
// Cascade sets are loaded once per worker and reused.
class OpenCvImageClassifier final : public ImageClassifier {
public:
    static constexpr int kAnalysisSide = 640;
    static constexpr int kDetectionSide = 480;
    // Text is read in a band of at most this many rows across the middle
    // of the picture scaled to `kTextSide`.
    static constexpr int kTextSide = 1000;
    static constexpr int kTextBand = 480;

    // The folder of the Haar cascade files; TARNBOLT_HAAR_CASCADES overrides it.
    static inline const QString kCascadeFolder = QStringLiteral("/usr/share/opencv4/haarcascades");
    static inline const char *kCascadeFolderEnv = "TARNBOLT_HAAR_CASCADES";

    // `text` reads words; the shared Tesseract recognizer when null.
    explicit OpenCvImageClassifier(const TextRecognizer *text = nullptr);
    ~OpenCvImageClassifier() override;

    std::optional<QList<ImageObservation>> classify(const QString &path) const override;

    // Whether the cascade files can be loaded.
    bool isAvailable() const;

    // The pixel sizes of common screens, either way round.
    static bool isScreenSize(QSize size);

private:
    struct Cascades;
    std::unique_ptr<Cascades> takeCascades() const;
    void giveBack(std::unique_ptr<Cascades> cascades) const;
    QList<ImageObservation> observe(const cv::Mat &picture, QSize originalSize, const QString &path) const;

    const TextRecognizer *m_text;
    QString m_cascadeFolder;
    mutable QMutex m_mutex;
    mutable std::vector<std::unique_ptr<Cascades>> m_idle;
};

} // namespace tarnbolt::platform
