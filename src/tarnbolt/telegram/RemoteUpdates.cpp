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

// Gives a pointer into `object`, valid only while that value lives unchanged, or null when
// `object` is not an object or lacks the key. A key holding JSON null still gives a pointer, so
// callers check the type as well.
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
    // Written as a negation so that NaN, which fails both comparisons, is turned away too. The
    // bounds lie inside qint64's range (about 9.22e18), beyond which the cast would be undefined.
    if (!(number >= -9.0e18 && number <= 9.0e18))
        return std::nullopt;
    return static_cast<qint64>(number);
}

// A missing key, a value that is not a string and an empty string all come back empty, so callers
// cannot tell them apart.
QString stringMember(const Json &object, const char *key)
{
    const Json *value = member(object, key);
    return value ? json::string(*value).value_or(QString()) : QString();
}

// Fire and forget: a relayed bot call whose failure changes nothing.
QCoro::Task<> relayQuietly(QPointer<TelegramRemote> self, QString method, Json params)
{
    // Callers discard the task, so nobody would receive an exception. QCoro starts a task at once,
    // which means `self` is read while the caller still runs and not after a suspension.
    try {
        QCoro::Task<std::optional<Json>> relaying = self->relay(std::move(method), std::move(params));
        co_await kept(relaying);
    } catch (...) {
    }
}

} // namespace

// Runs until the remote is gone, `stop` is cancelled or the relay turns out to be off. The remote
// can be destroyed during any co_await, so `self` and `stop` are checked again after a wait before
// members are touched.
QCoro::Task<> TelegramRemote::poll(QPointer<TelegramRemote> self, platform::CancellationToken stop)
{
    int failures = 0;
    while (self && !stop.isCancelled()) {
        std::optional<Json> answer;
        // C++ forbids co_await inside a catch block, so the handlers only note what happened and
        // the status refresh follows after them.
        bool relayOff = false;
        bool refused = false;
        try {
            // A burst may come in pages ("more"): the pages are gathered
            // first, so that it is answered as a whole.
            qint64 after = self->m_offset;
            Json gathered = Json::array();
            for (int page = 0; page < kMostPages; ++page) {
                TelegramRelay::Call call;
                // Only the first page lets the relay hold the request open. Later pages ask with a
                // wait of 0, because waiting there would delay the updates already gathered.
                call.path = QStringLiteral("/v1/telegram/updates?after=%1&wait=%2").arg(after).arg(page == 0 ? 25 : 0);
                call.timeout = TelegramRelay::pollTimeout;
                QCoro::Task<Json> asking = self->request(std::move(call), stop);
                Json pageAnswer;
                if (page == 0) {
                    pageAnswer = co_await kept(asking);
                } else {
                    // The relay let the earlier pages go: what came is
                    // handled, and the next poll goes on from there.
                    bool failed = false;
                    try {
                        pageAnswer = co_await kept(asking);
                    } catch (...) {
                        failed = true;
                    }
                    if (failed)
                        break;
                }
                if (!self || stop.isCancelled())
                    co_return;
                const Json *updates = member(pageAnswer, "updates");
                if (page == 0 && !(updates && updates->is_array())) {
                    answer = pageAnswer;
                    break;
                }
                if (!updates || !updates->is_array())
                    break;
                // The page's highest id, whatever order the ids came in: 7, 9, 8 gives 9.
                std::optional<qint64> last;
                for (const Json &element : *updates) {
                    gathered.push_back(element);
                    if (const std::optional<qint64> id = integerMember(element, "id"))
                        last = std::max(last.value_or(*id), *id);
                }
                const Json *more = member(pageAnswer, "more");
                // Another page is fetched only if the relay says so and the ids moved forward.
                // With `after` at 100, a page ending at 150 leads to a request after 150; a page
                // with nothing above 100 ends the gathering, since the same request would repeat.
                if (!last || *last <= after || !more || !more->is_boolean() || !more->get<bool>())
                    break;
                after = *last;
            }
            if (!answer)
                answer = Json{{"updates", std::move(gathered)}};
        } catch (const TelegramError &error) {
            // A bad response, like a transport failure caught below, sets neither flag and goes
            // straight to the back-off.
            relayOff = error.kind() == TelegramError::Kind::off;
            refused = error.kind() == TelegramError::Kind::failed;
        } catch (...) {
        }
        if (!self || stop.isCancelled())
            co_return;
        // Success resets the back-off and polls again without sleeping. An update may end the
        // remote, so the loop condition checks `self` before the next round.
        if (answer) {
            failures = 0;
            self->setError(std::nullopt);
            // The relay is there again: the phone hears of replies it lost
            // and of jobs cut short.
            self->tellUndelivered();
            self->tellCutJobs();
            self->handleUpdates(*answer);
            continue;
        }
        // Retrying is pointless without a relay, so the poll ends here after the status is
        // refreshed.
        if (relayOff) {
            QCoro::Task<> refreshing = self->refreshStatus();
            co_await kept(refreshing);
            co_return;
        }
        // The relay refused the poll: the link may be gone (another computer
        // took it), which the status tells.
        if (refused) {
            QCoro::Task<> refreshing = self->refreshStatus();
            co_await kept(refreshing);
            if (!self || stop.isCancelled())
                co_return;
        }
        ++failures;
        // Waits 2 s after the first failure, 4 s after the second, and 60 s from the thirtieth on.
        const std::chrono::seconds wait = std::min<std::chrono::seconds>(2s * failures, 60s);
        QCoro::Task<bool> waiting = platform::Clock::shared().sleep(wait, stop);
        co_await kept(waiting);
    }
}

