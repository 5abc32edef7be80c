/*
 * Picks the answer to each request and keeps the record a test reads back afterwards. A request
 * passes from the scenario's steps through the token check to the chosen step, then the Telegram
 * relay, the built-in answers and at last a 500. Tokens found in successful register answers go
 * into the set that the token check reads for later requests. The private helpers run under the
 * lock that answer() already holds, and the mutex is not recursive, so they must not lock it
 * again.
 */
#include "tools/backend-standin/ServerState.h"

#include <QDebug>
#include <QMutexLocker>
#include <QRandomGenerator>

#include <algorithm>

namespace tarnbolt::standin::detail {

void log(const QString &line)
{
    qInfo().noquote() << QStringLiteral("tarnbolt-backend-standin: ") + line;
}

namespace {

// For example "POST /v1/agent (start)"; the parentheses are left out when the request has no agent
// kind.
QString describe(const RecordedRequest &request)
{
    QString text = QString::fromLatin1(request.method) + u' ' + request.path;
    const QString kind = request.agentKind();
    if (!kind.isEmpty())
        text += QStringLiteral(" (") + kind + u')';
    return text;
}

} // namespace

// The random number is padded to eight hex digits: 255 gives "standin-000000ff-", and the first
// token made is then "standin-000000ff-1".
ServerState::ServerState()
    : m_tokenPrefix(QStringLiteral("standin-%1-").arg(QRandomGenerator::global()->generate(), 8, 16, QChar(u'0')))
{
}

// The lock is held throughout, also while a step's predicate or `computed` function runs, so
// neither may call back into this object: that would deadlock.
Reply ServerState::answer(RecordedRequest request)
{
    QMutexLocker lock(&m_mutex);
    // The request's index in m_requests; it stays right because the append below happens under the
    // same lock.
    request.order = static_cast<int>(m_requests.size());

    Step *step = nullptr;
    std::size_t stepIndex = 0;
    for (; stepIndex < m_scenario.steps.size(); ++stepIndex) {
        Step &candidate = m_scenario.steps[stepIndex];
        // A used-up step is passed over, so two steps with the same match and one use each answer
        // the first and the second request in turn.
        if (candidate.times > 0 && candidate.match.matches(request)) {
            step = &candidate;
            break;
        }
    }

    Reply reply;
    // Checked after the search because the step found may waive the token, but before the
    // countdown, so a refused request uses up no step.
    if (!tokenAccepted(request, step)) {
        request.answeredBy = AnsweredBy::TokenCheck;
        reply = Reply::error(401, QStringLiteral("Unknown or missing token."));
    } else if (step) {
        // Counting down from Unlimited would make unusedSteps() list the step as left over.
        if (step->times != Step::Unlimited)
            --step->times;
        request.answeredBy = AnsweredBy::Step;
        request.stepName = stepName(*step, stepIndex);
        reply = step->reply;
        if (reply.computed) {
            // The made answer keeps the step's wait and hold.
            Reply made = reply.computed(request);
            made.delay = reply.delay;
            made.hold = reply.hold;
            reply = std::move(made);
        }
    } else if (std::optional<Reply> relay = m_telegram->answer(request)) {
        request.answeredBy = AnsweredBy::BuiltIn;
        reply = std::move(*relay);
    } else if (std::optional<Reply> builtIn = builtInAnswer(request)) {
        request.answeredBy = AnsweredBy::BuiltIn;
        reply = *builtIn;
    } else {
        request.answeredBy = AnsweredBy::Unmatched;
        reply = Reply::error(500, QStringLiteral("No scripted answer for %1 %2.")
                                      .arg(QString::fromLatin1(request.method), request.path));
        log(QStringLiteral("no step matches ") + describe(request));
    }

    // Covers scripted register answers as well as the built-in one; if the connection is closed
    // instead, the client never sees a token, so none is noted.
    if (request.path == u"/v1/register" && reply.status / 100 == 2 && !reply.closeBeforeAnswer)
        noteIssuedToken(reply);
    // 0 stands for a connection closed without an answer.
    request.status = reply.closeBeforeAnswer ? 0 : reply.status;

    if (m_logRequests) {
        QString line = describe(request) + QStringLiteral(" -> ");
        line += request.status == 0 ? QStringLiteral("connection closed") : QString::number(request.status);
        switch (request.answeredBy) {
        case AnsweredBy::Step: line += QStringLiteral(" [") + request.stepName + u']'; break;
        case AnsweredBy::BuiltIn: line += QStringLiteral(" [built-in]"); break;
        case AnsweredBy::TokenCheck: line += QStringLiteral(" [token check]"); break;
        case AnsweredBy::Unmatched: break;
        }
        log(line);
    }
    m_requests.append(std::move(request));
    return reply;
}

bool ServerState::tokenAccepted(const RecordedRequest &request, const Step *step) const
{
    // With no matching step the check still applies, so a bad token on an unknown path gives 401,
    // not 500.
    if (!m_scenario.checkToken || request.path == u"/v1/register" || (step && !step->checkToken)
        || FakeTelegram::isControlPath(request.path))
        return true;
    return m_validTokens.contains(request.bearerToken());
}

std::optional<Reply> ServerState::builtInAnswer(const RecordedRequest &request)
{
    if (!m_scenario.builtIns || request.method != "POST")
        return std::nullopt;
    if (request.path == u"/v1/register") {
        const std::optional<Json> body = request.json();
        // An unreadable body or a missing hash counts as the device with the empty name: new the
        // first time, known after that.
        const QString device = body ? tarnbolt::json::string(*body, "deviceHash").value_or(QString()) : QString();
        const bool isNew = !m_registeredDevices.contains(device);
        m_registeredDevices.insert(device);
        const QString token = m_tokenPrefix + QString::number(++m_tokensMade);
        return Reply::json(Json{{"token", token.toStdString()}, {"isNew", isNew}});
    }
    if (request.path == u"/v1/active" || request.path == u"/v1/reports")
        return Reply::json(Json{{"ok", true}});
    return std::nullopt;
}

void ServerState::noteIssuedToken(const Reply &reply)
{
    const std::optional<Json> body = tarnbolt::json::parse(reply.body);
    if (!body)
        return;
    if (const std::optional<QString> token = tarnbolt::json::string(*body, "token")) {
        m_validTokens.insert(*token);
        m_issuedTokens.append(*token);
    }
}

QString ServerState::stepName(const Step &step, std::size_t index)
{
    // Counts from one: an unnamed step at index 0 is "step 1".
    return step.name.isEmpty() ? QStringLiteral("step %1").arg(index + 1) : step.name;
}

// Replaces the steps and the token setting, but keeps the recorded requests, tokens and known
// devices.
void ServerState::setScenario(Scenario scenario)
{
    QMutexLocker lock(&m_mutex);
    m_telegram->setEnabled(scenario.telegram);
    m_scenario = std::move(scenario);
}

void ServerState::addStep(Step step)
{
    QMutexLocker lock(&m_mutex);
    m_scenario.steps.push_back(std::move(step));
}

void ServerState::setCheckToken(bool on)
{
    QMutexLocker lock(&m_mutex);
    m_scenario.checkToken = on;
}

void ServerState::setLogRequests(bool on)
{
    QMutexLocker lock(&m_mutex);
    m_logRequests = on;
}

QStringList ServerState::unusedSteps() const
{
    QMutexLocker lock(&m_mutex);
    QStringList names;
    for (std::size_t i = 0; i < m_scenario.steps.size(); ++i) {
        const Step &step = m_scenario.steps[i];
        // Partly used steps count too: one with `times` 2 that answered once is still listed.
        if (step.times > 0 && step.times != Step::Unlimited)
            names.append(stepName(step, i));
    }
    return names;
}

QStringList ServerState::issuedTokens() const
{
    QMutexLocker lock(&m_mutex);
    return m_issuedTokens;
}

void ServerState::revokeTokens()
{
    QMutexLocker lock(&m_mutex);
    // m_issuedTokens keeps the revoked tokens, so issuedTokens() still returns them.
    m_validTokens.clear();
}

QList<RecordedRequest> ServerState::requests() const
{
    QMutexLocker lock(&m_mutex);
    return m_requests;
}

int ServerState::requestCount() const
{
    QMutexLocker lock(&m_mutex);
    return static_cast<int>(m_requests.size());
}

// A connection reported busy must later be reported not busy, or idleFor() stays false.
void ServerState::noteActivity(const void *connection, bool busy)
{
    QMutexLocker lock(&m_mutex);
    if (busy)
        m_busyConnections.insert(connection);
    else
        m_busyConnections.remove(connection);
    m_lastActivity = std::chrono::steady_clock::now();
}

bool ServerState::idleFor(std::chrono::milliseconds quiet) const
{
    QMutexLocker lock(&m_mutex);
    return m_busyConnections.isEmpty() && std::chrono::steady_clock::now() - m_lastActivity >= quiet;
}

void ServerState::noteOpen(const void *connection, bool open)
{
    QMutexLocker lock(&m_mutex);
    if (open)
        m_openConnections.insert(connection);
    else
        m_openConnections.remove(connection);
    m_mostOpen = std::max(m_mostOpen, int(m_openConnections.size()));
}

int ServerState::mostOpenConnections() const
{
    QMutexLocker lock(&m_mutex);
    return m_mostOpen;
}

void ServerState::resetMostOpenConnections()
{
    QMutexLocker lock(&m_mutex);
    // Starts again from the connections still open, not from zero: with three open, the new peak
    // is at least three.
    m_mostOpen = int(m_openConnections.size());
}

} // namespace tarnbolt::standin::detail
