#pragma once

#include "tarnbolt/backend/Agent.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <variant>

class QProcess;

namespace tarnbolt {

// Fetches one short joke from the jokes service (AppPaths::jokesUrl): a GET
// of its root asking for plain text, given up after 10 s.
class JokeProbe {
public:
    // "Couldn't fetch a joke. Check your connection."
    class JokeError final : public DescribedError {
    public:
        JokeError();
    };

    using Result = std::variant<QString, JokeError>;

    // The joke, trimmed; never throws. A transport failure, a status other
    // than 2xx, a body over 16 KB, one that is not UTF-8 or one of white
    // space only is a `JokeError`.
    static QCoro::Task<Result> fetch();

    static constexpr int kTimeoutMs = 10'000;
    static constexpr qint64 kMaximumBody = 16 * 1024;

    JokeProbe() = delete;
};

// Speaks a text with the speech command (AppPaths::speechCommand), which
// reads it on its standard input. One speech at a time; used on the main
// thread.
class JokeTeller : public QObject {
    Q_OBJECT
public:
    explicit JokeTeller(QObject *parent = nullptr);
    ~JokeTeller() override;

    // Stops any speech, then speaks `text`. True when the command spoke to
    // the end (exited normally with status 0 and reported no missing sound
    // device); false when it could not start, failed, found no sound device
    // or was stopped.
    QCoro::Task<bool> tell(QString text);
    // Whether the speech command's error output says nothing could be heard.
    static bool reportsNoSound(const QByteArray &errors);
    // Ends the speech at once; nothing when none runs.
    void stop();
    bool isSpeaking() const;

private:
    QPointer<QProcess> m_process;
};

} // namespace tarnbolt
