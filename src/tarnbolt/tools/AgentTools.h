#pragma once

// The agent's local tools: file search by name and by content, folder
// listing, shell commands, temperatures and new notes. Each takes the tool
// call's arguments and answers with the text that goes back to the agent;
// none throws, every failure is a text. The shell tool ("run_command") and
// its road live in tarnbolt/shell/.

#include "tarnbolt/backend/Agent.h"
#include "tarnbolt/tools/Temperatures.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <optional>

namespace tarnbolt::AgentTools {

// ---------------------------------------------------------------------------
// File search ("find_files")

// The kind, age and size limits of a search, read from the tool's arguments.
struct FileFilter {
    QString kind;                  // as sent; looked up in lower case
    double modifiedWithinDays = 0; // 0 or less: no age limit
    double minSizeMB = 0;          // 0 or less: no size limit (1 MB = 1,000,000 bytes)

    // "kind" (a string), "modified_within_days" and "min_size_mb" (numbers);
    // a missing key or a value of another JSON type takes the default.
    static FileFilter from(const JSONValue &args);

    // Kind name to the type identifiers it stands for: "pdf", "image",
    // "video", "audio", "document", "spreadsheet", "presentation", "archive",
    // "folder", "app".
    static const QHash<QString, QStringList> &kinds();

    bool isActive() const;
    // The filter's clauses of the search query, in order: kind, age, size.
    QStringList predicates() const;
    // Whether the item at `path` passes the filter, ages counted back from `now`.
    bool matches(const QString &path, const QDateTime &now) const;
    bool matches(const QString &path) const; // from the clock's now
};

// The tool: reads "query" and "folder" (strings) and the filter from `args`
// (anything that is not an object reads as no arguments).
QCoro::Task<QString> findFiles(JSONValue args);
QCoro::Task<QString> findFiles(QString query, QString folder, FileFilter filter);

// The last line of the tool's answer when a search stopped at its time-out
// before it had searched every folder.
QString searchStoppedLine();
// Whether the tool's answer ends with that line.
bool searchStoppedEarly(const QString &answer);
// What the search's step line adds then, after its text.
QString searchStoppedStepNote();

// The words of a query worth searching for (lower case, filler words dropped).
QStringList searchTerms(const QString &query);

// The search query the name search asks the file index, for the terms and the filter.
QString nameQuery(const QStringList &terms, const FileFilter &filter);

// A short description of a search for the step line and the answers, such as
// “tax return” (PDF, last 7 days).
QString describeSearch(const QString &query, const FileFilter &filter);

// A folder argument as a path: trimmed, empty meaning "~", a leading tilde
// (alone or with a user name) expanded; other paths unchanged.
QString expand(const QString &folder);

// One result line: the path (or only its last component when `shortForm`),
// then the size and modification date, or "(folder, ...)" for a folder.
QString describe(const QString &path, bool shortForm);

// ---------------------------------------------------------------------------
// Folder listing ("list_directory")

// The visible entries of one folder, Finder order, at most 200 lines.
QString listDirectory(const QString &path);

// ---------------------------------------------------------------------------
// Temperatures ("read_temperatures")

QString readTemperatures();
// The tool's text for the given groups.
QString describeTemperatures(const QList<TemperatureSensors::Group> &groups);

// ---------------------------------------------------------------------------
// New note ("add_note")

// Adds a note to the shared notes store from "text", "items", "checklist"
// and "color", shows the notes strip, saves at once, and opens the note for
// typing when `open`. The text and the items are cut to the store's limits;
// a full store adds nothing and answers a text starting with "Error". Main
// thread only.
QString addNote(const JSONValue &args, bool open);
// Whether `addNote`'s answer says a note was added.
inline bool noteAdded(const QString &answer)
{
    return !answer.startsWith(QLatin1String("Error"));
}

// ---------------------------------------------------------------------------
// The search's own steps, for the tools themselves and their tests.

// One term and its other spellings ("resume" gives resume, cv, résumé).
QStringList spellings(const QString &term);
// Whether a name holds every term (any spelling), for the folder walk.
bool nameMatches(const QString &name, const QStringList &terms);
// Whether a path is one of the user's own files (not a hidden, cache or
// dependency folder's).
bool isUserVisible(const QString &path);
// The item's own modification date (a link is not followed).
std::optional<QDateTime> modified(const QString &path);
// The last component of a path, trailing slashes ignored ("/" stays "/").
QString lastComponent(const QString &path);
// The time the file index may spend on one search.
inline constexpr int kSpotlightTimeoutMs = 8000;

} // namespace tarnbolt::AgentTools
