#pragma once

#include <QList>
#include <QMutex>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace tarnbolt::platform {

// One thing a classifier sees in a picture.
struct ImageObservation {
    QString identifier; // a lower-case label: "face", "cat", "sky", "document", ...
    float confidence = 0; // 0 to 1
    // Whether the label is reliable enough to name the picture: its
    // detector's evidence passed the bar at which it is right most of the time.
    bool precise = false;

    bool operator==(const ImageObservation &) const = default;
};

// Tells what a picture shows, on the device. Synchronous and thread-safe:
// callers run it off the main thread, several at once.
class ImageClassifier {
public:
    virtual ~ImageClassifier() = default;

    // The observations for the picture file at `path`, the most confident
    // first; none when nothing was recognised. No value when the file cannot
    // be read as a picture.
    virtual std::optional<QList<ImageObservation>> classify(const QString &path) const = 0;

    static ImageClassifier &shared();
    static std::unique_ptr<ImageClassifier> makeDefault();
};

// Answers what `answer` makes of a path (nothing recognised by default) and
// counts its calls and the most that ran at once.
class FakeImageClassifier final : public ImageClassifier {
public:
    std::function<std::optional<QList<ImageObservation>>(const QString &)> answer;

    std::optional<QList<ImageObservation>> classify(const QString &path) const override;

    int calls() const;
    int mostAtOnce() const;

private:
    mutable QMutex m_mutex;
    mutable int m_calls = 0;
    mutable int m_running = 0;
    mutable int m_mostAtOnce = 0;
};

} // namespace tarnbolt::platform