// Works in two passes: the first finds the owner's messages so that a burst is recognised before
// anything runs, the second moves the offset and handles the updates in order.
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
    // with one reply that says what became of them.
    std::optional<qint64> owner = m_ownerId;
    std::vector<std::size_t> ownerMessages;
    for (std::size_t i = 0; i < updates->size(); ++i) {
        const Json *update = objectMember((*updates)[i], "update");
        const Json *message = update ? objectMember(*update, "message") : nullptr;
        const Json *from = message ? objectMember(*message, "from") : nullptr;
        const std::optional<qint64> sender = from ? integerMember(*from, "id") : std::nullopt;
        // Button taps carry no message at this level, so they neither count towards a burst nor
        // get dropped with one.
        if (!sender)
            continue;
        if (!owner)
            owner = sender; // the first sender after the link is the owner
        if (*sender == *owner)
            ownerMessages.push_back(i);
    }
    // If kMostWaiting were 3, owner messages at 0, 2, 3 and 5 would make a burst: 5 is answered
    // and the other three are dropped.
    const bool tooMany = ownerMessages.size() > std::size_t(kMostWaiting);
    // The one answered of a burst; past the end when there is no burst.
    const std::size_t answered = tooMany ? ownerMessages.back() : updates->size();
    for (std::size_t i = 0; i < updates->size(); ++i) {
        const Json &element = (*updates)[i];
        // The offset is saved before the update is handled, so a command that ends the program is
        // not fetched and run again at the next start. Dropped updates move it too, and the
        // comparison keeps it from going back when ids arrive out of order.
        if (const std::optional<qint64> id = integerMember(element, "id"); id && *id > m_offset) {
            m_offset = *id;
            platform::SettingsStore::shared().setValue(kOffsetKey, m_offset);
        }
        // The binary search relies on ownerMessages being in ascending order, which the first pass
        // ensures by adding indexes as it goes.
        const bool dropped = tooMany && i != answered
            && std::binary_search(ownerMessages.begin(), ownerMessages.end(), i);
        Handled handled = Handled::notRun;
        if (const Json *update = objectMember(element, "update"); update && !dropped)
            handled = handle(*update);
        // An update may unlink or stop the remote.
        if (!self || !m_linked)
            return;
        // (Refused because something waits or runs: its one reply says why.)
        if (i == answered && handled != Handled::waiting) {
            // Both pointers can be followed unchecked: `answered` comes from ownerMessages, which
            // holds only elements whose update and message were found.
            const Json *message = objectMember(*objectMember(element, "update"), "message");
            const QString text = stringMember(*message, "text").trimmed();
            send(handled == Handled::acted ? QStringLiteral("Too many messages at once. I answered only the latest one: “")
                             + platform::leadingCharacters(text, 80) + QStringLiteral("”.")
                                           : QStringLiteral("Too many messages at once. I didn’t run any of them."));
        }
    }
}

// More than a check: while no owner is known, the call makes `sender` the owner for good measure
// of all later calls, so it must be given only an id that came with an update.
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

// The result tells handleUpdates what to say about a burst: acted, not run, or waiting when a
// refusal has already explained itself. The sender is checked before the text is read, so a
// stranger gets no reply. The age limit below applies to messages, not to button taps.
TelegramRemote::Handled TelegramRemote::handle(const Json &update)
{
    if (const Json *query = objectMember(update, "callback_query")) {
        handleButton(*query);
        return Handled::acted;
    }
    const Json *message = objectMember(update, "message");
    const Json *from = message ? objectMember(*message, "from") : nullptr;
    const std::optional<qint64> sender = from ? integerMember(*from, "id") : std::nullopt;
    if (!sender || !fromOwner(*sender))
        return Handled::notRun;
    const QString text = stringMember(*message, "text").trimmed();
    // A message without a date counts as sent in 1970 and is therefore treated as stale.
    const qint64 date = integerMember(*message, "date").value_or(0);
    const qint64 now = platform::Clock::shared().now().toSecsSinceEpoch();
    if (now - date > kStaleAfter.count()) {
        // Stale commands are dropped without a word. Run late, an old /stop could end a job
        // started long after it was sent.
        if (!text.isEmpty() && !text.startsWith(QLatin1Char('/')))
            send(QStringLiteral("I missed this while your computer was asleep or offline: “")
                 + platform::leadingCharacters(text, 80) + QStringLiteral("”. Send it again if you still want it."));
        return Handled::notRun;
    }
    return command(text, *sender);
}

