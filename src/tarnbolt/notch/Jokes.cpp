/*
 * Fetches a joke as plain text over HTTP and speaks text through an external command, both as
 * coroutines that leave the event loop running while they wait. The fetch hands back each failure
 * it checks for as a JokeError value in its result. The speaker keeps the current process in
 * m_process: a new speech or a stop clears that pointer and terminates the old process, and the
 * earlier tell then resumes and cleans up its own process.
 */
#include "tarnbolt/notch/Jokes.h"

#include "tarnbolt/backend/HttpExchange.h"
#include "util/log/Log.h"
#include "util/paths/AppPaths.h"
#include "util/tls/Trust.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcess>
#include <QStringDecoder>

#include <qcoro/qcorofuture.h>
#include <qcoro/qcoronetworkreply.h>
#include <qcoro/qcoroprocess.h>

namespace tarnbolt {

JokeProbe::JokeError::JokeError()
    : DescribedError(QStringLiteral("Couldn't fetch a joke. Check your connection."))
{
}

QCoro::Task<JokeProbe::Result> JokeProbe::fetch()
{
    // An https joke server is trusted as the backend is (SSL_CERT_FILE / SSL_CERT_DIR, read at first use).
    QFuture<int> trusting = tls::trustEnvironment();
    co_await trusting;
    QNetworkRequest request(platform::AppPaths::jokesUrl());
    request.setRawHeader("Accept", "text/plain");
    request.setTransferTimeout(kTimeoutMs);
    QNetworkReply *sent = networkManager().get(request);
    // Owns the reply from here on, so every co_return below deletes it.
    std::unique_ptr<QNetworkReply> reply(sent);
    co_await qCoro(sent).waitForFinished();

    // Without an HTTP response the attribute is empty and toInt gives 0, which the range check
    // refuses.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (reply->error() != QNetworkReply::NoError || status < 200 || status > 299)
        co_return Result(JokeError());
    // One byte more than allowed is asked for, to tell a full body from an oversized one: 16384
    // bytes pass, 16385 are refused.
    const QByteArray body = reply->read(kMaximumBody + 1);
    if (body.size() > kMaximumBody)
        co_return Result(JokeError());
    QStringDecoder decoder(QStringDecoder::Utf8);
    // The decoder does its work on conversion to QString, so the type must be spelled out here:
    // hasError means something only after that.
    const QString text = decoder.decode(body);
    if (decoder.hasError())
        co_return Result(JokeError());
    const QString joke = text.trimmed();
    if (joke.isEmpty())
        co_return Result(JokeError());
    co_return Result(joke);
}

bool JokeTeller::reportsNoSound(const QByteArray &errors)
{
    // espeak-ng ends with status 0 even when no sound device would take its
    // audio; it says so on its error output: "error: …" of its own, and the
    // sound library's "Unknown PCM" / "cannot open" lines.
    for (const QByteArray &raw : errors.split('\n')) {
        // Trimmed and lowercased, so indentation and case do not matter; "error:" counts only at
        // the start of a line.
        const QByteArray line = raw.trimmed().toLower();
        if (line.startsWith("error:") || line.contains("unknown pcm") || line.contains("cannot open audio"))
            return true;
    }
    return false;
}

JokeTeller::JokeTeller(QObject *parent)
    : QObject(parent)
{
}

JokeTeller::~JokeTeller()
{
    stop();
}

QCoro::Task<bool> JokeTeller::tell(QString text)
{
    stop();
    auto *process = new QProcess(this);
    m_process = process;
    process->setProgram(platform::AppPaths::speechCommand());
    process->setProcessChannelMode(QProcess::SeparateChannels);
    process->setStandardOutputFile(QProcess::nullDevice());
    process->start();
    // The process is a child of the teller and dies with it. When this pointer is null after an
    // await the teller may be gone too, so no member may be touched.
    QPointer<QProcess> watched(process);
    const bool started = co_await qCoro(process).waitForStarted();
    if (!started || !watched) {
        if (watched)
            watched->deleteLater();
        co_return false;
    }
    process->write(text.toUtf8());
    // Marks the end of the text; a command that reads to the end of its input would otherwise wait
    // on, and the wait below has no time limit.
    process->closeWriteChannel();
    co_await qCoro(process).waitForFinished(-1);
    if (!watched)
        co_return false;
    const QByteArray errors = process->readAllStandardError();
    const bool spoken = process->exitStatus() == QProcess::NormalExit && process->exitCode() == 0
        && !reportsNoSound(errors);
    if (!errors.isEmpty())
        platform::logLine(QStringLiteral("Speech: ") + QString::fromUtf8(errors.left(600)).trimmed());
    process->deleteLater();
    // A later tell may have put its own process here already; that one must stay.
    if (m_process == process)
        m_process = nullptr;
    co_return spoken;
}

void JokeTeller::stop()
{
    QProcess *process = m_process.data();
    // Cleared before the process has ended, so isSpeaking is false at once.
    m_process = nullptr;
    if (!process)
        return;
    if (process->state() != QProcess::NotRunning)
        process->terminate();
}

bool JokeTeller::isSpeaking() const
{
    return m_process && m_process->state() != QProcess::NotRunning;
}

} // namespace tarnbolt
