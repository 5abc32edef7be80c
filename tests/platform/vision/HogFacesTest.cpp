// dlib's face finder of the vision module on sample photographs: a face where
// a face is (where OpenCV's face cascade, trained apart, puts it too), the
// box where the face is in the picture given, none where there is no face.

#include "platform/vision/HogFaces.h"

#include "support/OpenCvPictures.h"
#include "support/PictureFixtures.h"

#include <QFile>
#include <QImage>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>

#include <gtest/gtest.h>

using namespace tarnbolt;
using platform::HogFaces;

namespace {

const std::string kHopper = "/usr/share/matplotlib/mpl-data/sample_data/grace_hopper.jpg";
const std::string kFaceCascade = "/usr/share/opencv4/haarcascades/haarcascade_frontalface_default.xml";

double overlap(const cv::Rect &a, const cv::Rect &b)
{
    return double((a & b).area()) / double((a | b).area());
}

TEST(HogFaces, FindsThePortraitsFaceWhereTheCascadePutsIt)
{
    ASSERT_TRUE(QFile::exists(QString::fromStdString(kHopper))) << "python3-matplotlib is missing";
    cv::CascadeClassifier cascade;
    ASSERT_TRUE(cascade.load(kFaceCascade)) << "opencv-data is missing";
    HogFaces hog;
    const struct {
        const char *name;
        cv::Mat picture;
    } portraits[] = {
        {"hopper", cv::imread(kHopper)},
        {"astronaut", cv::imread((test::kSkimageData + QStringLiteral("/astronaut.png")).toStdString())},
    };
    for (const auto &[name, picture] : portraits) {
        SCOPED_TRACE(name);
        ASSERT_FALSE(picture.empty());
        cv::Mat gray;
        cv::cvtColor(picture, gray, cv::COLOR_BGR2GRAY);
        std::vector<cv::Rect> reference;
        cascade.detectMultiScale(gray, reference, 1.1, 6, 0, cv::Size(80, 80));
        ASSERT_EQ(reference.size(), 1u);

        const std::vector<HogFaces::Face> faces = hog.find(picture);
        ASSERT_EQ(faces.size(), 1u);
        EXPECT_GT(faces[0].score, 0.5);
        EXPECT_GE(overlap(faces[0].box, reference[0]), 0.4) << "the box lies apart from the face";
        // Grey or colour, the same face.
        const std::vector<HogFaces::Face> fromGray = hog.find(gray);
        ASSERT_EQ(fromGray.size(), 1u);
        EXPECT_EQ(fromGray[0].box, faces[0].box);
        EXPECT_NEAR(fromGray[0].score, faces[0].score, 1e-6);

        // The picture inside a wider one (a view into it, not continuous in
        // memory): the best box moves with the face (the finder's grid of
        // cells and its scales fall a little differently on it).
        cv::Mat wider;
        cv::copyMakeBorder(picture, wider, 40, 0, 64, 24, cv::BORDER_REPLICATE);
        const std::vector<HogFaces::Face> moved = hog.find(wider);
        ASSERT_FALSE(moved.empty());
        EXPECT_GE(overlap(moved[0].box, faces[0].box + cv::Point(64, 40)), 0.6);
        const std::vector<HogFaces::Face> inView = hog.find(wider(cv::Rect(64, 40, picture.cols, picture.rows)));
        ASSERT_EQ(inView.size(), 1u);
        EXPECT_EQ(inView[0].box, faces[0].box);
        // The face made smaller than the finder's smallest is not found;
        // the same picture enlarged back finds it again.
        cv::Mat small;
        cv::resize(picture, small, cv::Size(), 0.25, 0.25, cv::INTER_AREA);
        EXPECT_TRUE(hog.find(small).empty());
        cv::Mat enlarged;
        cv::resize(small, enlarged, cv::Size(), 4, 4, cv::INTER_CUBIC);
        EXPECT_EQ(hog.find(enlarged).size(), 1u);
    }
}

TEST(HogFaces, FindsNothingWithoutAFace)
{
    HogFaces hog;
    const cv::Mat page = test::bgrOf(test::pageOfText());
    const cv::Mat horse = cv::imread((test::kSkimageData + QStringLiteral("/horse.png")).toStdString());
    ASSERT_FALSE(horse.empty()) << "python3-skimage's data is missing";
    cv::Mat grey(480, 640, CV_8UC1, cv::Scalar(128));
    cv::Mat noise(480, 640, CV_8UC1);
    cv::randu(noise, 0, 256);
    for (const cv::Mat &picture : {page, horse, grey, noise})
        EXPECT_TRUE(hog.find(picture).empty());
    // Pictures it cannot read: none found, nothing thrown.
    EXPECT_TRUE(hog.find(cv::Mat()).empty());
    EXPECT_TRUE(hog.find(cv::Mat(60, 400, CV_8UC1, cv::Scalar(0))).empty());
    EXPECT_TRUE(hog.find(cv::Mat(200, 200, CV_32FC1, cv::Scalar(0))).empty());
    EXPECT_TRUE(hog.find(cv::Mat(200, 200, CV_8UC4, cv::Scalar(0))).empty());
}

TEST(HogFaces, ALowerScoreFindsMoreAndOrdersThemBestFirst)
{
    HogFaces hog;
    const cv::Mat hopper = cv::imread(kHopper);
    ASSERT_FALSE(hopper.empty());
    const std::vector<HogFaces::Face> sure = hog.find(hopper);
    const std::vector<HogFaces::Face> doubtful = hog.find(hopper, -1.0);
    ASSERT_FALSE(sure.empty());
    ASSERT_GE(doubtful.size(), sure.size());
    for (size_t i = 1; i < doubtful.size(); ++i)
        EXPECT_GE(doubtful[i - 1].score, doubtful[i].score);
    for (const HogFaces::Face &face : doubtful)
        EXPECT_GE(face.score, -1.0);
    EXPECT_EQ(doubtful[0].box, sure[0].box);
}

} // namespace
