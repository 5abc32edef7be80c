#pragma once

#include <opencv2/core.hpp>

#include <memory>
#include <vector>

namespace tarnbolt::platform {

// Upright faces found by dlib's frontal face detector: histograms of oriented
// gradients scored by linear classifiers (one looking straight ahead, two
// turned a little aside, two tilted), whose weights come with dlib's headers
// and are compiled in: no data file.
// It finds faces the cascades miss (a hand at the mouth, closed eyes, dark
// glasses, a laugh), since it reads the head's outline and not its eyes.
//
// Faces smaller than `kSmallestFace` pixels are not found: the caller scales
// the picture so that the faces it wants are at least that large. Not
// thread-safe (the detector keeps its scratch images): one per thread.
class HogFaces {
public:
    static constexpr int kSmallestFace = 80;

    struct Face {
        cv::Rect box;
        // The classifier's margin: above 0 the detector's own bar is passed.
        double score = 0;
        // Which of the five classifiers found it: 0 is the one looking
        // straight ahead.
        int view = 0;
    };

    HogFaces();
    ~HogFaces();
    HogFaces(const HogFaces &) = delete;
    HogFaces &operator=(const HogFaces &) = delete;

    // The faces in `picture` (8-bit grey or BGR) scoring at least
    // `lowestScore`, the best first, their boxes inside the picture.
    std::vector<Face> find(const cv::Mat &picture, double lowestScore = 0);

private:
    struct Detector;
    std::unique_ptr<Detector> m_detector;
};

} // namespace tarnbolt::platform
