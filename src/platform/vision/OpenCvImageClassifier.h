#pragma once

#include "platform/vision/ImageClassifier.h"

#include <QList>
#include <QSize>

#include <algorithm>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>

namespace tarnbolt::platform {

class TextRecognizer;

// A classifier built from plain parts, no learned model beyond what Debian
// ships:
//   - Haar cascades of opencv-data find frontal faces ("face", "portrait"
//     when one face fills the picture), whole people ("person") and cat faces
//     ("cat");
//   - Tesseract reads text, in the band where it is, and only where the
//     image statistics make a page (light paper with some ink, also in a
//     camera's picture of a page) or a screenshot (a screen's pixel size,
//     large flat areas, few colours, no camera in the EXIF data) likely:
//     many words on one light ground shaped like a sheet, or on a scan's or
//     a photograph's paper (also under a lens's vignette: a camera's page
//     giving few words is read again against its paper), make a "document"
//     (a page turned a few degrees is turned level before it is read, one
//     lying on its side is read turned upright; a soft page whose words
//     cannot be read counts by its many even lines of words), words
//     on a rendered picture of several flat surfaces or a screen's size a
//     "screenshot" (read at the picture's own scale, where screen text is
//     densest), other words "text". Neither label is given on flat areas
//     and few colours alone (art or a silhouette as often as a screen); a
//     "screenshot" without words (a game, a plot, a coarse JPEG of a
//     dialog) only where a window's drawn frame shows (WindowFrames: a bar
//     of its own colour across the window's top whose ends go on down as
//     its sides);
//   - image statistics find "sky" (a smooth blue top, or a landscape's
//     smooth sky down to a horizon over textured ground), "sunset" (warm hues
//     over a darker ground, not a warm disc on black), "beach" (sand under
//     blue), "ocean" (blue water filling the lower half) and "plant" (much
//     textured green).
// A label is precise (sure enough to rename or move a file) only where two
// independent signals agree: a face where two face cascades trained apart
// agree on its box, an eye cascade (plain or for eyes behind glasses) finds
// an eye in its upper half (or, for a skin-coloured face of a portrait's
// size with a photograph's grain, a third face cascade of local binary
// patterns agrees), and the picture is a photograph (few flat areas, or a
// face with a photograph's grain on a flat ground) in colour with
// skin-coloured pixels in the box, or in black and white; a small picture
// is enlarged for the cascades first; where they find no sure face, dlib's
// frontal face detector (HogFaces), which needs no eye, stands for the two
// cascades and the eye, with the same photograph's checks; a cat where its cascade, a size and the fine texture of fur agree
// on a face that is not mostly vivid or a quarter green,
// or all three cat cascades agree on a face of a cat's size (never on a
// sure face), or, for a cat lying on its side, where both Haar cat cascades
// agree on the picture turned 60° one way or the other (looked for only in
// a colour photograph where nothing else was sure); a scene where a photograph
// (camera EXIF data or photographic statistics) and the scene's colour in
// the region where the scene puts it agree; a page or a screenshot where the
// picture's statistics and the words read agree, or a screenshot where a
// window's frame shows in a picture no camera took. Whole people are never
// sure. Everything else is given as a guess, not precise, and the picture is
// left alone.
// Each detector gives its own confidence from how strong its evidence is;
// an observation is precise when that evidence passed the detector's bar.
//
// Pictures are analysed at most `kAnalysisSide` pixels on their longer side;
// a large JPEG is decoded at a reduced size to begin with. The cascades do
// not run on a sure page or screenshot, and text is read on the calling
// thread alone (no OpenMP team inside the caller's pool).
// Cascade sets are loaded once per worker and reused. OpenCV and the
// detectors are in the image-classification module, loaded on first use.
class OpenCvImageClassifier final : public ImageClassifier {
public:
    static constexpr int kAnalysisSide = 640;
    static constexpr int kDetectionSide = 480;
    // Text is read in a band of at most this many rows (where the picture
    // has the most strong steps along its rows) of the picture scaled to at
    // most `kTextSide` wide (and twice as high).
    static constexpr int kTextSide = 1000;
    static constexpr int kTextBand = 240;