// Acknowledges the tap, takes the buttons away, then acts on the data: "y:" or "n:" with a
// question's id, "a:" with an option's index, or "undo" with an optional id after a colon.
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
    // A tap without a sender is acknowledged, but cannot be matched to the owner and so does
    // nothing more.
    if (!sender)
        return;
    const QString data = stringMember(query, "data");
    if (const Json *message = objectMember(query, "message")) {
        // Sent without a reply_markup, this edit makes Telegram remove the message's buttons, so
        // they cannot be tapped again.
        if (const std::optional<qint64> messageId = integerMember(*message, "message_id"))
            relayQuietly(self, QStringLiteral("editMessageReplyMarkup"), Json{{"message_id", *messageId}});
    }
    if (data.startsWith(QLatin1String("y:")) || data.startsWith(QLatin1String("n:"))) {
        // The id must match, so that a tap on an older message does not answer the question
        // waiting now: "y:42" confirms only question "42".
        if (m_pendingConfirm && m_pendingConfirm->id == data.mid(2))
            resolveConfirm(data.startsWith(QLatin1String("y:")));
        return;
    }
    if (data.startsWith(QLatin1String("a:"))) {
        bool ok = false;
        // Indexes count from 0, so "a:2" picks the third option. Text that is not a number leaves
        // `ok` false.
        const int index = data.mid(2).toInt(&ok);
        if (ok && m_pendingQuestion && index >= 0 && index < m_pendingQuestion->options.size()) {
            if (m_busy)
                return;
            // Taken out before the job starts, so a second tap finds no question and starts no
            // second job.
            const Question question = *std::exchange(m_pendingQuestion, std::nullopt);
            const QString option = question.options.at(index);
            send(QStringLiteral("→ ") + option);
            startJob(option, question.session);
            return;
        }
    }
    if (data == u"undo")
        undo(self);
    else if (data.startsWith(QLatin1String("undo:")))
        undo(self, data.mid(5));
}

// The order of the checks matters. Slash commands come first so that they work while a job runs or
// a question waits. The waiting confirmation comes before the busy check because a running job may
// be what asked it, and its answer would otherwise be refused as "still working".
TelegramRemote::Handled TelegramRemote::command(const QString &text, qint64 chat)
{
    Q_UNUSED(chat);
    const QString lowered = text.toLower();
    // Matched by its beginning because Telegram can append a parameter, as in "/start abc".
    if (lowered.startsWith(QLatin1String("/start")) || lowered == u"/help") {
        send(PhoneText::helpText());
        return Handled::acted;
    }
    if (lowered == u"/screenshot" || lowered == u"/screen") {
        sendScreenshot(QPointer<TelegramRemote>(this));
        return Handled::acted;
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
        return Handled::acted;
    }
    if (lowered == u"/undo") {
        undo(QPointer<TelegramRemote>(this));
        return Handled::acted;
    }
    // Photos, stickers and the like arrive without text. Returning notRun lets a burst ending in
    // one say that nothing was run.
    if (text.isEmpty()) {
        send(QStringLiteral("I can only read text messages for now."));
        return Handled::notRun;
    }
    if (m_pendingConfirm) {
        if (PhoneText::isYesWord(lowered)) {
            resolveConfirm(true);
            return Handled::acted;
        }
        if (PhoneText::isNoWord(lowered)) {
            resolveConfirm(false);
            return Handled::acted;
        }
        // Any other text leaves the confirmation waiting; it is not taken as a no.
        refuseInBurst(PhoneText::kAnswerFirst, m_pendingConfirm->id);
        return Handled::waiting;
    }
    if (m_busy) {
        // The job number is part of the key, so a later job gets its own refusal even if the
        // wording is the same.
        refuseInBurst(QStringLiteral("Still working on your last request. Send /stop to cancel it."),
                      QString::number(m_jobs));
        return Handled::waiting;
    }
    const std::shared_ptr<RemoteHost> host = m_host;
    if (host && host->alive() && host->isWorking()) {
        refuseInBurst(QStringLiteral("Tarnbolt is busy with something on the computer right now. Try again in a moment."),
                      QStringLiteral("computer"));
        return Handled::waiting;
    }
    if (host && host->alive())
        host->noteUserInteraction();
    // Free text answers a waiting question too, without having to match an option, and continues
    // in that question's session. Otherwise the job starts with no session given.
    if (m_pendingQuestion) {
        const Question question = *std::exchange(m_pendingQuestion, std::nullopt);
        startJob(text, question.session);
    } else {
        startJob(text, std::nullopt);
    }
    return Handled::acted;
}

// Sends a refusal once per burst. It stays silent when the last refusal had the same text and
// subject and came less than kBurstQuiet ago. If that were 10 s, messages at 0, 6 and 12 s would
// get one reply, because each gap is measured from the message before.
void TelegramRemote::refuseInBurst(const QString &text, const QString &about)
{
    const QDateTime now = platform::Clock::shared().now();
    const bool saidInBurst = m_burstReply && m_burstReply->text == text && m_burstReply->about == about
        && m_burstReply->at.msecsTo(now) < std::chrono::milliseconds(kBurstQuiet).count();
    // Each message of the burst keeps it going.
    m_burstReply = BurstReply{text, about, now};
    if (!saidInBurst)
        send(text);
}

} // namespace tarnbolt
