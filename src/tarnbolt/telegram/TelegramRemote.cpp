// The remote's state, its lifecycle, the relay calls and the linking.

#include "tarnbolt/telegram/TelegramRemote.h"

#include "tarnbolt/tools/ImageScanner.h"

#include "tarnbolt/telegram/PhoneText.h"

#include "util/Shared.h"
#include "util/log/Log.h"
#include "util/format/Characters.h"
#include "util/time/Clock.h"
#include "platform/notifications/Notifications.h"
#include "platform/opener/Opener.h"
#include "platform/settings/SettingsStore.h"
#include "util/coro/KeptTask.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QTimer>
#include <QUrl>
#include <QUuid>

#include <algorithm>
#include <exception>
#include <limits>
#include <vector>

namespace tarnbolt {

// Names of the stored settings. The constructor reads the state of the link from them, start() the
// running and cut jobs. A renamed key would leave its old value unread, and an existing link would
// look like none.
const QString TelegramRemote::kEnabledKey = QStringLiteral("tarnbolt.telegram.enabled");
const QString TelegramRemote::kLinkedKey = QStringLiteral("tarnbolt.telegram.linked");
const QString TelegramRemote::kNameKey = QStringLiteral("tarnbolt.telegram.name");
const QString TelegramRemote::kBotKey = QStringLiteral("tarnbolt.telegram.bot");
const QString TelegramRemote::kOffsetKey = QStringLiteral("tarnbolt.telegram.offset");
const QString TelegramRemote::kOwnerKey = QStringLiteral("tarnbolt.telegram.owner");
const QString TelegramRemote::kUnlinkPendingKey = QStringLiteral("tarnbolt.telegram.unlinkPending");
const QString TelegramRemote::kRunningJobKey = QStringLiteral("tarnbolt.telegram.runningJob");
const QString TelegramRemote::kCutJobsKey = QStringLiteral("tarnbolt.telegram.cutJobs");
const QString TelegramRemote::kLinkedElsewhere =
    QStringLiteral("This Telegram account is now linked to another computer");

namespace {

using namespace std::chrono_literals;

const QString kReachFailure = QStringLiteral("Couldn’t reach Tarnbolt. Check your connection and try again.");
const QString kUndelivered = QStringLiteral("A reply couldn't be delivered: ");
const QString kCutJob = QStringLiteral("Tarnbolt stopped before it finished: ");

platform::SettingsStore &settings()
{
    return platform::SettingsStore::shared();
}

// No value means no key, so a cleared name or bot reads back as absent and not as an empty string.
void storeOptional(const QString &key, const std::optional<QString> &value)
{
    if (value)
        settings().setValue(key, *value);
    else
        settings().remove(key);
}

// Telegram user names: 5 to 32 letters, digits and underscores, starting
// with a letter; a bot's ends in "bot".
bool looksLikeBotName(const QString &name)
{
    // One letter, 1 to 28 middle characters and the three of "bot" make 5 to 32: "a1bot" passes,
    // "abot" has no middle character and fails. The name becomes the path of a link in chatLink(),
    // so nothing beyond these characters may get in.
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z][A-Za-z0-9_]{1,28}[Bb][Oo][Tt]$"));
    return pattern.match(name).hasMatch();
}

// Telegram's public chat links; TARNBOLT_TELEGRAM_CHAT_URL overrides it.
QString chatLinkBase()
{
    const QByteArray custom = qgetenv("TARNBOLT_TELEGRAM_CHAT_URL");
    QString base = custom.isEmpty() ? QStringLiteral("https://t.me") : QString::fromUtf8(custom);
    // chatLink() puts its own slash before the bot's name, so the slashes at the end of an
    // override go, however many there are.
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    return base;
}

// A link from the backend is opened only when it goes to Telegram's
// application or to a secure web page.
bool mayOpen(const QUrl &url)
{
    if (!url.isValid() || url.isRelative())
        return false;
    const QString scheme = url.scheme().toLower();
    // An https link needs a host; a tg link is taken by its scheme alone. Plain http and other
    // schemes are refused, also for a chat link built on an overridden base.
    return (scheme == u"https" && !url.host().isEmpty()) || scheme == u"tg";
}

// Stores a result of a token body for its caller.
QCoro::Task<> keepAnswer(std::shared_ptr<Json> into, QCoro::Task<Json> task)
{
    *into = co_await kept(task);
}

} // namespace

