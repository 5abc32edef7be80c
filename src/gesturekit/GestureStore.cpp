/*
 * Keeps two lists in memory, the letter gestures and the user's drawings, and mirrors each in its
 * own JSON file. The constructor fills both lists. Later changes edit the list first, then emit
 * the changed signal, then rewrite that list's whole file, so listeners already see the new state
 * when a write fails. Lookups upper-case the letter they are asked for and scan the list.
 * activeTemplates joins the two lists by letter to give recognition its shapes.
 */
#include "gesturekit/GestureStore.h"

#include "gesturekit/BuiltinLetters.h"
#include "util/datafiles/DataFile.h"
#include "util/log/Log.h"

#include <QDir>

#include <algorithm>

namespace tarnbolt::gestures {

namespace DataFile = platform::DataFile;

QString title(const GestureAction &action)
{
    if (const auto *app = std::get_if<OpenApp>(&action))
        return app->name;
    if (const auto *apps = std::get_if<OpenApps>(&action))
        return apps->name;
    // Only RunCommand is left here; std::get would throw for another alternative, so a new kind of
    // action needs its own test above.
    return std::get<RunCommand>(action).text;
}

LetterGesture LetterGesture::make(QUuid id, const QString &letter, GestureAction action, bool isEnabled)
{
    return {id, letter.toUpper(), std::move(action), isEnabled};
}

QString GestureStoreError::description() const
{
    switch (kind) {
    case Kind::letterTaken:
        // Both values go into one arg call, so a “%1” inside a gesture's own title is not taken
        // for a placeholder.
        return QStringLiteral("%1 is already used for “%2”. Pick another letter, or edit that gesture.").arg(letter, usedFor);
    case Kind::noLetter:
        return QStringLiteral("Pick a letter for this gesture.");
    case Kind::writeFailed:
        return QStringLiteral("The gesture couldn’t be saved to disk.");
    }
    return {};
}

namespace {

// Keys are written in alphabetical order.
Json actionToJson(const GestureAction &action)
{
    // The result has one outer key naming the kind of action, with the fields inside it, for
    // example {"runCommand": {"text": "..."}}. actionFromJson relies on that key to choose the
    // alternative.
    Json fields = Json::object();
    Json object = Json::object();
    if (const auto *app = std::get_if<OpenApp>(&action)) {
        fields["bundleID"] = app->bundleID.toStdString();
        fields["name"] = app->name.toStdString();
        object["openApp"] = std::move(fields);
    } else if (const auto *apps = std::get_if<OpenApps>(&action)) {
        Json ids = Json::array();
        for (const QString &id : apps->bundleIDs)
            ids.push_back(id.toStdString());
        fields["bundleIDs"] = std::move(ids);
        fields["name"] = apps->name.toStdString();
        object["openApps"] = std::move(fields);
    } else {
        fields["text"] = std::get<RunCommand>(action).text.toStdString();
        object["runCommand"] = std::move(fields);
    }
    return object;
}

// Exactly one of the three case keys; other keys are ignored.
std::optional<GestureAction> actionFromJson(const Json &value)
{
    if (!value.is_object())
        return std::nullopt;
    // Counts the case keys present: an object with both openApp and runCommand gives 2 and is
    // refused, as is one with none, rather than letting the order of the tests below decide.
    const int cases = int(value.contains("openApp")) + int(value.contains("openApps")) + int(value.contains("runCommand"));
    if (cases != 1)
        return std::nullopt;
    if (value.contains("openApp")) {
        const Json &fields = value["openApp"];
        const auto id = json::string(fields, "bundleID");
        const auto name = json::string(fields, "name");
        if (!id || !name)
            return std::nullopt;
        return OpenApp{*id, *name};
    }
    if (value.contains("openApps")) {
        const Json &fields = value["openApps"];
        const auto name = json::string(fields, "name");
        // The order matters: fields must be known to be an object holding the key before it is
        // indexed.
        if (!name || !fields.is_object() || !fields.contains("bundleIDs") || !fields["bundleIDs"].is_array())
            return std::nullopt;
        QStringList ids;
        for (const Json &id : fields["bundleIDs"]) {
            const auto text = json::string(id);
            // One entry that is not text refuses the whole group, so a group is never loaded with
            // part of its applications. An empty array is accepted.
            if (!text)
                return std::nullopt;
            ids.append(*text);
        }
        return OpenApps{ids, *name};
    }
    // The count above was 1 and the other two keys are ruled out, so runCommand is present.
    const auto text = json::string(value["runCommand"], "text");
    if (!text)
        return std::nullopt;
    return RunCommand{*text};
}

} // namespace

Json toJson(const LetterGesture &gesture)
{
    Json object = Json::object();
    object["action"] = actionToJson(gesture.action);
    object["id"] = uuidText(gesture.id).toStdString();
    object["isEnabled"] = gesture.isEnabled;
    object["letter"] = gesture.letter.toStdString();
    return object;
}

std::optional<LetterGesture> gestureFromJson(const Json &value)
{
    if (!value.is_object() || !value.contains("action") || !value.contains("isEnabled") || !value["isEnabled"].is_boolean())
        return std::nullopt;
    const auto idText = json::string(value, "id");
    const auto letter = json::string(value, "letter");
    if (!idText || !letter)
        return std::nullopt;
    const auto id = uuidFromText(*idText);
    const auto action = actionFromJson(value["action"]);
    if (!id || !action)
        return std::nullopt;
    // Built directly rather than with make, so the letter keeps the case it has in the file.
    return LetterGesture{*id, *letter, *action, value["isEnabled"].get<bool>()};
}

const QList<LetterGesture> &GestureStore::starterGestures()
{
    // Built once per run, so repeated calls give the same ids. Another run creates different ones,
    // which is why the constructor writes the starters to disk.
    static const QList<LetterGesture> starters{
        LetterGesture::make(QUuid::createUuid(), "S", OpenApp{"com.tinyspeck.slackmacgap", "Slack"}, true),
        LetterGesture::make(QUuid::createUuid(), "W", OpenApp{"net.whatsapp.WhatsApp", "WhatsApp"}, true),
    };
    return starters;
}

GestureStore::GestureStore(const QString &directory, QObject *parent)
    : QObject(parent)
    , m_gesturesPath(QDir(directory).filePath(QStringLiteral("gestures.json")))
    , m_samplesPath(QDir(directory).filePath(QStringLiteral("gesture-samples.json")))
{
    // Comes before any reading or writing, since a first start writes the starter gestures into
    // this folder straight away.
    QDir().mkpath(directory);

    const DataFile::ReadResult gestures = DataFile::readJson(m_gesturesPath);
    bool readable = gestures.status == DataFile::ReadStatus::Ok && gestures.document.is_array();
    if (readable) {
        for (const Json &entry : gestures.document) {
            const std::optional<LetterGesture> gesture = gestureFromJson(entry);
            if (!gesture) {
                // One bad entry rejects the whole file. The entries already appended do not
                // linger, because the starter list is assigned over m_gestures below.
                readable = false;
                break;
            }
            m_gestures.append(*gesture);
        }
    }
    if (readable) {
        // Puts a file listing W before S into letter order in memory; the file itself is not
        // rewritten until the next change.
        sortGestures();
    } else {
        // A missing file has nothing to preserve, so it goes straight to the starters. A file that
        // was read but is not an array, or has a bad entry, is set aside too.
        if (gestures.status != DataFile::ReadStatus::Missing) {
            const QString kept = DataFile::setAsideUnreadable(m_gesturesPath);
            platform::logLine(QStringLiteral("The gestures file could not be read; it is kept as %1 and the starter gestures take its place.")
                        .arg(kept.isEmpty() ? QStringLiteral("(nowhere: it stays in place)") : kept));
            if (kept.isEmpty()) {
                // Without a copy, the file is left alone rather than destroyed.
                m_gestures = starterGestures();
                return;
            }
        }
        m_gestures = starterGestures();
        writeGestures();
    }

    const DataFile::ReadResult samples = DataFile::readJson(m_samplesPath);
    if (samples.status == DataFile::ReadStatus::Ok && samples.document.is_array()) {
        QList<GestureTemplate> loaded;
        for (const Json &entry : samples.document) {
            const std::optional<GestureTemplate> sample = templateFromJson(entry);
            if (!sample) {
                // Drawings are taken all or none: a bad entry empties the list and the file stays
                // untouched.
                loaded.clear();
                break;
            }
            loaded.append(*sample);
        }
        m_samples = loaded;
    }
}

void GestureStore::sortGestures()
{
    // Stable, so gestures sharing a letter, which a file may contain, keep their order and
    // gesture() keeps answering the same one.
    std::stable_sort(m_gestures.begin(), m_gestures.end(),
                     [](const LetterGesture &a, const LetterGesture &b) { return a.letter < b.letter; });
}

std::optional<LetterGesture> GestureStore::gesture(const QString &letter) const
{
    const QString key = letter.toUpper();
    for (const LetterGesture &gesture : m_gestures) {
        if (gesture.letter == key)
            return gesture;
    }
    return std::nullopt;
}

std::optional<LetterGesture> GestureStore::conflict(const QString &letter, std::optional<QUuid> excluding) const
{
    const QString key = letter.toUpper();
    for (const LetterGesture &gesture : m_gestures) {
        // Without an id to exclude, any gesture of the letter conflicts. With one, a gesture being
        // edited does not clash with its own stored entry.
        if (gesture.letter == key && (!excluding || gesture.id != *excluding))
            return gesture;
    }
    return std::nullopt;
}

std::optional<GestureStoreError> GestureStore::save(const LetterGesture &gesture)
{
    // Both refusals come before the list is touched, so a refused gesture leaves neither a signal
    // nor a write behind.
    if (gesture.letter.isEmpty())
        return GestureStoreError{GestureStoreError::Kind::noLetter, {}, {}};
    if (const std::optional<LetterGesture> other = conflict(gesture.letter, gesture.id))
        return GestureStoreError{GestureStoreError::Kind::letterTaken, gesture.letter, title(other->action)};
    // Removing by id and then appending serves new and edited gestures alike; the sort then moves
    // an edited gesture to the place of its new letter.
    m_gestures.removeIf([&](const LetterGesture &g) { return g.id == gesture.id; });
    m_gestures.append(gesture);
    sortGestures();
    Q_EMIT gesturesChanged();
    if (!writeGestures())
        return GestureStoreError{GestureStoreError::Kind::writeFailed, gesture.letter, {}};
    return std::nullopt;
}

bool GestureStore::remove(const QUuid &id)
{
    // An id that is not in the list removes nothing, yet the signal and the write still follow.
    m_gestures.removeIf([&](const LetterGesture &g) { return g.id == id; });
    Q_EMIT gesturesChanged();
    return writeGestures();
}

bool GestureStore::setEnabled(bool enabled, const QUuid &id)
{
    for (LetterGesture &gesture : m_gestures) {
        if (gesture.id == id) {
            gesture.isEnabled = enabled;
            // The letter is unchanged, so no sort is needed. The method returns right after the
            // signal and the write, so the loop never continues over a list that a connected slot
            // may have altered.
            Q_EMIT gesturesChanged();
            return writeGestures();
        }
    }
    // An unknown id counts as success, without a signal or a write, because nothing failed to be
    // saved.
    return true;
}

QList<GestureTemplate> GestureStore::samples(const QString &letter) const
{
    const QString key = letter.toUpper();
    QList<GestureTemplate> found;
    for (const GestureTemplate &sample : m_samples) {
        if (sample.letter == key)
            found.append(sample);
    }
    return found;
}

bool GestureStore::setSamples(const QList<Stroke> &drawings, const QString &letter)
{
    const QString key = letter.toUpper();
    // The old drawings go first, so an empty list of drawings simply clears the letter.
    m_samples.removeIf([&](const GestureTemplate &t) { return t.letter == key; });
    // With five drawings, those at 0, 1 and 2 are kept. Each gets a fresh id, even if the same
    // stroke was stored before.
    for (qsizetype i = 0; i < std::min<qsizetype>(drawings.size(), maxSamplesPerLetter); ++i)
        m_samples.append({QUuid::createUuid(), key, drawings[i]});
    Q_EMIT samplesChanged();
    return writeSamples();
}

QList<GestureTemplate> GestureStore::activeTemplates() const
{
    QList<GestureTemplate> templates;
    for (const LetterGesture &gesture : m_gestures) {
        // Disabling a gesture only leaves its shapes out here; its drawings stay in m_samples and
        // count again once it is enabled.
        if (!gesture.isEnabled)
            continue;
        templates += BuiltinLetters::templates(gesture.letter);
        templates += samples(gesture.letter);
    }
    return templates;
}

bool GestureStore::writeGestures()
{
    Json list = Json::array();
    for (const LetterGesture &gesture : m_gestures)
        list.push_back(toJson(gesture));
    if (DataFile::writeBytes(m_gesturesPath, json::dumpIndented(list)))
        return true;
    // The list in memory is not rolled back, so the next successful write also carries this
    // change.
    Q_EMIT writeFailed(m_gesturesPath);
    return false;
}

bool GestureStore::writeSamples()
{
    Json list = Json::array();
    for (const GestureTemplate &sample : m_samples)
        list.push_back(toJson(sample));
    if (DataFile::writeBytes(m_samplesPath, json::dumpIndented(list)))
        return true;
    Q_EMIT writeFailed(m_samplesPath);
    return false;
}

} // namespace tarnbolt::gestures
