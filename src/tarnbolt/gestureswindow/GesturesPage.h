#pragma once

#include "gesturekit/GestureStore.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QUuid>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <memory>

namespace tarnbolt {

class GestureController;
class GestureEditor;

// What the Gestures window's page shows and does: the gestures as rows, the
// suggestions, the cards' and header's texts, the voice card's object, the
// editor while it is open and the gesture awaiting delete confirmation. The
// page re-checks the desktop's trust every second while it is shown.
class GesturesPage : public QObject {
    Q_OBJECT
    Q_PROPERTY(QObject *controller READ controllerObject CONSTANT)
    // The voice input (its `isEnabled` and `key`); null when the hub gave none.
    Q_PROPERTY(QObject *voice READ voice CONSTANT)
    // Maps of id and label.
    Q_PROPERTY(QVariantList voiceKeys READ voiceKeys CONSTANT)
    Q_PROPERTY(QVariantList triggerKeys READ triggerKeys CONSTANT)
    Q_PROPERTY(QVariantList rows READ rows NOTIFY rowsChanged)
    Q_PROPERTY(QVariantList suggestions READ suggestions NOTIFY rowsChanged)
    Q_PROPERTY(QString headerHint READ headerHint NOTIFY textsChanged)
    Q_PROPERTY(QString introText READ introText NOTIFY textsChanged)
    Q_PROPERTY(QString permissionText READ permissionText NOTIFY textsChanged)
    Q_PROPERTY(QVariantList introPoints READ introPoints CONSTANT)
    // The open editor, or null.
    Q_PROPERTY(QObject *editor READ editorObject NOTIFY editorChanged)
    // The gesture awaiting delete confirmation: its id, title and message; empty when none.
    Q_PROPERTY(QVariantMap deleting READ deleting NOTIFY deletingChanged)
public:
    static constexpr int trustCheckMs = 1000;
    static constexpr int noticeMs = 4000;
    static constexpr int shownSuggestions = 8;

    GesturesPage(GestureController &controller, QObject *voice, QVariantList voiceKeys, QObject *parent = nullptr);
    ~GesturesPage() override;

    QObject *controllerObject() const;
    QObject *voice() const { return m_voice; }
    QVariantList voiceKeys() const { return m_voiceKeys; }
    static QVariantList triggerKeys();
    QVariantList rows() const;
    QVariantList suggestions() const;
    QString headerHint() const;
    QString introText() const;
    QString permissionText() const;
    static QVariantList introPoints();
    GestureEditor *editor() const { return m_editor.get(); }
    QObject *editorObject() const;
    QVariantMap deleting() const;

    // The delete dialog's message: "Drawing L will no longer open X." or "… run this request."
    static QString deleteMessage(const gestures::LetterGesture &gesture);

    // Called when the editor opens and closes (the window shows its dialog).
    std::function<void()> onEditorChanged;

    Q_INVOKABLE void toggle(const QString &id, bool enabled);
    // Carries the gesture's action out; a failure shows in its row for 4 s.
    Q_INVOKABLE void test(const QString &id);
    Q_INVOKABLE void edit(const QString &id);
    Q_INVOKABLE void addGesture();
    Q_INVOKABLE void closeEditor();
    Q_INVOKABLE void askDelete(const QString &id);
    Q_INVOKABLE void confirmDelete();
    Q_INVOKABLE void cancelDelete();
    Q_INVOKABLE void addSuggestion(const QString &letter);
    Q_INVOKABLE void setPracticing(bool practicing);
    Q_INVOKABLE void turnOn();
    Q_INVOKABLE void requestAccess();
    // The window came on screen or went away: the trust check runs while it
    // is shown; leaving the screen ends practice.
    Q_INVOKABLE void setShown(bool shown);

    QString notice(const QUuid &id) const { return m_notices.value(id); }

Q_SIGNALS:
    void rowsChanged();
    void textsChanged();
    void editorChanged();
    void deletingChanged();

private:
    std::optional<gestures::LetterGesture> find(const QString &id) const;
    void openEditor(std::optional<gestures::LetterGesture> target);

    GestureController &m_controller;
    QPointer<QObject> m_voice;
    QVariantList m_voiceKeys;
    QHash<QUuid, QString> m_notices;
    std::unique_ptr<GestureEditor> m_editor;
    std::optional<gestures::LetterGesture> m_deleting;
    QTimer m_trustCheck;
};

} // namespace tarnbolt
