#pragma once

#include <QImage>
#include <QList>
#include <QMutex>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>

namespace tarnbolt::platform {

// Recognises printed text in a picture, on the device. Synchronous: a call
// blocks its thread while the picture is read, so callers run it off the main
// thread. Any thread may call, and calls may run in parallel.
class TextRecognizer {
public:
    virtual ~TextRecognizer() = default;

    // One line of text per recognised line, in reading order, joined by "\n";
    // empty when the picture holds no text or cannot be read. Never fails.
    virtual QString recognize(const QImage &image) const = 0;
    // The same, given up (with what was read so far, or nothing) soon after
    // `cancel` turns true: the engine checks it between words.
    virtual QString recognize(const QImage &image, const std::atomic<bool> &cancel) const
    {
        return cancel.load() ? QString() : recognize(image);
    }

    static TextRecognizer &shared();
    static std::unique_ptr<TextRecognizer> makeDefault();
};

// Hands back a fixed text (or what `answer` makes of the picture) and
// remembers the size of every picture it was given.
class FakeTextRecognizer final : public TextRecognizer {
public:
    explicit FakeTextRecognizer(QString text = QString())
        : m_text(std::move(text))
    {
    }

    using TextRecognizer::recognize;
    QString recognize(const QImage &image) const override
    {
        QMutexLocker lock(&m_mutex);
        m_sizes.append(image.size());
        return m_answer ? m_answer(image) : m_text;
    }

    void setText(const QString &text)
    {
        QMutexLocker lock(&m_mutex);
        m_text = text;
    }
    void setAnswer(std::function<QString(const QImage &)> answer)
    {
        QMutexLocker lock(&m_mutex);
        m_answer = std::move(answer);
    }
    QList<QSize> sizes() const
    {
        QMutexLocker lock(&m_mutex);
        return m_sizes;
    }

private:
    mutable QMutex m_mutex;
    QString m_text;
    std::function<QString(const QImage &)> m_answer;
    mutable QList<QSize> m_sizes;
};

} // namespace tarnbolt::platform