    // The folder of the Haar cascade files; TARNBOLT_HAAR_CASCADES overrides
    // it. The cascades of local binary patterns are read from its sibling
    // folder lbpcascades.
    static inline const QString kCascadeFolder = QStringLiteral("/usr/share/opencv4/haarcascades");
    static inline const char *kCascadeFolderEnv = "TARNBOLT_HAAR_CASCADES";

    // `text` reads words; the shared Tesseract recognizer when null.
    explicit OpenCvImageClassifier(const TextRecognizer *text = nullptr);
    ~OpenCvImageClassifier() override;

    std::optional<QList<ImageObservation>> classify(const QString &path) const override;

    // Whether the cascade files can be loaded.
    bool isAvailable() const;

    // Whether a picture has the shape of a whole screen's capture: the
    // aspect ratio of a common screen (16:9, 16:10, 4:3, 5:4, the wide 21:9
    // ones, 32:9, a laptop's with a notch), or of two or three equal ones
    // side by side, within 1 %, each screen 600 to 2880 pixels high and at
    // least 800 wide; upright, one screen of those shapes or a phone's
    // (19.5:9, 20:9). The shape alone is no screenshot: a photograph is as
    // often 4:3 or 16:9, so the classifier asks a drawn cue beside it.
    static bool hasScreenShape(QSize size)
    {
        static constexpr double ratios[] = {16.0 / 9, 16.0 / 10, 4.0 / 3, 5.0 / 4, 2560.0 / 1080, 3440.0 / 1440,
                                            3840.0 / 1600, 32.0 / 9, 3024.0 / 1964};
        static constexpr double phones[] = {19.5 / 9, 20.0 / 9};
        const auto near = [](double ratio, double of) { return ratio >= of * 0.99 && ratio <= of * 1.01; };
        const int width = size.width();
        const int height = size.height();
        if (width <= 0 || height <= 0)
            return false;
        if (width >= height) {
            if (height < 600 || height > 2880)
                return false;
            for (const int screens : {1, 2, 3}) {
                const double each = double(width) / screens;
                if (each < 800)
                    break;
                for (const double ratio : ratios) {
                    if (near(each / height, ratio))
                        return true;
                }
            }
            return false;
        }
        if (width < 600 || width > 2880)
            return false;
        const double upright = double(height) / width;
        return std::any_of(std::begin(ratios), std::end(ratios), [&](double r) { return near(upright, r); })
            || std::any_of(std::begin(phones), std::end(phones), [&](double r) { return near(upright, r); });
    }

    // The classifier as the module makes it.
    class Engine {
    public:
        virtual ~Engine() = default;
        virtual std::optional<QList<ImageObservation>> classify(const QString &path) const = 0;
        virtual bool isAvailable() const = 0;
    };

private:
    // The module's engine, made on first use; null when the module cannot be loaded.
    const Engine *engine() const;

    const TextRecognizer *m_text;
    QString m_cascadeFolder;
    mutable std::once_flag m_loading;
    mutable std::unique_ptr<Engine> m_engine;
};

inline constexpr const char *kVisionModule = "vision";
// OpenCvImageClassifier::Engine *tarnbolt_vision_engine(const QString
// &cascadeFolder, std::function<const TextRecognizer &()> text): the
// classifier with the cascades of `cascadeFolder`, reading words with `text()`.
inline constexpr const char *kVisionEngineSymbol = "tarnbolt_vision_engine";
using MakeVisionEngine = OpenCvImageClassifier::Engine *(const QString &cascadeFolder,
                                                         std::function<const TextRecognizer &()> text);

} // namespace tarnbolt::platform
