#include "platform/vision/HogFaces.h"

#include <dlib/image_processing/frontal_face_detector.h>
#include <dlib/opencv/cv_image.h>

#include <opencv2/imgproc.hpp>

#include <algorithm>

namespace tarnbolt::platform {

namespace {

// Reading the detector's weights takes about 300 ms; a copy of it a third of
// a millisecond. So they are read once a process, on first use.
const dlib::frontal_face_detector &readOnce()
{
    static const dlib::frontal_face_detector read = dlib::get_frontal_face_detector();
    return read;
}

} // namespace

struct HogFaces::Detector {
    dlib::frontal_face_detector detector = readOnce();
};

HogFaces::HogFaces()
    : m_detector(std::make_unique<Detector>())
{
}

HogFaces::~HogFaces() = default;

std::vector<HogFaces::Face> HogFaces::find(const cv::Mat &picture, double lowestScore)
{
    std::vector<Face> faces;
    if (picture.empty() || picture.depth() != CV_8U)
        return faces;
    // Grey: the gradients of one channel cost a third of three.
    cv::Mat gray;
    if (picture.channels() == 3)
        cv::cvtColor(picture, gray, cv::COLOR_BGR2GRAY);
    else if (picture.channels() == 1)
        gray = picture;
    else
        return faces;
    if (std::min(gray.cols, gray.rows) < kSmallestFace)
        return faces;
    std::vector<dlib::rect_detection> found;
    m_detector->detector(dlib::cv_image<unsigned char>(gray), found, lowestScore);
    const cv::Rect inside(0, 0, gray.cols, gray.rows);
    for (const dlib::rect_detection &detection : found) {
        const dlib::rectangle &r = detection.rect;
        const cv::Rect box = cv::Rect(int(r.left()), int(r.top()), int(r.width()), int(r.height())) & inside;
        if (box.area() > 0)
            faces.push_back({box, detection.detection_confidence, int(detection.weight_index)});
    }
    std::sort(faces.begin(), faces.end(), [](const Face &a, const Face &b) { return a.score > b.score; });
    return faces;
}

} // namespace tarnbolt::platform
