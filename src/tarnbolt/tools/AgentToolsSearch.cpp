// The "find_files" tool: the search by name through the file index, the
// folder walk when the index finds nothing, and the search inside file
// contents when no name matches. When the index stops a search at its time-out,
// the answer says so in a last line of its own.

#include "tarnbolt/tools/AgentTools.h"

#include "platform/spotlight/ContentTypes.h"
#include "platform/spotlight/FileTree.h"
#include "platform/spotlight/Spotlight.h"
#include "platform/spotlight/SpotlightQuery.h"
#include "platform/spotlight/TextFolding.h"
#include "util/time/Clock.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <vector>

namespace tarnbolt::AgentTools {

namespace TextFolding = platform::TextFolding;
namespace FileTree = platform::FileTree;

namespace {

// The walk gathers up to 60 hits although 30 lines are shown, so the answer can still say how many
// more there are.
constexpr int kWalkLimit = 60;
constexpr int kWalkDepth = 5;
constexpr int kNameLines = 30;
constexpr int kContentLines = 20;
// How many of the leading terms count towards the closest matches.
constexpr int kWordQueries = 5;

// The entries are lower case because searchTerms() lowers the query before it looks words up here.
const QSet<QString> &fillerWords()
{
    static const QSet<QString> words{
        QStringLiteral("a"),     QStringLiteral("an"),    QStringLiteral("the"),   QStringLiteral("my"),
        QStringLiteral("from"),  QStringLiteral("to"),    QStringLiteral("of"),    QStringLiteral("for"),
        QStringLiteral("about"), QStringLiteral("with"),  QStringLiteral("on"),    QStringLiteral("in"),
        QStringLiteral("and"),   QStringLiteral("or"),    QStringLiteral("that"),  QStringLiteral("which"),
        QStringLiteral("this"),  QStringLiteral("file"),  QStringLiteral("files"), QStringLiteral("document"),
        QStringLiteral("doc"),   QStringLiteral("one"),
    };
    return words;
}

// spellings() looks a term up here as a whole, in lower case and after cutting a plural "s".
// "screen shot" holds a space, so it serves as an extra spelling of "screenshot" and isn't
// produced as a term by searchTerms(), which splits there.
const QList<QStringList> &synonymGroups()
{
    static const QList<QStringList> groups{
        {QStringLiteral("cv"), QStringLiteral("resume"), QStringLiteral("résumé")},
        {QStringLiteral("screenshot"), QStringLiteral("screen shot")},
        {QStringLiteral("photo"), QStringLiteral("img")},
        {QStringLiteral("invoice"), QStringLiteral("inv")},
        {QStringLiteral("agreement"), QStringLiteral("contract")},
    };
    return groups;
}

// Compared with whole path components, letter case included. The walk uses it to avoid entering
// these folders, and isUserVisible() uses it to drop index and content hits below them.
const QSet<QString> &noiseFolders()
{
    static const QSet<QString> folders{QStringLiteral("node_modules"), QStringLiteral("DerivedData"),
                                       QStringLiteral("Pods"), QStringLiteral("site-packages"),
                                       QStringLiteral("__pycache__")};
    return folders;
}

// Rounds up / cuts off to a whole number that fits a 64-bit signed integer.
qint64 saturate(double value)
{
    constexpr double top = 9223372036854775807.0; // rounds to 2^63
    // The bound itself must be caught too: as a double it is 2^63, one more than a qint64 can
    // hold, and converting it would be undefined behaviour.
    if (value >= top)
        return std::numeric_limits<qint64>::max();
    if (value <= -top)
        return std::numeric_limits<qint64>::min();
    return static_cast<qint64>(value);
}

// Rounding up keeps the index clause at least as wide as the exact age test in matches(): 1.5 days
// becomes 2. The result also serves as the number shown by describeSearch().
qint64 wholeDays(double days)
{
    return saturate(std::ceil(days));
}

// Cutting off keeps the index clause no stricter than the exact size test in matches(). 1.5 MB
// gives 1500000 bytes.
qint64 minimumBytes(double megabytes)
{
    return saturate(std::trunc(megabytes * 1000000.0));
}

// An unknown or empty kind gives an empty list, which the callers read as "no kind limit" rather
// than as an error.
QStringList kindRow(const QString &kind)
{
    return FileFilter::kinds().value(kind.toLower());
}

// Empty parts are skipped, so doubled or trailing slashes don't count: "/home/ann/cv.pdf" has 3
// components.
int componentCount(const QString &path)
{
    return static_cast<int>(path.split(u'/', Qt::SkipEmptyParts).size());
}

// An item without a readable date gets the smallest value, which puts it last in the newest-first
// orders.
qint64 sortDate(const QString &path)
{
    const auto date = modified(path);
    return date ? date->toMSecsSinceEpoch() : std::numeric_limits<qint64>::min();
}

// What the file index printed for one query below the root, whether it
// searched the whole folder, and whether it read the folder itself.
struct Found {
    QStringList paths;
    bool complete = true;
    bool readTheFolder = false;
};

// The parameters are taken by value because the coroutine is suspended during the search, and
// references to a caller's temporaries could be gone when it resumes.
QCoro::Task<Found> spotlight(QString root, QString query)
{
    platform::SpotlightRequest request;
    request.folder = root;
    request.query = query;
    request.timeout = std::chrono::milliseconds(kSpotlightTimeoutMs);
    request.nulSeparated = true; // names may hold line feeds
    const platform::SpotlightAnswer answer = co_await platform::Spotlight::shared().find(request);
    Found found;
    found.complete = answer.complete;
    found.readTheFolder = answer.readTheFolder;
    // Splitting "a\0b\0" at the NULs gives "a", "b" and an empty piece after the last one, which
    // is skipped. The names are decoded from the file system's bytes, so they need no quoting or
    // line handling.
    for (const QByteArray &piece : answer.output.split('\0'))
        if (!piece.isEmpty())
            found.paths.append(QFile::decodeName(piece));
    co_return found;
}

// The terms as the name search's query asks for them (every term, by any of
// its spellings), compiled once and matched on names in the file system's
// bytes: the walk finds by the very patterns of the index query.
class NameMatcher {
public:
    // The empty filter keeps kind, age and size out of the pattern, so the query has no date
    // clause and needs no valid time. Without terms nameQuery() gives an empty string, and
    // `m_every` then answers in place of the query.
    explicit NameMatcher(const QStringList &terms)
        : m_query(nameQuery(terms, {}), QDateTime())
        , m_every(terms.isEmpty())
    {
    }