// Restores the last known state from the settings. No relay call or poll begins here: they need
// the host, which start() hands over.
TelegramRemote::TelegramRemote(QObject *parent)
    : QObject(parent)
    , m_tools(phoneTools())
{
    platform::SettingsStore &store = settings();
    m_enabled = store.boolValue(kEnabledKey).value_or(true);
    m_linked = store.boolValue(kLinkedKey).value_or(false);
    // The name, like the owner's id below, is read only for a linked computer, so values left over
    // from an earlier link cannot come back with an unlinked state.
    m_ownerName = m_linked ? store.stringValue(kNameKey) : std::nullopt;
    if (const std::optional<QString> bot = store.stringValue(kBotKey); bot && looksLikeBotName(*bot))
        m_botUsername = bot;
    // A missing or negative stored offset becomes 0.
    m_offset = std::max<qint64>(0, store.integerValue(kOffsetKey).value_or(0));
    m_ownerId = m_linked ? store.integerValue(kOwnerKey) : std::nullopt;
    m_unlinkPending = store.boolValue(kUnlinkPendingKey).value_or(false);
    // A guess until refreshStatus() has an answer: a computer that was linked has had a relay to
    // link with.
    m_available = m_linked;
}

TelegramRemote::~TelegramRemote()
{
    // The tasks are stopped from the event loop, once they see the remote
    // gone; at the end of the process (no event loop left) they are not.
    auto sources = std::make_shared<std::vector<std::unique_ptr<platform::CancellationSource>>>();
    // The sources move out of the members into a list that the timer's lambda shares, so they
    // outlive the remote until the event loop has cancelled them.
    for (std::unique_ptr<platform::CancellationSource> *source : {&m_pollStop, &m_linkStop, &m_jobStop, &m_undoStop}) {
        if (*source)
            sources->push_back(std::move(*source));
    }
    if (QCoreApplication *application = QCoreApplication::instance(); application && !sources->empty()) {
        // The application is the timer's context and not the remote: a timer bound to an object
        // under destruction would never fire.
        QTimer::singleShot(0, application, [sources] {
            for (const auto &source : *sources)
                source->cancel();
        });
    }
}

TelegramRemote &TelegramRemote::shared()
{
    return platform::Shared<TelegramRemote>::get();
}

std::unique_ptr<TelegramRemote> TelegramRemote::makeDefault()
{
    return std::make_unique<TelegramRemote>();
}

// Takes the host and brings the remote to life: it collects the cut jobs, starts the poll when
// enabled and linked, and asks the backend for the status. The host is set first because request()
// throws without one.
void TelegramRemote::start(std::shared_ptr<RemoteHost> host)
{
    m_host = std::move(host);
    // A job of the last run that never ended leaves the phone "Working on
    // it…" until it hears otherwise; it joins those not told yet.
    m_cutJobs = settings().stringListValue(kCutJobsKey).value_or(QStringList());
    // While a job is running, the key names that job and not one of the last run, so a busy remote
    // leaves it alone.
    if (const std::optional<QString> cut = settings().stringValue(kRunningJobKey); cut && !m_busy) {
        m_cutJobs.append(*cut);
        // The list is stored before the key goes. If the process ends between the two, the request
        // is in both places and may be told twice, but it is not lost.
        storeCutJobs();
        settings().remove(kRunningJobKey);
    }
    restart();
    // The lambda captures nothing and takes the remote as a parameter. The closure is gone once
    // this statement ends, while the coroutine may go on; its parameters live in its own frame,
    // captures would not.
    [](QPointer<TelegramRemote> self) -> QCoro::Task<> {
        QCoro::Task<> refreshing = self->refreshStatus();
        co_await kept(refreshing);
    }(QPointer<TelegramRemote>(this));
    tellCutJobs();
}

