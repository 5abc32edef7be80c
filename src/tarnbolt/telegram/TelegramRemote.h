#pragma once

// The phone remote: the user writes to the program's Telegram bot and the
// request runs on this computer. The program never talks to Telegram: its
// backend holds the bot, and the remote long-polls the backend's relay for
// chat updates and has it make every bot call (RelayHttp.h).
//
// One process-wide instance (`shared()`), confined to the main thread. It
// keeps the switch and the link in the settings ("tarnbolt.telegram.*"),
// polls while it is on and linked, answers the chat commands, runs one phone
// job at a time through its own agent run (its own tool table and a step
// sink that edits one progress message on the phone), asks the phone before
// a risky command, delivers the answer with an Undo button and sends
// screenshots.
//
// Only the linked Telegram account may drive the computer: the owner's user
// id comes with the status answer (or, failing that, from the first update
// after the link), and every update from another sender is dropped.
//
// What it needs of the central model comes through a RemoteHost, set once by
// `start`; without a live host every backend call fails and jobs end silently.

#include "tarnbolt/telegram/RelayHttp.h"

#include "tarnbolt/agent/ToolDispatcher.h"

#include "util/json/Json.h"
#include "util/time/Cancellation.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <coroutine>
#include <functional>
#include <memory>
#include <optional>

namespace tarnbolt {

class ImageScanner;

class CommandExecutor;
struct ConfirmAnswer;

// What the remote uses of the central model.
class RemoteHost {
public:
    virtual ~RemoteHost() = default;

    using TokenBody = std::function<QCoro::Task<>(QString token)>;
    // Runs `body` with the bearer token: registers first when there is none,
    // and once more (running `body` again) when it fails as unauthorized.
    virtual QCoro::Task<> withToken(TokenBody body) = 0;
    // The Mac's own request is running.
    virtual bool isWorking() const = 0;
    virtual void noteUserInteraction() = 0;
    // The model's shell runner; null once the model is gone.
    virtual CommandExecutor *commandExecutor() = 0;
    // The model still exists.
    virtual bool alive() const = 0;
};

class TelegramRemote : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isAvailable READ isAvailable NOTIFY changed)
    Q_PROPERTY(bool isEnabled READ isEnabled WRITE setEnabled NOTIFY changed)
    Q_PROPERTY(bool isLinked READ isLinked NOTIFY changed)
    Q_PROPERTY(QString ownerName READ ownerNameText NOTIFY changed)
    Q_PROPERTY(QString botUsername READ botUsernameText NOTIFY changed)
    Q_PROPERTY(bool isLinking READ isLinking NOTIFY changed)
    Q_PROPERTY(QString error READ errorText NOTIFY changed)
    Q_PROPERTY(bool isBusy READ isBusy NOTIFY changed)
