#pragma once

// ErrorReporter: the program's one sink for failures worth its maker's
// attention. A part of the program records a short report under a kind; the
// reports wait in memory and in "error-reports.json" in the data folder (so
// they survive a crash or a quit) and go to the backend's POST /v1/reports in
// batches, at the start of the next request, unless the user opted out. The
// reporter never shows anything to the user and never fails loudly.
//
// Everything here lives on the main thread.

#include "util/json/Json.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

namespace tarnbolt {

namespace platform {
class SettingsStore;
}

class ErrorReporter final : public QObject {
    Q_OBJECT
public:
    // The kind of a report, stored and sent as its raw text.
    enum class Kind {
        insertFailed,   // "insert_failed": typing a final answer into the user's field failed
        formFillFailed, // "form_fill_failed": a form fill failed
        agentError,     // "agent_error": the agent loop ended with an error
        crash,          // "crash": a crash of an earlier run
    };
    static QString rawValue(Kind kind);
    // Nothing for a text that names no kind.
    static std::optional<Kind> kindFromRawValue(const QString &raw);

    // One queued report. The JSON keys are the field names, in this order.
    struct Report {
        Kind kind = Kind::agentError;
        std::optional<QString> app; // left out of the JSON when none
        QString detail;
        QString appVersion; // "1.4 (27)"
        QString os;         // "6.1.0"
        QDateTime at;       // UTC, whole seconds; ISO 8601 with a trailing Z in JSON

        Json encode() const;
        // Nothing when a field is missing or of another type, the kind is
        // unknown or the date is no ISO 8601 date with a zone.
        static std::optional<Report> decode(const Json &value);

        friend bool operator==(const Report &, const Report &) = default;
    };

    static inline const QString kShareErrorReportsKey = QStringLiteral("tarnbolt.shareErrorReports");
    static inline const QString kFileName = QStringLiteral("error-reports.json");
    static constexpr int kMaximumQueued = 50;
    static constexpr int kBatchSize = 20;
    static constexpr int kMaximumDetailLength = 4000; // user-perceived characters
    static constexpr std::chrono::seconds kUploadTimeout{20};

    // The shared instance, made on first use (tests put their own in its place
    // with platform::SharedOverride<ErrorReporter>).
    static ErrorReporter &shared();
    static std::unique_ptr<ErrorReporter> makeDefault();

    // Reads the queue from `filePath` (by default "error-reports.json" in the
    // data folder) and watches the opt-out setting of the shared settings store.
    explicit ErrorReporter(QString filePath = defaultFileURL(), QObject *parent = nullptr);
    ~ErrorReporter() override;

    // Queues one report, unless the user opted out. The detail is cut to its
    // first 4000 characters; the queue keeps the newest 50.
    void record(Kind kind, const std::optional<QString> &app, const QString &detail);

    // Uploads the oldest 20 queued reports with the bearer token `token`, and
    // on a 2xx answer removes exactly the reports that were sent. Does nothing
    // without a token, with an empty queue or while an upload runs; on any
    // failure keeps every report for a later flush. Never throws.
    QCoro::Task<> flush(std::optional<QString> token);

    // The opt-out setting: absent or not a Bool means on. Switching it off
    // empties the queue and its file at once.
    bool isEnabled() const;

    QList<Report> queue() const;
    bool isSending() const { return m_isSending; }
    // The path of the queue file.
    const QString &fileURL() const { return m_fileURL; }

    // The program's short version, a space and its build number in
    // parentheses; each part missing reads "?".
    static QString appVersion();
    // The major, minor and patch numbers of the running kernel, joined by full stops.
    static QString osVersion();
    // `detail` cut to its first `limit` user-perceived characters.
    static QString cut(const QString &detail, int limit);

    static QString defaultFileURL();

private:
    struct Entry {
        quint64 serial; // tells apart reports of equal content; never stored
        Report report;
    };

    void load();
    void save();
    void clear();
    void settingChanged(const QString &key);

    // The store whose opt-out it follows; when that store goes (a test's
    // store replaced), the current shared one.
    QPointer<platform::SettingsStore> m_settings;
    std::vector<Entry> m_queue; // oldest first
    bool m_isSending = false;
    QString m_fileURL;
    quint64 m_nextSerial = 0;
    // The file held something we could not read: it is set aside before the
    // first write instead of being overwritten.
    bool m_setAsideBeforeWrite = false;
};

} // namespace tarnbolt
