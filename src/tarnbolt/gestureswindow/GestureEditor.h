#pragma once

#include "gesturekit/GestureStore.h"

#include <QObject>
#include <QString>
#include <QVariantList>

#include <functional>
#include <optional>

namespace tarnbolt {

class GestureController;

// The editor of one letter gesture, new or existing: the letter, what
// drawing it does (one application, several under a group name, or a
// request) and up to three of the user's own drawings of the letter. It
// works on its own state and stores nothing until `save`; recording a
// drawing goes through the controller's recorder.
class GestureEditor : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isNew READ isNew CONSTANT)
    Q_PROPERTY(QString letter READ letter NOTIFY changed)
    Q_PROPERTY(QString kind READ kind WRITE setKind NOTIFY changed)
    // Maps of bundleID, name, installed.
    Q_PROPERTY(QVariantList apps READ appList NOTIFY changed)
    Q_PROPERTY(QString groupName READ groupName WRITE setGroupName NOTIFY changed)
    Q_PROPERTY(QString command READ command WRITE setCommand NOTIFY changed)
    // Each drawing as a list of points.
    Q_PROPERTY(QVariantList drawings READ drawingList NOTIFY changed)
    Q_PROPERTY(QString saveError READ saveError NOTIFY changed)
    Q_PROPERTY(QString drawingWarning READ drawingWarning NOTIFY changed)
    // The conflict line under the letters; empty without a conflict.
    Q_PROPERTY(QString conflictText READ conflictText NOTIFY changed)
    Q_PROPERTY(bool canSave READ canSave NOTIFY changed)
    // One map per letter A to Z: letter, taken, tooltip.
    Q_PROPERTY(QVariantList letterKeys READ letterKeys NOTIFY changed)
    // The running applications offered under "Open now": maps of bundleID, name.
    Q_PROPERTY(QVariantList offeredApps READ offeredApps NOTIFY appsChanged)
    // The installed applications "Other app…" picks among: maps of bundleID, name.
    // Both lists ask the desktop afresh on `appsChanged` only (when the
    // chosen applications change, or a menu is about to open).
    Q_PROPERTY(QVariantList otherApps READ otherApps NOTIFY appsChanged)
    Q_PROPERTY(QVariantList builtinPoints READ builtinPoints NOTIFY changed)
    Q_PROPERTY(bool isRecording READ isRecording NOTIFY changed)
    Q_PROPERTY(bool isTrusted READ isTrusted NOTIFY changed)
    Q_PROPERTY(QString recordingLine READ recordingLine NOTIFY changed)
    Q_PROPERTY(bool canRecord READ canRecord NOTIFY changed)
public:
    enum class Kind { app, command };
    struct ChosenApp {
        QString bundleID;
        QString name;
        bool operator==(const ChosenApp &) const = default;
    };

    // For `target` (an existing gesture), or a new one when none; its state
    // is loaded at once. `controller` outlives it.
    GestureEditor(GestureController &controller, std::optional<gestures::LetterGesture> target,
                  QObject *parent = nullptr);
    ~GestureEditor() override;

    // Called after a successful save and on Cancel.
    std::function<void()> onClose;

    bool isNew() const { return !m_target.has_value(); }
    const std::optional<gestures::LetterGesture> &target() const { return m_target; }
    QString letter() const { return m_letter; }
    QString kind() const { return m_kind == Kind::app ? QStringLiteral("app") : QStringLiteral("command"); }
    void setKind(const QString &kind);
    const QList<ChosenApp> &apps() const { return m_apps; }
    QVariantList appList() const;
    QString groupName() const { return m_groupName; }
    void setGroupName(const QString &name);
    QString command() const { return m_command; }
    void setCommand(const QString &command);
    const QList<gestures::Stroke> &drawings() const { return m_drawings; }
    QVariantList drawingList() const;
    QString saveError() const { return m_saveError; }
    QString drawingWarning() const { return m_drawingWarning; }

    // The other gesture that already uses the chosen letter.
    std::optional<gestures::LetterGesture> conflict() const;
    QString conflictText() const;
    // What the choices make, if they make anything yet.
    std::optional<gestures::GestureAction> action() const;
    bool canSave() const;
    QVariantList letterKeys() const;
    QVariantList offeredApps() const;
    QVariantList otherApps() const;
    QVariantList builtinPoints() const;
    bool isRecording() const;
    bool isTrusted() const;
    QString recordingLine() const;
    bool canRecord() const;

    // The running applications with a desktop entry, this program left out,
    // by name (case-insensitive; equal names keep the desktop's order).
    static QList<ChosenApp> runningApps();

    // Selecting a letter: another letter empties the drawings and stops recording.
    Q_INVOKABLE void chooseLetter(const QString &letter);
    // Adds an application unless chosen already; the first one chosen while
    // no letter is picked proposes its initial when that letter is free.
    Q_INVOKABLE void chooseApp(const QString &bundleID, const QString &name);
    Q_INVOKABLE void removeApp(const QString &bundleID, const QString &name);
    // A menu of applications is about to open: its lists are read again.
    Q_INVOKABLE void refreshApps() { Q_EMIT appsChanged(); }
    // Saves the gesture and the letter's drawings and closes; answers
    // whether it saved (otherwise `saveError` says why).
    Q_INVOKABLE bool save();
    Q_INVOKABLE void cancel();
    Q_INVOKABLE void startRecording();
    Q_INVOKABLE void stopRecording();
    Q_INVOKABLE void removeDrawing(int index);

    // A stroke drawn while recording: kept unless it looks like another
    // letter in use; the third kept one ends the recording.
    void receiveStroke(const gestures::Stroke &points);
    // The other letter in use that `points` would confidently be read as.
    std::optional<QString> lookalike(const gestures::Stroke &points, const QString &letter) const;

Q_SIGNALS:
    void changed();
    void appsChanged();

private:
    gestures::GestureStore &store() const;

    GestureController &m_controller;
    std::optional<gestures::LetterGesture> m_target;
    QString m_letter;
    Kind m_kind = Kind::app;
    QList<ChosenApp> m_apps;
    QString m_groupName;
    QString m_command;
    QList<gestures::Stroke> m_drawings;
    QString m_saveError;
    QString m_drawingWarning;
};

} // namespace tarnbolt