public:
    // Inline keyboard: rows of (label, callback data).
    using Buttons = QList<QList<QPair<QString, QString>>>;

    // Settings keys.
    static const QString kEnabledKey;
    static const QString kLinkedKey;
    static const QString kNameKey;
    static const QString kBotKey;
    static const QString kOffsetKey;
    static const QString kOwnerKey;         // the linked account's Telegram user id
    static const QString kUnlinkPendingKey; // an unlink the backend has not heard of yet
    static const QString kRunningJobKey;    // the request of the phone job running, while it runs
    static const QString kCutJobsKey;       // the requests of jobs a quit or crash cut, until the phone hears

    // A message older than this when it arrives never starts anything.
    static constexpr std::chrono::seconds kStaleAfter{600};
    // How long a risky step waits for Yes or No.
    static constexpr std::chrono::seconds kConfirmTimeout{600};
    // How long a new request continues the last session.
    static constexpr std::chrono::seconds kFollowUpWindow{3300};
    // More of the owner's messages than this arriving at once: only the
    // newest is answered.
    static constexpr int kMostWaiting = 20;
    // The pages of updates gathered into one answer at most (the relay
    // keeps 500 updates, 100 a page).
    static constexpr int kMostPages = 10;
    // The status of a link another computer took.
    static const QString kLinkedElsewhere;
    // How many times a reply is tried.
    static constexpr int kReplyTries = 3;
    // The wait before a reply is tried again when Telegram names none.
    static constexpr std::chrono::seconds kResendWait{2};
    // Messages refused for the same reason (a question waits, a job runs)
    // with less than this between them are one burst: it gets one reply.
    static constexpr std::chrono::seconds kBurstQuiet{10};

    // Reads the switch, the link, the names and the offset from the settings.
    explicit TelegramRemote(QObject *parent = nullptr);
    ~TelegramRemote() override;

    static TelegramRemote &shared();
    static std::unique_ptr<TelegramRemote> makeDefault();

    // Once at start-up: keeps the host, (re)starts polling when on and
    // linked, and refreshes the status in the background. A phone job the
    // last run left unfinished (a quit, a crash) is told to the phone:
    // "Tarnbolt stopped before it finished: " and its request. The job stays
    // stored until the phone has it: the notice waits while the remote is
    // not linked or a job runs, and one refused while the token changed
    // (the start-up's registrations replace each other), or while Telegram
    // or the relay was out of reach, is sent again (after the wait; else
    // when a poll goes through, or at the next start). A link that ends
    // drops it.
    void start(std::shared_ptr<RemoteHost> host);
    // The requests of cut jobs the phone has not heard of yet.
    const QStringList &cutJobs() const { return m_cutJobs; }

    bool isAvailable() const { return m_available; }
    bool isEnabled() const { return m_enabled; }
    // The switch: stored at once; off refuses a waiting step and stops the
    // job; polling runs again only when on and linked.
    void setEnabled(bool enabled);
    bool isLinked() const { return m_linked; }
    const std::optional<QString> &ownerName() const { return m_ownerName; }
    const std::optional<QString> &botUsername() const { return m_botUsername; }
    bool isLinking() const { return m_linking; }
    const std::optional<QString> &error() const { return m_error; }
    bool isBusy() const { return m_busy; }
    qint64 offset() const { return m_offset; }
    std::optional<qint64> ownerId() const { return m_ownerId; }
    bool isPolling() const { return m_pollStop != nullptr; }

    QString ownerNameText() const { return m_ownerName.value_or(QString()); }
    QString botUsernameText() const { return m_botUsername.value_or(QString()); }
    QString errorText() const { return m_error.value_or(QString()); }

    // Telegram's public link of the bot's chat; nothing without a usable bot name.
    std::optional<QUrl> chatLink() const;
    // The pills and the menu: opens the bot's chat when linked, else links.
    void openOrConnect();

    // Linking.
    QCoro::Task<> refreshStatus();
    QCoro::Task<> connectAccount();
    void cancelLinking();
    // Unlinks here at once, then tells the backend (retried until it hears).
    void unlink();

    // The relay.
    QCoro::Task<Json> request(TelegramRelay::Call call, platform::CancellationToken cancel = {});
    // A bot call: the chat's replies (every call but the chat action) one at
    // a time, in the order they were made.
    QCoro::Task<std::optional<Json>> relay(QString method, Json params);
    // The replies waiting for the relay, the one going out included.
    int pendingReplies() const { return m_replyTurns->pending(); }
    // A reply the relay could not pass on because Telegram was busy or down
    // (or the relay out of reach) is sent again after the wait (Telegram's
    // retry_after, else 2 s, then 4 s), within its turn, so the replies keep
    // their order; after `tries` tries it fails.
    QCoro::Task<std::optional<qint64>> sendMessage(QString text, Buttons buttons = {}, int tries = kReplyTries);
    // Fire and forget. A reply lost after every try is told on the computer
    // at once, and on the phone once a poll goes through again ("A reply
    // couldn't be delivered: " and its first line); `lost` runs then too.
    void send(QString text, Buttons buttons = {}, std::function<void()> lost = {});
    // The first lines of the replies lost since the phone last heard of them.
    const QStringList &undelivered() const { return m_undelivered; }

    // What a finished job left to undo: its undo commands and restores of
    // kept-aside files, latest first, the request that made them, and the
    // record's name, which its Undo button carries ("undo:<id>").
    struct UndoRecord {
        QList<UndoEntry> steps;
        QString description;
        QString id;
        QString command() const
        {
            QStringList texts;
            for (const UndoEntry &step : steps)
                texts.append(step.text());
            return texts.join(QStringLiteral(" ; "));
        }
    };
    // The records of the latest jobs that left one are kept (at most
    // kKeptUndos); /undo takes the newest, while it is not undone.
    static constexpr int kKeptUndos = 10;
    std::optional<UndoRecord> lastUndo() const;
    const QList<UndoRecord> &undoRecords() const { return m_undos; }
    struct Question {
        QString session;
        QStringList options;
    };
    const std::optional<Question> &pendingQuestion() const { return m_pendingQuestion; }
    struct FollowUp {
        QString session;
        QDateTime until;
    };
    const std::optional<FollowUp> &followUp() const { return m_followUp; }
    std::optional<QString> pendingConfirmId() const;

    // The final step of a job, turned into the one message for the phone.
    void deliver(const AgentAPI::Response &response, const std::optional<UndoRecord> &undo);

    // The phone job's tool table: the standard tools, notes not opened here.
    static ToolDispatcher phoneTools();

Q_SIGNALS:
    void changed();