void TelegramRemote::storeCutJobs()
{
    if (m_cutJobs.isEmpty())
        settings().remove(kCutJobsKey);
    else
        settings().setValue(kCutJobsKey, m_cutJobs);
}

// Sends the notices of cut jobs one by one, oldest first. A call at a bad moment simply returns,
// as setBusy(false) and setLinked() call again when the remote falls idle or the link changes.
void TelegramRemote::tellCutJobs()
{
    if (m_cutJobs.isEmpty() || m_tellingCutJobs || !m_linked || m_busy || !m_host)
        return;
    // Marks the one loop at work. A second one, started while the first waits for the relay, would
    // send the same first request again.
    m_tellingCutJobs = true;
    [](QPointer<TelegramRemote> self) -> QCoro::Task<> {
        // Checked anew after each notice, because during the wait the link may have ended, a job
        // may have begun or the remote may be gone.
        while (self && !self->m_cutJobs.isEmpty() && self->m_linked && !self->m_busy) {
            const QString request = self->m_cutJobs.first();
            std::exception_ptr failure;
            try {
                QCoro::Task<std::optional<qint64>> sending = self->sendMessage(kCutJob + request);
                co_await kept(sending);
            } catch (...) {
                // C++ allows no co_await inside a catch block, and the flow goes on below in any
                // case, so the failure is kept and judged after it.
                failure = std::current_exception();
            }
            if (!self)
                co_return;
            if (failure && TelegramError::isPassing(failure)) {
                // Kept for the next poll that goes through, or the next start.
                platform::logLine(QStringLiteral("Telegram: the notice of a cut job waits (%1)")
                                      .arg(TelegramError::describe(failure)));
                break;
            }
            if (failure)
                platform::logLine(QStringLiteral("Telegram: the notice of a cut job was refused (%1)")
                                      .arg(TelegramError::describe(failure)));
            // Told, or refused for good (the relay or the link is gone).
            self->m_cutJobs.removeOne(request);
            // Stored after each notice, so a process that ends halfway repeats at most the one in
            // hand. If the link ended during the wait, the list is already empty and the removal
            // above changed nothing.
            self->storeCutJobs();
        }
        if (self)
            self->m_tellingCutJobs = false;
    }(QPointer<TelegramRemote>(this));
}

// ---------------------------------------------------------------------------
// Fields

void TelegramRemote::setEnabled(bool enabled)
{
    settings().setValue(kEnabledKey, enabled);
    const bool changedValue = m_enabled != enabled;
    m_enabled = enabled;
    // The job is stopped here because restart() deals with the poll alone.
    if (!enabled)
        stopJob();
    restart();
    if (changedValue)
        Q_EMIT changed();
}

void TelegramRemote::setLinking(bool linking)
{
    if (m_linking == linking)
        return;
    m_linking = linking;
    Q_EMIT changed();
}

void TelegramRemote::setError(std::optional<QString> text)
{
    if (m_error == text)
        return;
    m_error = std::move(text);
    Q_EMIT changed();
}

void TelegramRemote::setBusy(bool busy)
{
    if (m_busy == busy)
        return;
    m_busy = busy;
    // A job that ended in the ordinary way must not be taken for a cut one at the next start.
    if (!busy)
        settings().remove(kRunningJobKey);
    Q_EMIT changed();
    // Comes after m_busy is false, since tellCutJobs() returns at once while a job runs.
    if (!busy)
        tellCutJobs();
}

void TelegramRemote::storeOwner(std::optional<qint64> id)
{
    m_ownerId = id;
    if (id)
        settings().setValue(kOwnerKey, *id);
    else
        settings().remove(kOwnerKey);
}

