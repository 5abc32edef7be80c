// The long poll of the relay's updates, and the chat commands.

#include "tarnbolt/telegram/TelegramRemote.h"

#include "tarnbolt/telegram/PhoneText.h"

#include "util/log/Log.h"
#include "util/format/Characters.h"
#include "util/time/Clock.h"
#include "platform/settings/SettingsStore.h"
#include "util/coro/KeptTask.h"

#include <algorithm>
#include <vector>

namespace tarnbolt {

namespace {

using namespace std::chrono_literals;

const Json *member(const Json &object, const char *key)
{
    if (!object.is_object())
        return nullptr;
    const auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

const Json *objectMember(const Json &object, const char *key)
{
    const Json *value = member(object, key);
    return value && value->is_object() ? value : nullptr;
}

std::optional<qint64> integerMember(const Json &object, const char *key)
{
    const Json *value = member(object, key);
    if (!value || !value->is_number())
        return std::nullopt;
    if (value->is_number_integer())
        return value->get<qint64>();
    const double number = value->get<double>();
    if (!(number >= -9.0e18 && number <= 9.0e18))
        return std::nullopt;
    return static_cast<qint64>(number);
}

QString stringMember(const Json &object, const char *key)
{
    const Json *value = member(object, key);
    return value ? json::string(*value).value_or(QString()) : QString();
}

// Fire and forget: a relayed bot call whose failure changes nothing.
QCoro::Task<> relayQuietly(QPointer<TelegramRemote> self, QString method, Json params)
{
    try {
        QCoro::Task<std::optional<Json>> relaying = self->relay(std::move(method), std::move(params));
        co_await kept(relaying);
    } catch (...) {
    }
}

} // namespace

QCoro::Task<> TelegramRemote::poll(QPointer<TelegramRemote> self, platform::CancellationToken stop)
{
    int failures = 0;
    while (self && !stop.isCancelled()) {
        std::optional<Json> answer;
        bool relayOff = false;
        try {
            TelegramRelay::Call call;
            call.path = QStringLiteral("/v1/telegram/updates?after=%1&wait=25").arg(self->m_offset);
            call.timeout = TelegramRelay::pollTimeout;
            QCoro::Task<Json> asking = self->request(std::move(call), stop);
            answer = co_await kept(asking);
        } catch (const TelegramError &error) {
            relayOff = error.kind() == TelegramError::Kind::off;
        } catch (...) {
        }
        if (!self || stop.isCancelled())
            co_return;
        if (answer) {
            failures = 0;
            self->setError(std::nullopt);
            self->handleUpdates(*answer);
            continue;
        }
        if (relayOff) {
            QCoro::Task<> refreshing = self->refreshStatus();
            co_await kept(refreshing);
            co_return;
        }
        ++failures;
        const std::chrono::seconds wait = std::min<std::chrono::seconds>(2s * failures, 60s);
        QCoro::Task<bool> waiting = platform::Clock::shared().sleep(wait, stop);
        co_await kept(waiting);
    }
}

void TelegramRemote::handleUpdates(const Json &answer)
{
    const Json *updates = member(answer, "updates");
    if (!updates || !updates->is_array())
        return;
    if (!std::all_of(updates->begin(), updates->end(), [](const Json &element) { return element.is_object(); }))
        return;
    const QPointer<TelegramRemote> self(this);
    // A burst of the owner's messages is not answered one by one: when more
    // than kMostWaiting wait, the newest is answered and the others dropped
    // with one reply.
    std::optional<qint64> owner = m_ownerId;
    std::vector<std::size_t> ownerMessages;
    for (std::size_t i = 0; i < updates->size(); ++i) {
        const Json *update = objectMember((*updates)[i], "update");
        const Json *message = update ? objectMember(*update, "message") : nullptr;
        const Json *from = message ? objectMember(*message, "from") : nullptr;
        const std::optional<qint64> sender = from ? integerMember(*from, "id") : std::nullopt;
        if (!sender)
            continue;
        if (!owner)
            owner = sender; // the first sender after the link is the owner
        if (*sender == *owner)
            ownerMessages.push_back(i);
    }
    const bool tooMany = ownerMessages.size() > std::size_t(kMostWaiting);
    // The one answered of a burst; past the end when there is no burst.
    const std::size_t answered = tooMany ? ownerMessages.back() : updates->size();
    for (std::size_t i = 0; i < updates->size(); ++i) {
        const Json &element = (*updates)[i];
        if (const std::optional<qint64> id = integerMember(element, "id"); id && *id > m_offset) {
            m_offset = *id;
            platform::SettingsStore::shared().setValue(kOffsetKey, m_offset);
        }
        const bool dropped = tooMany && i != answered
            && std::binary_search(ownerMessages.begin(), ownerMessages.end(), i);
        if (const Json *update = objectMember(element, "update"); update && !dropped)
            handle(*update);
        // An update may unlink or stop the remote.
        if (!self || !m_linked)
            return;
        if (i == answered)
            send(QStringLiteral("Too many messages at once. I answered the latest one."));
    }
}

bool TelegramRemote::fromOwner(qint64 sender)
{
    if (!m_ownerId) {
        // The first sender after the link is the account that linked.
        storeOwner(sender);
        return true;
    }
    if (*m_ownerId == sender)
        return true;
    platform::logLine(QStringLiteral("Telegram: dropped an update from an account that is not the linked one"));
    return false;
}

void TelegramRemote::handle(const Json &update)
{
    if (const Json *query = objectMember(update, "callback_query")) {
        handleButton(*query);
        return;
    }
    const Json *message = objectMember(update, "message");
    const Json *from = message ? objectMember(*message, "from") : nullptr;
    const std::optional<qint64> sender = from ? integerMember(*from, "id") : std::nullopt;
    if (!sender || !fromOwner(*sender))
        return;
    const QString text = stringMember(*message, "text").trimmed();
    const qint64 date = integerMember(*message, "date").value_or(0);
    const qint64 now = platform::Clock::shared().now().toSecsSinceEpoch();
    if (now - date > kStaleAfter.count()) {
        if (!text.isEmpty() && !text.startsWith(QLatin1Char('/')))
            send(QStringLiteral("I missed this while your computer was asleep or offline: “")
                 + platform::leadingCharacters(text, 80) + QStringLiteral("”. Send it again if you still want it."));
        return;
    }
    command(text, *sender);
}

void TelegramRemote::handleButton(const Json &query)
{
    const QPointer<TelegramRemote> self(this);
    const Json *from = objectMember(query, "from");
    const std::optional<qint64> sender = from ? integerMember(*from, "id") : std::nullopt;
    // A stranger's tap is not even acknowledged.
    if (sender && !fromOwner(*sender))
        return;
    relayQuietly(self, QStringLiteral("answerCallbackQuery"),
                 Json{{"callback_query_id", stringMember(query, "id").toStdString()}});
    if (!sender)
        return;
    const QString data = stringMember(query, "data");
    if (const Json *message = objectMember(query, "message")) {
        if (const std::optional<qint64> messageId = integerMember(*message, "message_id"))
            relayQuietly(self, QStringLiteral("editMessageReplyMarkup"), Json{{"message_id", *messageId}});
    }
    if (data.startsWith(QLatin1String("y:")) || data.startsWith(QLatin1String("n:"))) {
        if (m_pendingConfirm && m_pendingConfirm->id == data.mid(2))
            resolveConfirm(data.startsWith(QLatin1String("y:")));
        return;
    }
    if (data.startsWith(QLatin1String("a:"))) {
        bool ok = false;
        const int index = data.mid(2).toInt(&ok);
        if (ok && m_pendingQuestion && index >= 0 && index < m_pendingQuestion->options.size()) {
            if (m_busy)
                return;
            const Question question = *std::exchange(m_pendingQuestion, std::nullopt);
            const QString option = question.options.at(index);
            send(QStringLiteral("→ ") + option);
            startJob(option, question.session);
            return;
        }
    }
    if (data == u"undo")
        undo(self);
}

void TelegramRemote::command(const QString &text, qint64 chat)
{
    Q_UNUSED(chat);
    const QString lowered = text.toLower();
    if (lowered.startsWith(QLatin1String("/start")) || lowered == u"/help") {
        send(PhoneText::helpText());
        return;
    }
    if (lowered == u"/screenshot" || lowered == u"/screen") {
        sendScreenshot(QPointer<TelegramRemote>(this));
        return;
    }
    if (lowered == u"/stop") {
        // A Yes/No question waiting is something to stop too, whoever asked it
        // (a job's risky step or a phone /undo).
        if (m_busy || m_pendingQuestion || m_pendingConfirm) {
            m_pendingQuestion.reset();
            stopJob();
            // A running job says "Stopped." itself when it ends.
            if (!m_busy)
                send(QStringLiteral("Okay, dropped it."));
        } else {
            send(QStringLiteral("I’m not doing anything right now."));
        }
        return;
    }
    if (lowered == u"/undo") {
        undo(QPointer<TelegramRemote>(this));
        return;
    }
    if (text.isEmpty()) {
        send(QStringLiteral("I can only read text messages for now."));
        return;
    }
    if (m_pendingConfirm) {
        if (PhoneText::isYesWord(lowered))
            resolveConfirm(true);
        else if (PhoneText::isNoWord(lowered))
            resolveConfirm(false);
        else
            send(QStringLiteral("Tap Yes or No above first, or send /stop."));
        return;
    }
    if (m_busy) {
        send(QStringLiteral("Still working on your last request. Send /stop to cancel it."));
        return;
    }
    const std::shared_ptr<RemoteHost> host = m_host;
    if (host && host->alive() && host->isWorking()) {
        send(QStringLiteral("Tarnbolt is busy with something on the computer right now. Try again in a moment."));
        return;
    }
    if (host && host->alive())
        host->noteUserInteraction();
    if (m_pendingQuestion) {
        const Question question = *std::exchange(m_pendingQuestion, std::nullopt);
        startJob(text, question.session);
    } else {
        startJob(text, std::nullopt);
    }
}

} // namespace tarnbolt
