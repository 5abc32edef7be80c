/*
 * Keeps answered form questions in a list mirrored in a JSON file, and picks the ones that share
 * words with a new form for the prompt. The constructor loads the file; remember() filters new
 * pairs, replaces older answers to the same question, saves and signals. key() gives a question
 * its identity for replacing and forgetting, and is also the base of the word matching. The list
 * stays newest first, which both the cap and the ranking rely on.
 */
#include "tarnbolt/forms/FormMemory.h"
#include "tarnbolt/forms/SensitiveFields.h"

#include "util/datafiles/DataFile.h"
#include "util/log/Log.h"
#include "util/paths/AppPaths.h"
#include "util/time/Clock.h"

#include <QRegularExpression>
#include <QSet>

#include <algorithm>

namespace tarnbolt {

namespace {

// Compared with words that key() has already lower-cased, so entries must be lower case. Words
// under three characters need no entry, since words() drops them by length.
const QStringList &stopWords()
{
    static const QStringList words = {
        QStringLiteral("the"),  QStringLiteral("and"),  QStringLiteral("you"),    QStringLiteral("your"),
        QStringLiteral("are"),  QStringLiteral("for"),  QStringLiteral("with"),   QStringLiteral("what"),
        QStringLiteral("this"), QStringLiteral("that"), QStringLiteral("have"),   QStringLiteral("please"),
        QStringLiteral("our"),  QStringLiteral("from"), QStringLiteral("any"),    QStringLiteral("will"),
        QStringLiteral("can"),
    };
    return words;
}

// An entry needs all three texts and a numeric date. One that lacks any of them yields nothing,
// which makes load() reject the whole file.
std::optional<FormMemory::Answer> decode(const Json &object)
{
    if (!object.is_object())
        return std::nullopt;
    const auto text = [&](const char *name) { return json::string(object, name); };
    const std::optional<QString> key = text("key");
    const std::optional<QString> question = text("question");
    const std::optional<QString> value = text("value");
    const auto updated = object.find("updated");
    if (!key || !question || !value || updated == object.end() || !updated->is_number())
        return std::nullopt;
    return FormMemory::Answer{*key, *question, *value,
                              platform::DataFile::fromReferenceSeconds(updated->get<double>())};
}

} // namespace

FormMemory::FormMemory(QString file, QObject *parent)
    : QObject(parent)
    , m_file(file.isEmpty() ? platform::AppPaths::dataFile(kFileName) : std::move(file))
{
    load();
}

FormMemory &FormMemory::shared()
{
    static FormMemory memory;
    return memory;
}

void FormMemory::load()
{
    const platform::DataFile::ReadResult read = platform::DataFile::readJson(m_file);
    if (read.status == platform::DataFile::ReadStatus::Missing)
        return;
    QList<Answer> loaded;
    // One undecodable entry makes the whole file unreadable. Skipping just that entry would let
    // the next save write the list back without it.
    bool readable = read.status == platform::DataFile::ReadStatus::Ok && read.document.is_array();
    if (readable) {
        for (const Json &element : read.document) {
            std::optional<Answer> answer = decode(element);
            if (!answer) {
                readable = false;
                break;
            }
            loaded.append(*answer);
        }
    }
    if (!readable) {
        // The answers it held stay in a copy beside it; when no copy can be
        // made, the file is left alone and nothing is written over it.
        const QString kept = platform::DataFile::setAsideUnreadable(m_file);
        // Without a copy, save() refuses for the life of this object; answers can still be
        // remembered and used in memory.
        m_mayWrite = !kept.isEmpty();
        platform::logLine(QStringLiteral("The saved form answers could not be read%1")
                              .arg(kept.isEmpty() ? QStringLiteral("; the file is left as it is.")
                                                  : QStringLiteral("; kept as ") + kept));
        return;
    }
    // Restores the newest-first order whatever the file's order. The sort is stable because all
    // pairs stored by one remember() call share a date and should keep their places.
    std::stable_sort(loaded.begin(), loaded.end(),
                     [](const Answer &a, const Answer &b) { return a.updated > b.updated; });
    m_answers = loaded;
}

QString FormMemory::key(const QString &question)
{
    static const QRegularExpression marks(QStringLiteral("\\p{Mn}+"));
    static const QRegularExpression requiredNote(QStringLiteral("\\((required|optional)\\)"));
    static const QRegularExpression separators(QStringLiteral("[^\\p{L}\\p{N}]+"),
                                               QRegularExpression::UseUnicodePropertiesOption);
    // Decomposing splits "é" into "e" and a mark, so that the mark can be removed; composing again
    // joins what is left. "Prénom (Required) *" becomes "prenom (required) *" and in the end
    // "prenom".
    QString text = question.toLower().normalized(QString::NormalizationForm_D);
    text.remove(marks);
    text = text.normalized(QString::NormalizationForm_C);
    // Must run before the separators are replaced: once the brackets are gone, "required" would
    // stay in the key as an ordinary word.
    text.replace(requiredNote, QStringLiteral(" "));
    text.replace(separators, QStringLiteral(" "));
    return text.trimmed();
}

QStringList FormMemory::words(const QString &text)
{
    QStringList result;
    for (const QString &piece : key(text).split(u' ', Qt::SkipEmptyParts)) {
        // "What is your first name?" leaves "first" and "name": "is" is too short, "what" and
        // "your" are stop words.
        if (piece.size() >= 3 && !stopWords().contains(piece))
            result.append(piece);
    }
    return result;
}

bool FormMemory::isSensitive(const QString &question)
{
    static const QRegularExpression sensitive(
        QStringLiteral("pass ?word|passcode|\\bpin\\b|card|\\bcvv|\\bcvc|security code|expir|\\biban\\b|account "
                       "(number|no)|routing|sort code|\\bswift\\b|\\bbic\\b|\\bssn\\b|social security|national "
                       "(id|insurance)|\\bnin\\b|passport|driver.?s? licen|licen[cs]e number|tax (id|number)|\\btin\\b|"
                       "\\bein\\b|captcha|one.?time|\\botp\\b|verification code|signature"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    // Either detector is enough to refuse the question. The short terms in the pattern have word
    // boundaries, so "pin" is not found in "shipping".
    return sensitive.match(question).hasMatch() || SensitiveFields::namesSensitive(question);
}

int FormMemory::remember(const QList<FormAnswerPair> &pairs)
{
    const QDateTime now = platform::Clock::shared().now();
    int stored = 0;
    for (const FormAnswerPair &pair : pairs) {
        const QString question = FormFillReport::cleanLabel(pair.first);
        const QString value = pair.second.trimmed();
        const QString k = key(question);
        // Skips whatever would be useless or unwelcome on another form: keys under two characters,
        // numbered "Field #" labels, the states of tick boxes, and values with "[", which accept()
        // in the page fill treats as drafts. A value of exactly 300 characters still passes.
        if (k.size() < 2 || question.startsWith(QLatin1String("Field #")) || value.isEmpty()
            || value.size() > kMaxValueLength || value.contains(u'[')
            || value.toLower() == QLatin1String("true") || value.toLower() == QLatin1String("false")
            || isSensitive(question) || SensitiveFields::looksLikeSecret(value))
            continue;
        // Removing before prepending keeps one answer per key and puts the newest in front. When
        // one call holds the same question twice, the later pair wins.
        m_answers.removeIf([&](const Answer &answer) { return answer.key == k; });
        m_answers.prepend(Answer{k, question, value, now});
        ++stored;
    }
    // Cuts from the end, where the oldest answers are.
    if (m_answers.size() > kCapacity)
        m_answers.resize(kCapacity);
    // The signal reports the change in memory, so it goes out whether or not the write succeeded.
    if (stored > 0) {
        save();
        Q_EMIT answersChanged();
    }
    return stored;
}

std::optional<QString> FormMemory::promptContext(const QStringList &texts, int limit) const
{
    if (m_answers.isEmpty())
        return std::nullopt;
    QSet<QString> query;
    for (const QString &text : texts) {
        for (const QString &word : words(text))
            query.insert(word);
    }
    QList<QPair<int, const Answer *>> scored;
    for (const Answer &answer : m_answers) {
        const QStringList own = words(answer.key);
        // The score is the number of distinct words shared with the query. For a form asking
        // "First name" and "Email", a saved "First name" scores 2 and "Email address" 1.
        const QSet<QString> shared = QSet<QString>(own.cbegin(), own.cend()) & query;
        scored.append({int(shared.size()), &answer});
    }
    // Stable, so equal scores stay newest first. Answers that score 0 are not dropped; they come
    // last and fill the lines left under the limit. The pointers stay valid because the list does
    // not change in here.
    std::stable_sort(scored.begin(), scored.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
    QStringList lines;
    for (qsizetype i = 0; i < scored.size() && i < limit; ++i)
        lines.append(scored[i].second->question + QStringLiteral(": ") + scored[i].second->value);
    return lines.join(u'\n');
}

// Expects a result of key(), not the question as asked. It saves and signals even when nothing
// matched.
void FormMemory::forget(const QString &k)
{
    m_answers.removeIf([&](const Answer &answer) { return answer.key == k; });
    save();
    Q_EMIT answersChanged();
}

void FormMemory::forgetAll()
{
    m_answers.clear();
    save();
    Q_EMIT answersChanged();
}

bool FormMemory::save()
{
    if (!m_mayWrite) {
        platform::logLine(QStringLiteral("Tarnbolt: couldn't save form answers: the stored file could not be set aside"));
        return false;
    }
    Json list = Json::array();
    // Writes exactly the four members that decode() demands; a member renamed here alone would
    // make the next load reject the file.
    for (const Answer &answer : m_answers) {
        list.push_back(Json{{"key", json::from(answer.key)},
                            {"question", json::from(answer.question)},
                            {"value", json::from(answer.value)},
                            {"updated", platform::DataFile::toReferenceSeconds(answer.updated)}});
    }
    if (!platform::DataFile::writeJson(m_file, list, platform::DataFile::Access::Private)) {
        platform::logLine(QStringLiteral("Tarnbolt: couldn't save form answers: the file could not be written"));
        return false;
    }
    return true;
}

} // namespace tarnbolt