// Cancels the running poll and starts a new one if the remote is enabled and linked. Each poll has
// a source of its own, so cancelling the old one cannot stop its successor.
void TelegramRemote::restart()
{
    if (m_pollStop) {
        m_pollStop->cancel();
        m_pollStop.reset();
    }
    if (m_enabled && m_linked) {
        m_pollStop = std::make_unique<platform::CancellationSource>();
        poll(QPointer<TelegramRemote>(this), m_pollStop->token());
    }
}

// The one place that changes m_linked after construction. It keeps members and settings in step,
// and refreshStatus() calls it after each answer, also when nothing is new. The bot's name
// outlives an unlink; the owner, the open question and the undos do not.
void TelegramRemote::setLinked(bool linked, std::optional<QString> name)
{
    const bool wasLinked = m_linked;
    m_linked = linked;
    m_ownerName = linked ? std::move(name) : std::nullopt;
    settings().setValue(kLinkedKey, linked);
    storeOptional(kNameKey, m_ownerName);
    storeOptional(kBotKey, m_botUsername);
    if (linked) {
        // Ends the watch for this link too: its token is cancelled, and the linking flag is
        // cleared here and not by the watch.
        cancelLinking();
    } else {
        storeOwner(std::nullopt);
        m_followUp.reset();
        m_pendingQuestion.reset();
        m_undos.clear();
        m_newestUndo.reset();
        // The chat of a link that ended is no longer this computer's to tell.
        if (wasLinked) {
            m_cutJobs.clear();
            storeCutJobs();
        }
    }
    // Only a real change restarts the poll; otherwise each status check would cut a poll that is
    // under way. It has to follow the assignment of m_linked, which restart() reads.
    if (wasLinked != linked)
        restart();
    Q_EMIT changed();
    tellCutJobs();
}

// The link to the bot's chat, or nothing when the name is missing or malformed or the base is not
// one mayOpen() accepts. openOrConnect() then connects anew instead.
std::optional<QUrl> TelegramRemote::chatLink() const
{
    if (!m_botUsername || !looksLikeBotName(*m_botUsername))
        return std::nullopt;
    const QUrl url(chatLinkBase() + QLatin1Char('/') + *m_botUsername, QUrl::StrictMode);
    if (!mayOpen(url))
        return std::nullopt;
    return url;
}

void TelegramRemote::openOrConnect()
{
    if (m_linked) {
        if (const std::optional<QUrl> link = chatLink()) {
            platform::Opener::shared().open(*link);
            return;
        }
    }
    [](QPointer<TelegramRemote> self) -> QCoro::Task<> {
        QCoro::Task<> connecting = self->connectAccount();
        co_await kept(connecting);
    }(QPointer<TelegramRemote>(this));
}

// ---------------------------------------------------------------------------
// The relay

QCoro::Task<Json> TelegramRemote::request(TelegramRelay::Call call, platform::CancellationToken cancel)
{
    // A copy of the pointer, so the host stays alive through the waits below even if the member
    // changes or the remote goes.
    const std::shared_ptr<RemoteHost> host = m_host;
    if (!host || !host->alive())
        throw TelegramError::badResponse();
    // The body handed to the host returns no value, so the answer comes back through this shared
    // slot. A slot nobody filled stays null, which is why callers check for an object first.
    auto answer = std::make_shared<Json>();
    const RemoteHost::TokenBody body = [answer, call, cancel](QString token) {
        return keepAnswer(answer, TelegramRelay::exchange(call, std::move(token), cancel));
    };
    QCoro::Task<> calling = host->withToken(body);
    co_await kept(calling);
    co_return *answer;
}

