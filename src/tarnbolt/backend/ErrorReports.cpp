/*
 * Queues failure reports in memory, mirrors the queue to a JSON file and uploads it in batches.
 * record() appends a report, trims the queue and saves; flush() sends the front of the queue
 * through upload() and saves again once the server accepts. Construction loads the file first and
 * then applies the opt-out setting, which also empties the queue whenever it is switched off
 * later. Records, clears and flushes can interleave while an upload is suspended, so entries carry
 * serials and m_isSending keeps a second batch from starting.
 */
#include "tarnbolt/backend/ErrorReports.h"

#include "tarnbolt/backend/HttpExchange.h"

#include "util/Shared.h"
#include "platform/crash/CrashDiagnostics.h"
#include "util/datafiles/DataFile.h"
#include "util/log/Log.h"
#include "util/paths/AppPaths.h"
#include "platform/settings/SettingsStore.h"
#include "util/time/Clock.h"
#include "util/coro/KeptTask.h"

#include <QFile>
#include <QPointer>
#include <QSysInfo>
#include <QTextBoundaryFinder>
#include <QTimeZone>
#include <QUrl>

#include <algorithm>

namespace tarnbolt {

namespace {

using platform::logLine;

constexpr int kFirstSuccessStatus = 200;
constexpr int kLastSuccessStatus = 299;

// Converted to UTC first so that the text ends in "Z", which dateFromIso() needs: it refuses a
// date without a zone.
QString isoDate(const QDateTime &date)
{
    return date.toUTC().toString(Qt::ISODate);
}

// An ISO 8601 date that names its zone ("Z" or an offset); nothing otherwise.
std::optional<QDateTime> dateFromIso(const QString &text)
{
    const QDateTime date = QDateTime::fromString(text, Qt::ISODate);
    // Qt reads a text without a zone as local time, which would name a different instant on
    // another machine. With an offset the instant is fixed: "2024-05-01T10:00:00+02:00" becomes
    // 08:00:00 UTC.
    if (!date.isValid() || date.timeSpec() == Qt::LocalTime)
        return std::nullopt;
    return date.toUTC();
}

// Drops the milliseconds, which isoDate() doesn't write, so that a report read back from the file
// equals the one recorded.
QDateTime wholeSeconds(const QDateTime &date)
{
    return QDateTime::fromSecsSinceEpoch(date.toSecsSinceEpoch(), QTimeZone::utc());
}

// The base URL of the backend with "/v1/reports"; nothing when that is no
// http(s) address.
std::optional<QUrl> reportsEndpoint()
{
    // backendUrl() throws on an unusable address, and flush() calls this outside its own try
    // block, so the exception has to end here.
    try {
        return HttpExchange::backendUrl(QStringLiteral("/v1/reports"));
    } catch (const TarnboltError &) {
        return std::nullopt;
    }
}

// Sends one batch; answers whether the server accepted it (a 2xx status).
// The answer's body is never read: the status of its head is the whole
// answer. The batch goes out once, on a connection of its own (never on a
// kept-alive one the server may have closed meanwhile); a failed upload
// waits for the next flush.
QCoro::Task<bool> upload(QUrl endpoint, QString token, QByteArray body)
{
    HttpExchange::Request request;
    request.url = std::move(endpoint);
    request.token = std::move(token);
    request.json = std::move(body);
    request.oneShotBody = true;
    request.ownConnection = true;
    request.deadline = ErrorReporter::kUploadTimeout;
    HttpExchange exchange(request);
    QCoro::Task<> heading = exchange.head();
    co_await kept(heading);

    // Empty when the exchange ended without a response head, for example on a time-out; the log
    // line then names the failure instead of a status.
    const std::optional<int> status = exchange.status();
    const bool accepted = status && *status >= kFirstSuccessStatus && *status <= kLastSuccessStatus;
    if (!accepted) {
        const std::optional<URLError> failure = exchange.failure();
        logLine(QStringLiteral("error reports: the upload failed (%1)")
                    .arg(status ? QString::number(*status)
                                : failure ? failure->description() : QStringLiteral("no answer")));
    }
    // Closing comes after the last use of the exchange, since it releases the reply. It also waits
    // for the time-out watch to end, so no sleep of it outlasts the upload.
    QCoro::Task<> closing = exchange.close();
    co_await kept(closing);
    co_return accepted;
}

} // namespace

// ---------------------------------------------------------------------------
// Kinds and reports

QString ErrorReporter::rawValue(Kind kind)
{
    switch (kind) {
    case Kind::insertFailed:
        return QStringLiteral("insert_failed");
    case Kind::formFillFailed:
        return QStringLiteral("form_fill_failed");
    case Kind::agentError:
        return QStringLiteral("agent_error");
    case Kind::crash:
        return QStringLiteral("crash");
    }
    return {};
}

// Compares against rawValue(), so the texts are spelled in one place. A new kind must join this
// list too: otherwise its stored reports fail to decode, and load() then rejects the whole file.
std::optional<ErrorReporter::Kind> ErrorReporter::kindFromRawValue(const QString &raw)
{
    for (const Kind kind : {Kind::insertFailed, Kind::formFillFailed, Kind::agentError, Kind::crash})
        if (rawValue(kind) == raw)
            return kind;
    return std::nullopt;
}

Json ErrorReporter::Report::encode() const
{
    Json object = Json::object();
    object["kind"] = json::from(rawValue(kind));
    if (app)
        object["app"] = json::from(*app);
    object["detail"] = json::from(detail);
    object["appVersion"] = json::from(appVersion);
    object["os"] = json::from(os);
    object["at"] = json::from(isoDate(at));
    return object;
}

std::optional<ErrorReporter::Report> ErrorReporter::Report::decode(const Json &value)
{
    if (!value.is_object())
        return std::nullopt;
    const std::optional<QString> kindText = json::string(value, "kind");
    const std::optional<Kind> kind = kindText ? kindFromRawValue(*kindText) : std::nullopt;
    const std::optional<QString> detail = json::string(value, "detail");
    const std::optional<QString> appVersion = json::string(value, "appVersion");
    const std::optional<QString> os = json::string(value, "os");
    const std::optional<QString> atText = json::string(value, "at");
    const std::optional<QDateTime> at = atText ? dateFromIso(*atText) : std::nullopt;
    if (!kind || !detail || !appVersion || !os || !at)
        return std::nullopt;

    Report report{*kind, std::nullopt, *detail, *appVersion, *os, *at};
    // A missing "app" and a null one both mean no app; a value of another type makes the whole
    // report invalid.
    if (const auto app = value.find("app"); app != value.end() && !app->is_null()) {
        report.app = json::string(*app);
        if (!report.app)
            return std::nullopt;
    }
    return report;
}

// ---------------------------------------------------------------------------
// The reporter

ErrorReporter &ErrorReporter::shared()
{
    return platform::Shared<ErrorReporter>::get();
}

std::unique_ptr<ErrorReporter> ErrorReporter::makeDefault()
{
    return std::make_unique<ErrorReporter>();
}

QString ErrorReporter::defaultFileURL()
{
    return platform::AppPaths::dataFile(kFileName);
}

ErrorReporter::ErrorReporter(QString filePath, QObject *parent)
    : QObject(parent)
    , m_settings(&platform::SettingsStore::shared())
    , m_fileURL(std::move(filePath))
{
    connect(m_settings, &platform::SettingsStore::changed, this, &ErrorReporter::settingChanged);
    // The queue must be loaded before the setting is checked, so that clear() also empties a file
    // left by an earlier run.
    load();
    if (!isEnabled())
        clear(); // an opted-out user keeps no reports
}

ErrorReporter::~ErrorReporter() = default;

bool ErrorReporter::isEnabled() const
{
    const platform::SettingsStore &settings = m_settings ? *m_settings : platform::SettingsStore::shared();
    return settings.boolValue(kShareErrorReportsKey).value_or(true);
}

QList<ErrorReporter::Report> ErrorReporter::queue() const
{
    QList<Report> reports;
    reports.reserve(static_cast<qsizetype>(m_queue.size()));
    for (const Entry &entry : m_queue)
        reports.append(entry.report);
    return reports;
}

void ErrorReporter::record(Kind kind, const std::optional<QString> &app, const QString &detail)
{
    if (!isEnabled())
        return;
    // Everything is fixed at the moment of recording: a report sent by a later version still names
    // the version and system it arose on.
    Report report{kind, app, cut(detail, kMaximumDetailLength), appVersion(), osVersion(),
                  wholeSeconds(platform::Clock::shared().now())};
    m_queue.push_back({m_nextSerial++, std::move(report)});
    // Drops from the front, where the oldest are: with 51 entries, end() - 50 points at the
    // second, so one goes. This can remove entries of a batch that is being uploaded.
    if (m_queue.size() > static_cast<size_t>(kMaximumQueued))
        m_queue.erase(m_queue.begin(), m_queue.end() - kMaximumQueued);
    save();
}

QCoro::Task<> ErrorReporter::flush(std::optional<QString> token)
{
    if (!token || m_queue.empty() || m_isSending)
        co_return;
    if (!isEnabled()) {
        clear();
        co_return;
    }
    const std::optional<QUrl> endpoint = reportsEndpoint();
    if (!endpoint)
        co_return;

    // Set only after the early returns, so none of them leaves it on. Nothing suspends between the
    // check above and this line, so two flushes can't both pass.
    m_isSending = true;
    const size_t count = std::min(m_queue.size(), static_cast<size_t>(kBatchSize));
    std::vector<quint64> sent;
    Json batch = Json::array();
    for (size_t i = 0; i < count; ++i) {
        // Serials are remembered, not positions, because the queue can shift during the upload.
        // Say 50 are queued, 20 go out and 5 are recorded meanwhile: the 5 oldest are trimmed, 15
        // of the batch remain in front, and removing the first 20 would lose 5 unsent reports.
        sent.push_back(m_queue[i].serial);
        batch.push_back(m_queue[i].report.encode());
    }
    Json body = Json::object();
    body["reports"] = std::move(batch);

    // The reporter may be replaced while the upload runs (at quit, or
    // between tests); the upload then ends without touching it.
    const QPointer<ErrorReporter> self(this);
    bool accepted = false;
    try {
        QCoro::Task<bool> uploading = upload(*endpoint, *token, json::dump(body));
        accepted = co_await kept(uploading);
    } catch (const std::exception &error) {
        logLine(QStringLiteral("error reports: the upload failed (%1)").arg(QString::fromUtf8(error.what())));
    }
    // Must come before any member is touched, as the coroutine can outlive the object it was
    // called on.
    if (!self)
        co_return;

    if (accepted) {
        // Exactly the reports that went out: while the upload ran, newer ones
        // may have been queued behind them and older ones trimmed away.
        std::erase_if(m_queue, [&sent](const Entry &entry) {
            return std::find(sent.cbegin(), sent.cend(), entry.serial) != sent.cend();
        });
        save();
    }
    // Reached after success, refusal and exception alike, so a failed upload doesn't block the
    // next flush.
    m_isSending = false;
}

void ErrorReporter::load()
{
    const platform::DataFile::ReadResult read = platform::DataFile::readJson(m_fileURL);
    if (read.status == platform::DataFile::ReadStatus::Missing)
        return;
    // Collected apart from m_queue, so it is all or nothing: one element that fails to decode
    // leaves the queue empty rather than partly filled.
    std::vector<Entry> entries;
    bool readable = read.status == platform::DataFile::ReadStatus::Ok && read.document.is_array();
    if (readable) {
        for (const Json &element : read.document) {
            std::optional<Report> report = Report::decode(element);
            if (!report) {
                readable = false;
                break;
            }
            entries.push_back({m_nextSerial++, std::move(*report)});
        }
    }
    if (!readable) {
        // Treated as empty; what it held is kept aside at the first write.
        logLine(QStringLiteral("error reports: could not read %1").arg(m_fileURL));
        m_setAsideBeforeWrite = true;
        return;
    }
    m_queue = std::move(entries);
}

void ErrorReporter::save()
{
    if (m_setAsideBeforeWrite) {
        // When setting the file aside fails, the flag stays on and the queue lives in memory only;
        // the next save() tries again.
        if (QFile::exists(m_fileURL) && platform::DataFile::setAsideUnreadable(m_fileURL).isEmpty())
            return; // never write over what we could not read
        m_setAsideBeforeWrite = false;
    }
    Json reports = Json::array();
    for (const Entry &entry : m_queue)
        reports.push_back(entry.report.encode());
    // The reports can hold the user's own text: the file is the user's alone.
    platform::DataFile::writeJson(m_fileURL, reports, platform::DataFile::Access::Private);
}

void ErrorReporter::clear()
{
    // Without this check, an opted-out user with no reports would get a file holding an empty
    // array.
    if (m_queue.empty() && !QFile::exists(m_fileURL))
        return;
    // Safe to run during an upload: flush() then finds none of its serials and removes nothing.
    m_queue.clear();
    save();
}

void ErrorReporter::settingChanged(const QString &key)
{
    // Switching the setting on needs no action here, since record() and flush() read it on each
    // call.
    if (key == kShareErrorReportsKey && !isEnabled())
        clear();
}

// ---------------------------------------------------------------------------
// Versions and details

QString ErrorReporter::appVersion()
{
    const QString unknown = QStringLiteral("?");
    return QStringLiteral("%1 (%2)").arg(platform::ProgramVersion::shortVersion().value_or(unknown),
                                         platform::ProgramVersion::buildVersion().value_or(unknown));
}

QString ErrorReporter::osVersion()
{
    // "6.1.0-18-amd64": the leading numbers of the first three parts.
    const QStringList parts = QSysInfo::kernelVersion().split(QLatin1Char('.'));
    QStringList numbers;
    for (const QString &part : parts) {
        if (numbers.size() == 3)
            break;
        qsizetype digits = 0;
        while (digits < part.size() && part.at(digits).isDigit())
            ++digits;
        if (digits == 0)
            break;
        numbers << QString::number(part.left(digits).toULongLong());
        // Text after the digits ends the version, and the loop below fills up with zeros:
        // "6.8-rc1" gives 6 and 8, then stops, and becomes "6.8.0".
        if (digits < part.size())
            break; // "0-18-amd64": the version numbers end here
    }
    while (numbers.size() < 3)
        numbers << QStringLiteral("0");
    return numbers.join(QLatin1Char('.'));
}

QString ErrorReporter::cut(const QString &detail, int limit)
{
    if (detail.size() <= limit)
        return detail; // every character takes at least one code unit
    // Cuts at grapheme boundaries, because cutting by code units could split a surrogate pair or
    // part a letter from its combining accent.
    QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, detail);
    qsizetype end = 0;
    for (int count = 0; count < limit; ++count) {
        end = characters.toNextBoundary();
        // No boundary is left, so the text has more code units than the limit but fewer
        // characters. Two emoji of two units each with a limit of 3: size 4 passes the first
        // check, the boundaries are 2 and 4, then -1, and the text is returned whole.
        if (end < 0)
            return detail;
    }
    return detail.left(end);
}

} // namespace tarnbolt
