#pragma once

#include "gesturekit/GestureTemplate.h"

#include <QObject>
#include <QStringList>

#include <optional>
#include <variant>

namespace tarnbolt::gestures {

// What a letter can be bound to.
struct OpenApp {
    QString bundleID; // the application's identifier: a bundle identifier of the catalogue's table or a desktop id
    QString name;     // its display name
    bool operator==(const OpenApp &) const = default;
};
struct OpenApps {
    QStringList bundleIDs; // opened in this order
    QString name;          // the name the user gave the group
    bool operator==(const OpenApps &) const = default;
};
struct RunCommand {
    QString text; // submitted as a request
    bool operator==(const RunCommand &) const = default;
};
using GestureAction = std::variant<OpenApp, OpenApps, RunCommand>;

// The application's name, the group's name or the request text.
QString title(const GestureAction &action);

// A letter bound to an action.
struct LetterGesture {
    QUuid id;
    QString letter; // upper case when made with `make`; read from a file exactly as written
    GestureAction action;
    bool isEnabled = true;

    static LetterGesture make(QUuid id, const QString &letter, GestureAction action, bool isEnabled);
    bool operator==(const LetterGesture &) const = default;
};

Json toJson(const LetterGesture &gesture);
std::optional<LetterGesture> gestureFromJson(const Json &value);

// Why a gesture was not saved.
struct GestureStoreError {
    enum class Kind { letterTaken, noLetter, writeFailed };
    Kind kind;
    QString letter;  // letterTaken: the letter of the gesture being saved
    QString usedFor; // letterTaken: the title of the gesture that has it

    QString description() const;
    bool operator==(const GestureStoreError &) const = default;
};

// The user's letter gestures and the user's own drawings of letters, in
// "gestures.json" and "gesture-samples.json" of one folder. Every change is
// written at once, atomically; a write that fails is reported.
class GestureStore : public QObject {
    Q_OBJECT
public:
    static constexpr int maxSamplesPerLetter = 3;

    // What a first start offers: S opens Slack and W WhatsApp.
    static const QList<LetterGesture> &starterGestures();

    // Loads both files. A missing gestures file gets the starter gestures;
    // one that cannot be read is set aside (kept beside under another name)
    // and the starter gestures take its place. Unreadable drawings are left
    // alone until the next change of drawings.
    explicit GestureStore(const QString &directory, QObject *parent = nullptr);

    const QList<LetterGesture> &gestures() const { return m_gestures; }
    const QList<GestureTemplate> &samples() const { return m_samples; }
    QString gesturesPath() const { return m_gesturesPath; }
    QString samplesPath() const { return m_samplesPath; }

    // The first gesture of the letter (upper-cased), enabled or not.
    std::optional<LetterGesture> gesture(const QString &letter) const;
    // The first gesture of the letter whose id is not `excluding`.
    std::optional<LetterGesture> conflict(const QString &letter, std::optional<QUuid> excluding) const;

    // Inserts or replaces by id and keeps the list in letter order. Nothing
    // changes when it answers noLetter or letterTaken; writeFailed means the
    // change is made but could not be written.
    std::optional<GestureStoreError> save(const LetterGesture &gesture);
    // The answers are false when the change could not be written.
    bool remove(const QUuid &id);
    bool setEnabled(bool enabled, const QUuid &id);

    QList<GestureTemplate> samples(const QString &letter) const;
    // Replaces the letter's drawings by the first three of `drawings`.
    bool setSamples(const QList<Stroke> &drawings, const QString &letter);

    // What recognition runs against: for each enabled gesture, the built-in
    // shapes of its letter, then the user's drawings of it.
    QList<GestureTemplate> activeTemplates() const;

Q_SIGNALS:
    void gesturesChanged();
    void samplesChanged();
    // A change could not be written to `path`.
    void writeFailed(const QString &path);

private:
    bool writeGestures();
    bool writeSamples();
    void sortGestures();

    QString m_gesturesPath;
    QString m_samplesPath;
    QList<LetterGesture> m_gestures;
    QList<GestureTemplate> m_samples;
};

} // namespace tarnbolt::gestures