QCoro::Task<std::optional<Json>> TelegramRemote::relay(QString method, Json params)
{
    // The chat action ("typing…") goes beside the replies; every other bot
    // call waits its turn among them.
    if (method == u"sendChatAction") {
        QCoro::Task<std::optional<Json>> calling = relayNow(std::move(method), std::move(params));
        co_return co_await kept(calling);
    }
    // Held by this frame until the call has returned or thrown, so the next reply cannot overtake
    // it.
    const std::shared_ptr<TelegramRelay::Turns::Held> turn = co_await replyTurn();
    QCoro::Task<std::optional<Json>> calling = relayNow(std::move(method), std::move(params));
    co_return co_await kept(calling);
}

QCoro::Task<std::shared_ptr<TelegramRelay::Turns::Held>> TelegramRemote::replyTurn()
{
    const QPointer<TelegramRemote> self(this);
    // The queue is shared, because the remote may be destroyed while this call waits in line.
    const std::shared_ptr<TelegramRelay::Turns> turns = m_replyTurns;
    co_await turns->next();
    // Made before the check below: its destruction is what passes the turn on, so throwing without
    // it would leave the line stuck.
    auto turn = std::make_shared<TelegramRelay::Turns::Held>(turns);
    if (!self)
        throw TelegramError::badResponse(); // the turn goes to the next in line
    co_return turn;
}

// Sends one bot call without taking a turn itself; relay() and sendMessage() hold one around it.
// An answer without "result" gives no value and is not an error.
QCoro::Task<std::optional<Json>> TelegramRemote::relayNow(QString method, Json params)
{
    TelegramRelay::Call call;
    call.method = QByteArrayLiteral("POST");
    call.path = QStringLiteral("/v1/telegram/send");
    call.body = json::dump(Json{{"method", method.toStdString()}, {"params", std::move(params)}});
    QCoro::Task<Json> calling = request(std::move(call));
    const Json answer = co_await kept(calling);
    if (answer.is_object()) {
        if (const auto found = answer.find("result"); found != answer.end())
            co_return *found;
    }
    co_return std::nullopt;
}

// Repeats a passing failure until the given number of tries is used up; with 1 the first failure
// goes straight to the caller. The caller's turn is held through the waits, so later replies stay
// behind this one.
QCoro::Task<std::optional<Json>> TelegramRemote::relayTrying(QString method, Json params, int tries)
{
    const QPointer<TelegramRemote> self(this);
    std::chrono::seconds resend = kResendWait;
    for (int attempt = 1;; ++attempt) {
        std::exception_ptr failure;
        try {
            // Method and parameters are copied and not moved, as a later try needs them again.
            QCoro::Task<std::optional<Json>> relaying = relayNow(method, params);
            co_return co_await kept(relaying);
        } catch (...) {
            failure = std::current_exception();
        }
        if (!self || attempt >= tries || !TelegramError::isPassing(failure))
            std::rethrow_exception(failure);
        // Telegram's own wait when it named one, else a growing one.
        std::chrono::seconds wait = resend;
        try {
            std::rethrow_exception(failure);
        } catch (const TelegramError &error) {
            // At least one second, so a named wait of 0 does not turn into an immediate resend.
            if (error.retryAfter())
                wait = std::chrono::seconds(std::max(1, *error.retryAfter()));
        } catch (...) {
        }
        // Doubles after each failure, also when Telegram named the wait. Starting from w, the
        // unnamed waits are w, 2w, 4w and so on.
        resend *= 2;
        platform::logLine(QStringLiteral("Telegram: %1 failed (%2); sent again in %3 s")
                              .arg(method, TelegramError::describe(failure))
                              .arg(wait.count()));
        QCoro::Task<bool> waiting = platform::Clock::shared().sleep(wait);
        co_await kept(waiting);
        if (!self)
            throw TelegramError::badResponse();
    }
}