    bool matches(QByteArrayView name, FileTree::Kind kind = FileTree::Kind::regular) const
    {
        // A search by filter alone has no terms, so every name passes here and the filter decides.
        if (m_every)
            return true;
        platform::QueryItem item(name, name, kind);
        return m_query.matches(item, m_reader, [] { return false; });
    }

private:
    platform::SpotlightQuery m_query;
    // Mutable because matches() is const yet hands the reader on to the query. walk() builds a
    // matcher of its own for each run, so none is shared between threads.
    mutable platform::ContentReader m_reader; // never reads: the query asks for names only
    bool m_every;
};

// The folder walk when the index finds nothing: depth 5 at most, no hidden
// items, no package contents, no Library or noise folders; stops at `limit`.
QStringList walk(const QString &root, const QStringList &terms, const FileFilter &filter, int limit,
                 const QDateTime &now)
{
    // Runs on a worker thread, so it gets its whole input as arguments and takes `now` from the
    // caller instead of reading the clock.
    QStringList found;
    const NameMatcher names(terms);
    FileTree::walk(root, FileTree::WalkOptions{.skipHidden = true, .skipPackageContents = true},
                   [&](const FileTree::Entry &entry) {
                       if (entry.depth > kWalkDepth)
                           return FileTree::Step::skipDescendants;
                       const QString name = QFile::decodeName(entry.name.toByteArray());
                       // This comes before the name test, so such a folder is neither reported nor
                       // entered, at whatever depth it lies.
                       if (name == QLatin1String("Library") || noiseFolders().contains(name))
                           return FileTree::Step::skipDescendants;
                       // The name is tested first because an active filter reads the item's
                       // attributes from disk. A folder that matches is reported and still
                       // descended into, so hits inside it are found as well.
                       if (names.matches(entry.name, entry.kind)) {
                           const QString path = QFile::decodeName(entry.path.toByteArray());
                           if (filter.matches(path, now)) {
                               found.append(path);
                               // Reaching the limit ends the whole walk, not just the current
                               // folder.
                               if (found.size() >= limit)
                                   return FileTree::Step::stop;
                           }
                       }
                       // What lies below the deepest level would be ignored anyway.
                       return entry.depth == kWalkDepth ? FileTree::Step::skipDescendants : FileTree::Step::descend;
                   });
    return found;
}

// The answer for the paths a name search kept: fewer components first, then newest first.
QString nameHitsText(const QStringList &paths)
{
    // The depth and date are worked out once per path, before sorting; otherwise the comparison
    // would read file attributes again and again.
    struct Hit {
        QString path;
        int components;
        qint64 date;
    };
    std::vector<Hit> hits;
    hits.reserve(static_cast<std::size_t>(paths.size()));
    for (const QString &path : paths)
        hits.push_back(Hit{path, componentCount(path), sortDate(path)});
    // Shallow paths win whatever their age: "/home/ann/cv.pdf" with 3 components comes before a
    // newer "/home/ann/docs/cv.pdf" with 4.
    std::stable_sort(hits.begin(), hits.end(), [](const Hit &a, const Hit &b) {
        if (a.components != b.components)
            return a.components < b.components;
        return a.date > b.date;
    });
    QStringList lines;
    for (std::size_t i = 0; i < hits.size() && i < static_cast<std::size_t>(kNameLines); ++i)
        lines.append(describe(hits[i].path, false));
    QString text = lines.join(u'\n');
    // With 45 paths the answer shows 30 lines and then "(15 more not shown".
    if (paths.size() > kNameLines)
        text += QStringLiteral("\n(%1 more not shown — narrow the search)").arg(paths.size() - kNameLines);
    return text;
}

// The content hits that pass, newest first, as the answer; empty when none passes.
QString contentHitsText(const QStringList &paths, const FileFilter &filter, const QDateTime &now,
                        const QString &wanted, const QString &joined)
{
    // The filter is applied here because the words request carries just the folder, the words and
    // the time-out. An empty result tells findByContent() to go on to the closest matches.
    std::vector<std::pair<QString, qint64>> kept;
    for (const QString &path : paths)
        if (isUserVisible(path) && filter.matches(path, now))
            kept.emplace_back(path, sortDate(path));
    if (kept.empty())
        return {};
    std::stable_sort(kept.begin(), kept.end(), [](const auto &a, const auto &b) { return a.second > b.second; });
    QStringList lines;
    for (std::size_t i = 0; i < kept.size() && i < static_cast<std::size_t>(kContentLines); ++i)
        lines.append(describe(kept[i].first, false));
    // Both values go through one arg() call, which replaces them in a single pass; chained calls
    // could replace a "%2" that came in with the user's query.
    QString text = QStringLiteral("No names match %1. These files mention \"%2\" inside (newest first):\n")
                       .arg(wanted, joined)
        + lines.join(u'\n');
    if (kept.size() > static_cast<std::size_t>(kContentLines))
        text += QStringLiteral("\n(%1 more not shown — add a more specific word)")
                    .arg(kept.size() - static_cast<std::size_t>(kContentLines));
    return text;
}

// The closest matches: paths that all but one word found (by name or
// contents), most words first, then newest first; empty when there are none.
QString closestMatchesText(const QHash<QString, int> &counts, qsizetype termCount, const FileFilter &filter,
                           const QDateTime &now)
{
    struct Candidate {
        QString path;
        int count;
        qint64 date;
    };
    // With 3 terms a path needs 2 of them, with 2 terms just 1. The count is tested first, which
    // saves the attribute reads for paths that can't qualify.
    std::vector<Candidate> kept;
    for (auto it = counts.constBegin(); it != counts.constEnd(); ++it)
        if (it.value() >= termCount - 1 && isUserVisible(it.key()) && filter.matches(it.key(), now))
            kept.push_back(Candidate{it.key(), it.value(), sortDate(it.key())});
    if (kept.empty())
        return {};
    // The paths come out of a hash in no fixed order, so the path itself is the last tie-break and
    // gives the same answer for the same hits.
    std::sort(kept.begin(), kept.end(), [](const Candidate &a, const Candidate &b) {
        if (a.count != b.count)
            return a.count > b.count;
        if (a.date != b.date)
            return a.date > b.date;
        return a.path < b.path;
    });
    QStringList lines;
    for (std::size_t i = 0; i < kept.size() && i < static_cast<std::size_t>(kContentLines); ++i)
        lines.append(describe(kept[i].path, false));
    return QStringLiteral("\nClosest matches (%1 of %2 words, name or contents) — check these are what the user "
                          "meant before acting on them:\n")
               .arg(termCount - 1)
               .arg(termCount)
        + lines.join(u'\n');
}

// An answer, and whether every search behind it covered the whole folder.
struct Answer {
    QString text;
    bool complete = true;
};

// The content search: files that mention every term, or else the closest
// matches, those that hold all but one of the first five terms (by name or
// contents). Both come from one pass over the folder.
QCoro::Task<Answer> findByContent(QStringList terms, FileFilter filter, QString root, QString wanted, QDateTime now)
{
    // Used both as the quoted words in the answers and, through the captures, on the worker
    // thread; the search itself gets the terms as a list.
    const QString joined = terms.join(u' ');
    platform::WordsRequest request;
    request.folder = root;
    request.words = terms;
    request.timeout = std::chrono::milliseconds(kSpotlightTimeoutMs);
    const platform::WordsAnswer found = co_await platform::Spotlight::shared().searchWords(request);

    const qsizetype termCount = terms.size();
    // Sets one bit for each term that counts: 3 terms give (1 << 3) - 1 = 7, and 8 terms are
    // capped at 5 and give 31. The cap also bounds the shift however long the query is.
    const std::uint64_t queried = (std::uint64_t(1) << std::min<qsizetype>(termCount, kWordQueries)) - 1;
    QStringList everyWord;
    QHash<QString, int> counts; // path to the number of the first five terms it holds
    for (const platform::WordHit &hit : found.hits) {
        const QString path = QFile::decodeName(hit.path);
        // A file goes into the first list when it holds every term, counted over all of them and
        // not just the first five.
        if (hit.count == termCount)
            everyWord.append(path);
        // The mask has a bit per term, so masking and counting bits gives the number of leading
        // terms held: 0b101 & 0b111 has 2. Paths without any of them are left out of the hash.
        if (const int count = std::popcount(hit.mask & queried); count > 0)
            counts.insert(path, count);
    }

    // Filtering and sorting read attributes for each path, so they run on the thread pool and
    // leave the calling thread free. The lambda captures copies, so the worker doesn't depend on
    // this coroutine's variables.
    QFuture<QString> hitsWork = QtConcurrent::run(
        [everyWord, filter, now, wanted, joined] { return contentHitsText(everyWord, filter, now, wanted, joined); });
    const QString hits = co_await hitsWork;
    if (!hits.isEmpty())
        co_return Answer{hits, found.complete};

    const QString message = QStringLiteral("No files with %1 in their name, and none mention \"%2\" inside, under %3.")
                                .arg(wanted, joined, root);
    // With a single term "all but one" would mean zero words, so there is no closest match to
    // offer.
    if (termCount < 2)
        co_return Answer{message, found.complete};
    QFuture<QString> sectionWork = QtConcurrent::run(
        [counts, termCount, filter, now] { return closestMatchesText(counts, termCount, filter, now); });
    const QString section = co_await sectionWork;
    // The section starts with its own line feed and is empty when nothing qualifies, so it can be
    // added without a check.
    co_return Answer{message + section, found.complete};
}

// The answer as it goes to the agent: with a last line of its own when a
// search stopped at its time-out.
QString finished(const Answer &answer)
{
    // The line has to stay the very end of the text, because searchStoppedEarly() looks for it
    // there; anything added to an answer must go in before this call.
    return answer.complete ? answer.text : answer.text + u'\n' + searchStoppedLine();
}

} // namespace

// ---------------------------------------------------------------------------
// The filter

FileFilter FileFilter::from(const JSONValue &args)
{
    // The keys are read independently, so a value of the wrong type loses that one limit and
    // leaves the others in force.
    FileFilter filter;
    if (const JSONValue *kind = args.find(QStringLiteral("kind")); kind && kind->string())
        filter.kind = *kind->string();
    if (const JSONValue *days = args.find(QStringLiteral("modified_within_days")); days && days->number())
        filter.modifiedWithinDays = *days->number();
    if (const JSONValue *size = args.find(QStringLiteral("min_size_mb")); size && size->number())
        filter.minSizeMB = *size->number();
    return filter;
}

const QHash<QString, QStringList> &FileFilter::kinds()
{
    // The keys must be lower case, since kindRow() lowers the kind before the lookup. A broad
    // identifier such as "public.image" covers the concrete image types through the type tree,
    // while "document" names its formats one by one and includes PDF.
    static const QHash<QString, QStringList> table{
        {QStringLiteral("pdf"), {QStringLiteral("com.adobe.pdf")}},
        {QStringLiteral("image"), {QStringLiteral("public.image")}},
        {QStringLiteral("video"), {QStringLiteral("public.movie")}},
        {QStringLiteral("audio"), {QStringLiteral("public.audio")}},
        {QStringLiteral("document"),
         {QStringLiteral("com.adobe.pdf"), QStringLiteral("org.openxmlformats.wordprocessingml.document"),
          QStringLiteral("com.microsoft.word.doc"), QStringLiteral("com.apple.iwork.pages.sffpages"),
          QStringLiteral("com.apple.iwork.pages.pages"), QStringLiteral("public.rtf"),
          QStringLiteral("public.plain-text"), QStringLiteral("net.daringfireball.markdown")}},
        {QStringLiteral("spreadsheet"),
         {QStringLiteral("org.openxmlformats.spreadsheetml.sheet"), QStringLiteral("com.microsoft.excel.xls"),
          QStringLiteral("com.apple.iwork.numbers.sffnumbers"), QStringLiteral("com.apple.iwork.numbers.numbers"),
          QStringLiteral("public.comma-separated-values-text")}},
        {QStringLiteral("presentation"),
         {QStringLiteral("org.openxmlformats.presentationml.presentation"),
          QStringLiteral("com.microsoft.powerpoint.ppt"), QStringLiteral("com.apple.iwork.keynote.sffkey"),
          QStringLiteral("com.apple.iwork.keynote.key")}},
        {QStringLiteral("archive"), {QStringLiteral("public.archive"), QStringLiteral("public.disk-image")}},
        {QStringLiteral("folder"), {QStringLiteral("public.folder")}},
        {QStringLiteral("app"), {QStringLiteral("com.apple.application-bundle")}},
    };
    return table;
}

bool FileFilter::isActive() const
{
    // The kind counts only when the table knows it, so a filter with just the kind "spreadsheets"
    // is inactive, and together with an empty query it leads to the "empty query" error.
    return !kindRow(kind).isEmpty() || modifiedWithinDays > 0 || minSizeMB > 0;
}

QStringList FileFilter::predicates() const
{
    // For kind "archive", 1.5 days and 2 MB this gives three clauses: the two archive types joined
    // by ||, a change date from $time.today(-2), and a size of at least 2000000.
    QStringList clauses;
    const QStringList row = kindRow(kind);
    if (!row.isEmpty()) {
        QStringList types;
        for (const QString &identifier : row)
            types.append(QStringLiteral("kMDItemContentTypeTree == \"%1\"").arg(identifier));
        // The parentheses are needed because nameQuery() joins the clauses with &&, which binds
        // tighter than ||.
        clauses.append(u'(' + types.join(QStringLiteral(" || ")) + u')');
    }
    if (modifiedWithinDays > 0)
        clauses.append(QStringLiteral("kMDItemFSContentChangeDate >= $time.today(-%1)").arg(wholeDays(modifiedWithinDays)));
    if (minSizeMB > 0)
        clauses.append(QStringLiteral("kMDItemFSSize >= %1").arg(minimumBytes(minSizeMB)));
    return clauses;
}

bool FileFilter::matches(const QString &path, const QDateTime &now) const
{
    // Without limits the path passes before the disk is touched, so even an item that no longer
    // exists is accepted; with a limit set, an item without readable attributes fails.
    if (!isActive())
        return true;
    const auto attributes = FileTree::attributes(path);
    if (!attributes)
        return false;
    const QStringList row = kindRow(kind);
    if (!row.isEmpty()) {
        // The type is judged from the last component and the kind of entry; the file isn't opened
        // for it. One fitting identifier of the row is enough.
        const QByteArray name = QFile::encodeName(lastComponent(path));
        const bool conforms = std::any_of(row.begin(), row.end(), [&](const QString &identifier) {
            return platform::ContentTypes::conforms(name, attributes->kind, identifier);
        });
        if (!conforms)
            return false;
    }
    if (modifiedWithinDays > 0) {
        // Counts back in milliseconds from the exact moment, so 7 days are 604800000 ms. Working
        // in doubles lets a huge number of days through without integer overflow, and an item
        // without a date fails.
        const double earliest = static_cast<double>(now.toMSecsSinceEpoch()) - modifiedWithinDays * 86400000.0;
        if (!attributes->modified || !(static_cast<double>(attributes->modified->toMSecsSinceEpoch()) > earliest))
            return false;
    }
    // An unknown size counts as 0 and so fails any minimum.
    if (minSizeMB > 0 && static_cast<double>(attributes->size.value_or(0)) < minSizeMB * 1000000.0)
        return false;
    return true;
}

bool FileFilter::matches(const QString &path) const
{
    return matches(path, platform::Clock::shared().now());
}

// ---------------------------------------------------------------------------
// Terms, names and paths

QStringList searchTerms(const QString &query)
{
    // "My tax return from 2023" becomes my, tax, return, from, 2023, and then tax, return, 2023
    // once the fillers are gone.
    QStringList words;
    for (const QString &piece : TextFolding::splitAtNonAlphanumerics(query.toLower()))
        if (!piece.isEmpty())
            words.append(piece);
    QStringList kept;
    for (const QString &word : words) {
        if (fillerWords().contains(word))
            continue;
        // A character outside the basic plane takes two UTF-16 units, so both are joined before
        // asking whether it is a number.
        const char32_t first = word.at(0).isHighSurrogate() && word.size() > 1
            ? QChar::surrogateToUcs4(word.at(0), word.at(1))
            : word.at(0).unicode();
        // A single character is kept when it is a number, so "5" stays and "x" goes. The length is
        // counted in characters, not in UTF-16 units.
        if (TextFolding::characterCount(word) > 1 || QChar::isNumber(first))
            kept.append(word);
    }
    // A query made up of fillers, such as "the document", is searched with all its words rather
    // than with none. A query of punctuation alone still gives an empty list.
    return kept.isEmpty() ? words : kept;
}

QStringList spellings(const QString &term)
{
    // "invoices" loses its "s" and gives invoice and inv; "cvs" has 3 characters, stays whole and
    // finds no group. Cutting the "s" of a word like "class" does no harm, since "*clas*" still
    // finds it.
    QString base = term;
    if (TextFolding::characterCount(term) >= 4 && TextFolding::lastCharacter(term) == QLatin1String("s"))
        base.chop(1);
    for (const QStringList &group : synonymGroups()) {
        if (!group.contains(base))
            continue;
        // The base spelling goes first and the rest of its group follows in table order, with the
        // base itself left out so that it isn't asked for twice.
        QStringList result{base};
        for (const QString &member : group)
            if (member != base)
                result.append(member);
        return result;
    }
    return {base};
}

QString nameQuery(const QStringList &terms, const FileFilter &filter)
{
    // The term "cv" gives (… == "cv*"cdw || … == "*resume*"cd || … == "*résumé*"cd). Each term
    // becomes one group in parentheses, and the groups and the filter's clauses must all hold.
    // Spellings go in unescaped, so terms must hold no quotes or asterisks; searchTerms() yields
    // alphanumeric pieces.
    QStringList groups;
    for (const QString &term : terms) {
        QStringList clauses;
        for (const QString &spelling : spellings(term)) {
            // Spellings under 4 characters must begin a word, because "inv" or "cv" anywhere
            // inside a name would hit far too much. Longer ones match anywhere in the name. The
            // flags c and d ignore letter case and accents.
            if (TextFolding::characterCount(spelling) < 4)
                clauses.append(QStringLiteral("kMDItemFSName == \"%1*\"cdw").arg(spelling));
            else
                clauses.append(QStringLiteral("kMDItemFSName == \"*%1*\"cd").arg(spelling));
        }
        groups.append(u'(' + clauses.join(QStringLiteral(" || ")) + u')');
    }
    groups.append(filter.predicates());
    return groups.join(QStringLiteral(" && "));
}

bool nameMatches(const QString &name, const QStringList &terms)
{
    // Compiles the query anew on each call, which suits single names; for many names keep one
    // NameMatcher, as walk() does.
    return NameMatcher(terms).matches(QFile::encodeName(name));
}

bool isUserVisible(const QString &path)
{
    const QString home = QDir::homePath();
    // The user's Library is left out except for the two places where cloud folders are kept. Paths
    // in those still have to pass the tests below.
    if (path.startsWith(home + QStringLiteral("/Library/"))
        && !path.startsWith(home + QStringLiteral("/Library/Mobile Documents/com~apple~CloudDocs/"))
        && !path.startsWith(home + QStringLiteral("/Library/CloudStorage/")))
        return false;
    // "/." finds a dot name at any level of the path. ".app/" needs the slash, so an application
    // itself passes while the contents of its bundle don't.
    if (path.contains(QStringLiteral("/.")) || path.contains(QStringLiteral(".app/")))
        return false;
    const QStringList components = path.split(u'/', Qt::SkipEmptyParts);
    return std::none_of(components.begin(), components.end(),
                        [](const QString &component) { return noiseFolders().contains(component); });
}

std::optional<QDateTime> modified(const QString &path)
{
    const auto attributes = FileTree::attributes(path);
    return attributes ? attributes->modified : std::nullopt;
}

QString describeSearch(const QString &query, const FileFilter &filter)
{
    QStringList parts;
    // An unknown kind is left out of the text, since the search doesn't apply it either.
    if (!kindRow(filter.kind).isEmpty()) {
        const QString kind = filter.kind.toLower();
        parts.append(kind == QLatin1String("pdf") ? QStringLiteral("PDF") : kind);
    }
    if (filter.modifiedWithinDays > 0)
        parts.append(QStringLiteral("last %1 days").arg(wholeDays(filter.modifiedWithinDays)));
    if (filter.minSizeMB > 0)
        parts.append(QStringLiteral("over %1 MB").arg(saturate(std::round(filter.minSizeMB))));
    // Without a query the limits stand alone, as in "PDF, last 7 days", with no empty quotation
    // marks in front.
    if (query.isEmpty())
        return parts.join(QStringLiteral(", "));
    QString text = QStringLiteral("\u201C%1\u201D").arg(query);
    if (!parts.isEmpty())
        text += QStringLiteral(" (") + parts.join(QStringLiteral(", ")) + u')';
    return text;
}

// ---------------------------------------------------------------------------
// The tool

QCoro::Task<QString> findFiles(JSONValue args)
{
    // A missing or non-string value leaves its variable empty: an empty folder becomes the home
    // folder through expand(), and an empty query is accepted as long as the filter limits
    // something.
    QString query;
    QString folder;
    if (const JSONValue *value = args.find(QStringLiteral("query")); value && value->string())
        query = *value->string();
    if (const JSONValue *value = args.find(QStringLiteral("folder")); value && value->string())
        folder = *value->string();
    const FileFilter filter = FileFilter::from(args);
    const QString answer = co_await findFiles(query, folder, filter);
    co_return answer;
}

QCoro::Task<QString> findFiles(QString query, QString folder, FileFilter filter)
{
    // The search runs in stages: names through the index, then the walk if the index may have
    // missed something, then file contents. The first stage that leaves visible paths gives the
    // answer.
    const QString root = expand(folder);
    const QString trimmed = query.trimmed();
    const QStringList terms = searchTerms(trimmed);
    // Without words or limits the query would be empty and ask for every file, so it is refused
    // before any search starts.
    if (terms.isEmpty() && !filter.isActive())
        co_return QStringLiteral("Error: empty query.");

    // Taken once, so that the walk and the content search measure ages from the same moment,
    // however long the earlier stages took.
    const QDateTime now = platform::Clock::shared().now();
    const QString indexQuery = nameQuery(terms, filter);
    const Found named = co_await spotlight(root, indexQuery);
    QStringList paths = named.paths;
    // The walk finds by the index query's own name patterns, and the filter's
    // checks hold only where its predicates do, in a part of the same folder:
    // after an index that read the whole folder itself and found nothing, it
    // would find nothing either, and it is not run: on one thread, a second
    // walk of the whole folder came before the content search. It runs
    // after an index that may lack items or that stopped at its time-out.
    if (paths.isEmpty() && !(named.complete && named.readTheFolder)) {
        // The walk blocks on the disk, so it runs on the thread pool with its own copies of the
        // input while this coroutine waits.
        QFuture<QStringList> walking =
            QtConcurrent::run([root, terms, filter, now] { return walk(root, terms, filter, kWalkLimit, now); });
        paths = co_await walking;
    }

    // Hits from hidden, cache or dependency folders are dropped here, after the choice about the
    // walk. When nothing else was found, the search goes on to the contents without walking.
    QStringList kept;
    for (const QString &path : paths)
        if (isUserVisible(path))
            kept.append(path);

    const QString label = describeSearch(trimmed, filter);
    if (kept.isEmpty()) {
        // A search by filter alone has no words to look for inside files, so it ends here.
        if (terms.isEmpty())
            co_return finished(Answer{QStringLiteral("No files %1 under %2.").arg(label, root), named.complete});
        Answer answer = co_await findByContent(terms, filter, root, label, now);
        // Either search stopping early makes the answer incomplete, even if the other one
        // finished.
        answer.complete = answer.complete && named.complete;
        co_return finished(answer);
    }
    // Sorting and describing read the attributes of the kept paths, so this too is done off the
    // calling thread.
    QFuture<QString> describing = QtConcurrent::run([kept] { return nameHitsText(kept); });
    const QString text = co_await describing;
    co_return finished(Answer{text, named.complete});
}

QString searchStoppedLine()
{
    // The 8 seconds repeat kSpotlightTimeoutMs in words, as does searchStoppedStepNote(); change
    // all three together.
    return QStringLiteral("Search stopped after 8 seconds: not every folder was searched. Results may be incomplete.");
}

bool searchStoppedEarly(const QString &answer)
{
    // Compares with the very text that finished() adds, so rewording the line needs no change
    // here, but an answer saved with the earlier wording would no longer be recognised.
    return answer.endsWith(searchStoppedLine());
}

QString searchStoppedStepNote()
{
    return QStringLiteral(" (stopped after 8 s: not every folder was searched)");
}

} // namespace tarnbolt::AgentTools
