/*
 * Runs a local HTTP server for tests and hands its scripting and recording calls on to a state
 * object shared with the listener. Both listen calls end in start(), which creates the listener,
 * opens the port on the calling thread or on a new one, and keeps the port number for baseUrl().
 * The wait methods poll the shared state while running the caller's events. The destructor calls
 * stop(), which takes down the thread and the listener.
 */
#include "tools/backend-standin/StandinServer.h"

#include "tools/backend-standin/Connection.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

namespace tarnbolt::standin {

StandinServer::StandinServer(Scenario scenario) : m_state(std::make_shared<detail::ServerState>())
{
    m_state->setScenario(std::move(scenario));
}

StandinServer::~StandinServer()
{
    stop();
}

void StandinServer::stop()
{
    if (m_thread) {
        // The listener was moved to the thread; it goes when the thread ends.
        m_thread->quit();
        // Destroying a QThread that is still running aborts the program, so the thread must have
        // ended before the reset.
        m_thread->wait();
        m_thread.reset();
    } else {
        // Without a thread the listener belongs to the caller's thread and is deleted directly.
        // The pointer is null if listening never started, which delete accepts.
        delete m_listener;
    }
    m_listener = nullptr;
    m_port = 0;
}

bool StandinServer::listen(quint16 port)
{
    return start(port, false);
}

bool StandinServer::listenInBackground(quint16 port)
{
    return start(port, true);
}

bool StandinServer::start(quint16 port, bool background)
{
    if (m_listener) {
        m_error = QStringLiteral("already listening");
        return false;
    }
    auto *listener = new detail::Listener(m_state);
    const auto listenNow = [listener, port] { return listener->listen(QHostAddress::LocalHost, port); };
    bool listening = false;
    if (background) {
        m_thread = std::make_unique<QThread>();
        m_thread->setObjectName(QStringLiteral("tarnbolt-backend-standin"));
        listener->moveToThread(m_thread.get());
        // A moved object should be destroyed in its own thread; Qt still carries out this deferred
        // delete as the thread finishes.
        QObject::connect(m_thread.get(), &QThread::finished, listener, &QObject::deleteLater);
        m_thread->start();
        // Blocks until the new thread's event loop has run the listen call, so the result, the
        // error text and the port can be read right after it.
        QMetaObject::invokeMethod(listener, listenNow, Qt::BlockingQueuedConnection, &listening);
    } else {
        listening = listenNow();
    }
    // Stored before the check so that stop() can find and free the listener after a failure too.
    m_listener = listener;
    if (!listening) {
        m_error = listener->errorString();
        stop();
        return false;
    }
    // Asks the listener rather than keeping the argument: with port 0 the system picks the number.
    m_port = listener->serverPort();
    return true;
}

FakeTelegram &StandinServer::telegram()
{
    return m_state->telegram();
}

quint16 StandinServer::port() const
{
    return m_port;
}

QString StandinServer::baseUrl() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(m_port);
}

QString StandinServer::errorString() const
{
    return m_error;
}

void StandinServer::setLogRequests(bool on)
{
    m_state->setLogRequests(on);
}

void StandinServer::setScenario(Scenario scenario)
{
    m_state->setScenario(std::move(scenario));
}

void StandinServer::addStep(Step step)
{
    m_state->addStep(std::move(step));
}

void StandinServer::setCheckToken(bool on)
{
    m_state->setCheckToken(on);
}

QStringList StandinServer::unusedSteps() const
{
    return m_state->unusedSteps();
}

QStringList StandinServer::issuedTokens() const
{
    return m_state->issuedTokens();
}

void StandinServer::revokeTokens()
{
    m_state->revokeTokens();
}

QList<RecordedRequest> StandinServer::requests() const
{
    return m_state->requests();
}

QList<RecordedRequest> StandinServer::unmatchedRequests() const
{
    QList<RecordedRequest> unmatched = m_state->requests();
    // Filters a copy of the list, so the recorded requests stay as they were.
    unmatched.removeIf([](const RecordedRequest &request) { return request.answeredBy != AnsweredBy::Unmatched; });
    return unmatched;
}

int StandinServer::requestCount() const
{
    return m_state->requestCount();
}

qint64 StandinServer::endlessBytes() const
{
    return m_state->endlessBytes();
}

bool StandinServer::waitForRequests(int count, std::chrono::milliseconds timeout) const
{
    // The calling thread's events run meanwhile: they may be the server's own
    // (listen()) or the client's that is to send the requests.
    const QDeadlineTimer deadline(timeout);
    // The count is tested before the deadline, so requests that have already arrived give true
    // even with a zero timeout.
    while (m_state->requestCount() < count) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        // processEvents() returns at once when nothing is pending; the short sleep keeps the loop
        // from using a whole core.
        QThread::msleep(1);
    }
    return true;
}

int StandinServer::mostOpenConnections() const
{
    return m_state->mostOpenConnections();
}

void StandinServer::resetMostOpenConnections()
{
    m_state->resetMostOpenConnections();
}

bool StandinServer::waitUntilIdle(std::chrono::milliseconds quiet, std::chrono::milliseconds timeout) const
{
    const QDeadlineTimer deadline(timeout);
    while (!m_state->idleFor(quiet)) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
}

void StandinServer::releaseHeld()
{
    // Runs in the listener's thread: directly when that is the caller's, otherwise queued, so the
    // call can return before the answers go out.
    if (m_listener)
        QMetaObject::invokeMethod(m_listener, [listener = m_listener] { listener->releaseHeld(); });
}

} // namespace tarnbolt::standin