// Returns the id of the last piece. If a piece fails, the exception ends the message there, and
// the pieces before it have already reached the phone.
QCoro::Task<std::optional<qint64>> TelegramRemote::sendMessage(QString text, Buttons buttons, int tries)
{
    // A long text's pieces go one after the other within one turn.
    const QPointer<TelegramRemote> self(this);
    const std::shared_ptr<TelegramRelay::Turns::Held> turn = co_await replyTurn();
    const QStringList pieces = PhoneText::splitMessage(text);
    std::optional<qint64> messageId;
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        Json params = Json::object();
        // Telegram refuses a message without text, so an empty piece goes out as an ellipsis.
        params["text"] = json::from(pieces[i].isEmpty() ? QStringLiteral("…") : pieces[i]);
        params["link_preview_options"] = Json{{"is_disabled", true}};
        // The buttons belong under the end of the text, so the last piece alone carries them.
        if (i == pieces.size() - 1 && !buttons.isEmpty()) {
            Json rows = Json::array();
            for (const auto &row : buttons) {
                Json line = Json::array();
                for (const auto &[label, data] : row)
                    line.push_back(Json{{"text", label.toStdString()}, {"callback_data", data.toStdString()}});
                rows.push_back(std::move(line));
            }
            params["reply_markup"] = Json{{"inline_keyboard", std::move(rows)}};
        }
        // The tries count for one piece; the next piece starts with the full number.
        QCoro::Task<std::optional<Json>> relaying = relayTrying(QStringLiteral("sendMessage"), std::move(params), tries);
        const std::optional<Json> result = co_await kept(relaying);
        if (!self)
            throw TelegramError::badResponse();
        // Cleared for each piece, so a last answer without an id does not return the id of an
        // earlier piece.
        messageId.reset();
        if (result && result->is_object()) {
            if (const auto found = result->find("message_id"); found != result->end() && found->is_number_integer())
                messageId = found->get<qint64>();
        }
    }
    co_return messageId;
}

// Sends without making the caller wait. The callback runs only when the failure is a passing one
// that outlasted the tries and the remote still exists, not when the reply was refused.
void TelegramRemote::send(QString text, Buttons buttons, std::function<void()> lost)
{
    [](QPointer<TelegramRemote> self, QString message, Buttons keyboard, std::function<void()> onLost) -> QCoro::Task<> {
        std::exception_ptr failure;
        try {
            QCoro::Task<std::optional<qint64>> sending = self->sendMessage(message, std::move(keyboard));
            co_await kept(sending);
        } catch (...) {
            failure = std::current_exception();
        }
        // A reply refused for good (the link is gone, the relay is off) is
        // dropped; one Telegram or the network kept out is told of.
        if (!failure || !self || !TelegramError::isPassing(failure))
            co_return;
        self->noteUndelivered(message);
        if (onLost)
            onLost();
    }(QPointer<TelegramRemote>(this), std::move(text), std::move(buttons), std::move(lost));
}

void TelegramRemote::noteUndelivered(const QString &text)
{
    // The notice needs just enough to recognise the reply: of "Done.\n3 files changed" it keeps
    // "Done.", and a long first line is cut to 200 characters.
    const QString firstLine = platform::leadingCharacters(text.section(QLatin1Char('\n'), 0, 0).trimmed(), 200);
    const QString notice = kUndelivered + firstLine;
    m_undelivered.append(firstLine);
    platform::logLine(QStringLiteral("Telegram: ") + notice);
    [](platform::Notification notification) -> QCoro::Task<> {
        QCoro::Task<bool> posting = platform::Notifications::shared().post(notification);
        co_await kept(posting);
    }(platform::Notification{QUuid::createUuid().toString(QUuid::WithoutBraces), QStringLiteral("Tarnbolt"), notice,
                             QString(), {}, false});
    Q_EMIT changed();
}

