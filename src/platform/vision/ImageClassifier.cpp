/*
 * Gives access to a shared classifier and to the OpenCV-backed default, and implements one that
 * answers from a callback while keeping its call counts under a mutex.
 */
#include "platform/vision/ImageClassifier.h"

#include "platform/vision/OpenCvImageClassifier.h"

#include "util/Shared.h"

#include <algorithm>

namespace tarnbolt::platform {

ImageClassifier &ImageClassifier::shared()
{
    // Workers may be the first to ask; only one of them makes the classifier.
    static QMutex making;
    QMutexLocker lock(&making);
    return Shared<ImageClassifier>::get();
}

std::unique_ptr<ImageClassifier> ImageClassifier::makeDefault()
{
    return std::make_unique<OpenCvImageClassifier>();
}

std::optional<QList<ImageObservation>> FakeImageClassifier::classify(const QString &path) const
{
    {
        QMutexLocker lock(&m_mutex);
        ++m_calls;
        ++m_running;
        m_mostAtOnce = std::max(m_mostAtOnce, m_running);
    }
    // The callback runs with the mutex released, so calls can overlap; held across it, the mutex
    // would let one call in at a time and the peak would stay at 1.
    std::optional<QList<ImageObservation>> result =
        answer ? answer(path) : std::optional<QList<ImageObservation>>(QList<ImageObservation>());
    QMutexLocker lock(&m_mutex);
    --m_running;
    return result;
}

int FakeImageClassifier::calls() const
{
    QMutexLocker lock(&m_mutex);
    return m_calls;
}

int FakeImageClassifier::mostAtOnce() const
{
    QMutexLocker lock(&m_mutex);
    return m_mostAtOnce;
}

} // namespace tarnbolt::platform