private:
    struct PendingConfirm {
        QString id;
        std::shared_ptr<ConfirmAnswer> answer;
    };
    friend class PhoneSteps;

    void setLinked(bool linked, std::optional<QString> name);
    void setLinking(bool linking);
    void setError(std::optional<QString> text);
    void setBusy(bool busy);
    void restart();
    void storeOwner(std::optional<qint64> id);

    // Updates.
    static QCoro::Task<> poll(QPointer<TelegramRemote> self, platform::CancellationToken stop);
    // Waits for the replies' next turn, which lasts while the answer lives;
    // throws when the remote has gone meanwhile.
    QCoro::Task<std::shared_ptr<TelegramRelay::Turns::Held>> replyTurn();
    // A bot call made at once, outside the replies' turns.
    QCoro::Task<std::optional<Json>> relayNow(QString method, Json params);
    // relayNow, tried again after the wait while the failure may pass.
    QCoro::Task<std::optional<Json>> relayTrying(QString method, Json params, int tries);
    // A reply lost for good: said on the computer now, on the phone later.
    void noteUndelivered(const QString &text);
    // Tells the phone of the lost replies, one try each; those that fail wait
    // for the next time.
    void tellUndelivered();
    static QCoro::Task<> watchForLink(QPointer<TelegramRemote> self, int minutes, platform::CancellationToken stop);
    static QCoro::Task<> sendUnlink(QPointer<TelegramRemote> self);
    void handleUpdates(const Json &answer);
    // What became of a message.
    enum class Handled {
        acted,   // ran it, answered a command or a question
        waiting, // not run: a question waits or something runs, and the reply says so
        notRun,  // not run for another reason (old, empty, a stranger's)
    };
    Handled handle(const Json &update);
    void handleButton(const Json &callbackQuery);
    Handled command(const QString &text, qint64 chat);
    bool fromOwner(qint64 sender);
    // Refuses a message with `text` for the reason `about` (what waits or
    // runs): said once a burst (kBurstQuiet).
    void refuseInBurst(const QString &text, const QString &about);
    // Tells the phone of the cut jobs while linked and no job runs.
    void tellCutJobs();
    void storeCutJobs();

    // Jobs.
    void startJob(QString text, std::optional<QString> session);
    void stopJob();
    void resolveConfirm(bool ok);
    static QCoro::Task<> runJob(QPointer<TelegramRemote> self, QString text, std::optional<QString> session,
                                platform::CancellationToken stop);
    static QCoro::Task<bool> confirm(QPointer<TelegramRemote> self, QString description, QString command,
                                     platform::CancellationToken stop);
    static QCoro::Task<> confirmTimeout(QPointer<TelegramRemote> self, QString id);
    static QCoro::Task<> typing(QPointer<TelegramRemote> self, platform::CancellationToken stop);
    // The agent's picture step, from the phone: every picture is classified
    // first, then what renaming or organising would change is put to the
    // phone's Yes or No, and only Yes moves anything. `undo` is what the job
    // did before (no steps: nothing); the step's undo goes before it.
    static QCoro::Task<> pictures(QPointer<TelegramRemote> self, AgentAPI::Step step, UndoRecord undo,
                                  platform::CancellationToken stop);
    // Undoes the record named `id`, or with none (/undo) the newest one.
    static QCoro::Task<> undo(QPointer<TelegramRemote> self, std::optional<QString> id = std::nullopt);
    // Keeps a job's record (naming it first when it has no name yet).
    void keepUndo(UndoRecord &record);
    // The Undo button of the record named `id`.
    static Buttons undoButton(const QString &id);
    static QCoro::Task<> sendScreenshot(QPointer<TelegramRemote> self);

    std::shared_ptr<RemoteHost> m_host;
    ToolDispatcher m_tools;

    bool m_available = false;
    bool m_enabled = true;
    bool m_linked = false;
    std::optional<QString> m_ownerName;
    std::optional<QString> m_botUsername;
    bool m_linking = false;
    std::optional<QString> m_error;
    bool m_busy = false;
    qint64 m_offset = 0;
    std::optional<qint64> m_ownerId;
    bool m_unlinkPending = false;

    std::unique_ptr<platform::CancellationSource> m_pollStop;
    std::unique_ptr<platform::CancellationSource> m_linkStop;
    std::unique_ptr<platform::CancellationSource> m_jobStop;
    // Stops the questions of a phone /undo.
    std::unique_ptr<platform::CancellationSource> m_undoStop;
    std::optional<PendingConfirm> m_pendingConfirm;
    std::optional<Question> m_pendingQuestion;
    std::optional<FollowUp> m_followUp;
    QList<UndoRecord> m_undos; // oldest first
    std::optional<QString> m_newestUndo; // what /undo takes
    QStringList m_undelivered;
    bool m_tellingUndelivered = false;
    QStringList m_cutJobs;
    bool m_tellingCutJobs = false;
    // The last refusal said, for what, and when its burst's last message came.
    struct BurstReply {
        QString text;
        QString about;
        QDateTime at;
    };
    std::optional<BurstReply> m_burstReply;
    int m_jobs = 0; // jobs started: what a "still working" refusal is about
    // The record a phone undo takes back, while it runs.
    std::optional<QString> m_undoing;
    std::shared_ptr<TelegramRelay::Turns> m_replyTurns = std::make_shared<TelegramRelay::Turns>();
    std::shared_ptr<ImageScanner> m_imageScanner; // made at the first picture step; a step holds it while it runs
};

} // namespace tarnbolt