void TelegramRemote::tellUndelivered()
{
    if (m_undelivered.isEmpty() || m_tellingUndelivered)
        return;
    m_tellingUndelivered = true;
    [](QPointer<TelegramRemote> self) -> QCoro::Task<> {
        while (self && !self->m_undelivered.isEmpty()) {
            const QString firstLine = self->m_undelivered.first();
            bool told = false;
            try {
                const QString notice = kUndelivered + firstLine;
                // One try through sendMessage() and not send(): send() would note a failed notice
                // as undelivered itself, and the list would grow with notices about notices.
                QCoro::Task<std::optional<qint64>> sending = self->sendMessage(notice, {}, 1);
                co_await kept(sending);
                told = true;
            } catch (...) {
            }
            // The entry stays in the list, along with those behind it, for the next call.
            if (!self || !told)
                break;
            self->m_undelivered.removeOne(firstLine);
        }
        if (self) {
            self->m_tellingUndelivered = false;
            Q_EMIT self->changed();
        }
    }(QPointer<TelegramRemote>(this));
}

// ---------------------------------------------------------------------------
// Linking

QCoro::Task<> TelegramRemote::refreshStatus()
{
    const QPointer<TelegramRemote> self(this);
    // An unlink the backend has not heard of goes first; until it does, a
    // status that says "linked" does not link this computer again.
    if (m_unlinkPending) {
        QCoro::Task<> unlinking = sendUnlink(self);
        co_await kept(unlinking);
        if (!self)
            co_return;
    }
    Json answer;
    try {
        QCoro::Task<Json> asking = request(TelegramRelay::Call{QByteArrayLiteral("GET"), QStringLiteral("/v1/telegram"),
                                                              std::nullopt, QByteArrayLiteral("application/json"),
                                                              TelegramRelay::callTimeout});
        answer = co_await kept(asking);
    } catch (const TelegramError &error) {
        // The backend has no relay, so no link can exist and the local one is dropped. Other
        // failures say nothing about the link and leave it as it was.
        if (self && error.kind() == TelegramError::Kind::off) {
            m_available = false;
            setLinked(false, std::nullopt);
        }
        co_return;
    } catch (...) {
        co_return; // offline: the last known state stays
    }
    if (!self)
        co_return;
    if (!answer.is_object())
        answer = Json::object();
    m_available = true;
    if (const std::optional<QString> bot = json::string(answer, "botUsername"); bot && looksLikeBotName(*bot))
        m_botUsername = bot;
    const auto linkedValue = answer.find("linked");
    // A value that is not a boolean counts as unlinked. The pending flag is still set here when
    // sendUnlink() failed, and then the backend's "linked" is out of date.
    const bool linked = linkedValue != answer.end() && linkedValue->is_boolean() && linkedValue->get<bool>()
        && !m_unlinkPending;
    if (linked) {
        const auto owner = answer.find("ownerId");
        // Stored ahead of setLinked(), which may start the poll at once.
        if (owner != answer.end() && owner->is_number_integer())
            storeOwner(owner->get<qint64>());
    } else if (const auto elsewhere = answer.find("linkedElsewhere");
               elsewhere != answer.end() && elsewhere->is_boolean() && elsewhere->get<bool>() && !m_linking) {
        // The account went to another computer: this one says so until it links again.
        setError(kLinkedElsewhere);
    }
    setLinked(linked, json::string(answer, "name"));
}

QCoro::Task<> TelegramRemote::connectAccount()
{
    const QPointer<TelegramRemote> self(this);
    setError(std::nullopt);
    // An old unlink must reach the backend before a new link is asked for; sent later, it would
    // delete the new one. If it fails, the attempt ends below with the same message as an
    // unreachable backend.
    if (m_unlinkPending) {
        QCoro::Task<> unlinking = sendUnlink(self);
        co_await kept(unlinking);
        if (!self)
            co_return;
    }
    Json answer;
    QUrl link;
    try {
        if (m_unlinkPending)
            throw TelegramError::badResponse();
        QCoro::Task<Json> asking = request(TelegramRelay::Call{QByteArrayLiteral("POST"),
                                                              QStringLiteral("/v1/telegram/link"), std::nullopt,
                                                              QByteArrayLiteral("application/json"),
                                                              TelegramRelay::callTimeout});
        answer = co_await kept(asking);
        if (!answer.is_object())
            answer = Json::object();
        const std::optional<QString> url = json::string(answer, "url");
        link = url ? QUrl(*url, QUrl::StrictMode) : QUrl();
        if (!mayOpen(link))
            throw TelegramError::badResponse();
    } catch (...) {
        if (self)
            setError(kReachFailure);
        co_return;
    }
    if (!self)
        co_return;
    if (const std::optional<QString> bot = json::string(answer, "botUsername"); bot && looksLikeBotName(*bot)) {
        m_botUsername = bot;
        Q_EMIT changed();
    }
    platform::Opener::shared().open(link);
    int minutes = 15;
    // Kept between 0 and 1440 minutes: 5000 becomes 1440 and -3 becomes 0. Without a usable number
    // it stays at 15.
    if (const auto expires = answer.find("expiresInMinutes"); expires != answer.end() && expires->is_number_integer())
        minutes = static_cast<int>(std::clamp<qint64>(expires->get<qint64>(), 0, 24 * 60));
    if (m_linkStop)
        m_linkStop->cancel();
    m_linkStop = std::make_unique<platform::CancellationSource>();
    // Set before the watch starts, because the watch runs at once up to its first wait. With 0
    // minutes it finishes inside the call, and its setLinking(false) has to come last.
    setLinking(true);
    watchForLink(self, minutes, m_linkStop->token());
}

QCoro::Task<> TelegramRemote::watchForLink(QPointer<TelegramRemote> self, int minutes,
                                           platform::CancellationToken stop)
{
    platform::Clock &clock = platform::Clock::shared();
    // The monotonic clock keeps the time limit right when the system time is changed meanwhile.
    const auto deadline = clock.monotonic() + std::chrono::minutes(minutes);
    while (!stop.isCancelled() && clock.monotonic() < deadline) {
        QCoro::Task<bool> waiting = clock.sleep(2s, stop);
        co_await kept(waiting);
        if (!self || stop.isCancelled())
            co_return;
        // When the answer says linked, setLinked() inside this call cancels this very watch
        // through cancelLinking().
        QCoro::Task<> refreshing = self->refreshStatus();
        co_await kept(refreshing);
        if (!self)
            co_return;
        if (self->m_linked)
            break;
    }
    // True only when the time ran out. A cancelled watch leaves the flag alone, as it may already
    // belong to a newer attempt from connectAccount().
    if (self && !stop.isCancelled())
        self->setLinking(false);
}

void TelegramRemote::cancelLinking()
{
    if (m_linkStop) {
        m_linkStop->cancel();
        m_linkStop.reset();
    }
    setLinking(false);
}

// Unlinks this computer at once, even offline, and tells the backend afterwards. The pending flag
// is stored first, so if the process ends before the backend has heard, the next start sends the
// unlink again.
void TelegramRemote::unlink()
{
    stopJob();
    cancelLinking();
    m_unlinkPending = true;
    settings().setValue(kUnlinkPendingKey, true);
    setLinked(false, std::nullopt);
    sendUnlink(QPointer<TelegramRemote>(this));
}

QCoro::Task<> TelegramRemote::sendUnlink(QPointer<TelegramRemote> self)
{
    try {
        QCoro::Task<Json> asking = self->request(TelegramRelay::Call{QByteArrayLiteral("DELETE"),
                                                                    QStringLiteral("/v1/telegram/link"), std::nullopt,
                                                                    QByteArrayLiteral("application/json"),
                                                                    TelegramRelay::callTimeout});
        co_await kept(asking);
    } catch (const TelegramError &error) {
        // A backend without the relay has no link to forget.
        if (error.kind() != TelegramError::Kind::off)
            co_return;
    } catch (...) {
        co_return; // tried again at the next status or connect
    }
    if (!self)
        co_return;
    // Reached when the backend took the unlink or has no relay. From here on, refreshStatus()
    // believes a "linked" answer again.
    self->m_unlinkPending = false;
    settings().remove(kUnlinkPendingKey);
}

} // namespace tarnbolt
