#pragma once

#include "tarnbolt/forms/FormFill.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>

namespace tarnbolt {

// The answers the user chose to save after a form fill, reused on the next
// form. Kept in "form-answers.json" in the data folder, newest first, at
// most 300; the file is private to the user (it holds personal data). The
// answers to sensitive questions (passwords, card and bank details, identity
// numbers, one-time codes) are never kept. Main thread only.
class FormMemory : public QObject {
    Q_OBJECT
public:
    struct Answer {
        QString key;      // the comparison key of the question
        QString question; // the question as asked, cleaned
        QString value;    // trimmed, 1 to 300 characters
        QDateTime updated;
        bool operator==(const Answer &) const = default;
    };

    static constexpr int kCapacity = 300;
    static constexpr int kMaxValueLength = 300;
    static inline const QString kFileName = QStringLiteral("form-answers.json");

    // Loads `file` (the data folder's "form-answers.json" when empty). A
    // file that cannot be read is set aside whole, so the next save does not
    // replace it with less.
    explicit FormMemory(QString file = {}, QObject *parent = nullptr);
    static FormMemory &shared();

    const QList<Answer> &answers() const { return m_answers; }
    const QString &filePath() const { return m_file; }

    // Stores the pairs that pass the filters; answers how many were stored.
    int remember(const QList<FormAnswerPair> &pairs);
    // The saved answers most related to `texts`, one "question: value" line
    // each, at most `limit` lines; none when nothing is saved.
    std::optional<QString> promptContext(const QStringList &texts, int limit) const;
    // Forgets every answer under `key`, or all of them; then saves.
    void forget(const QString &key);
    void forgetAll();
    // Writes the whole list.
    bool save();

    static QString key(const QString &question);
    static QStringList words(const QString &text);
    static bool isSensitive(const QString &question);

Q_SIGNALS:
    void answersChanged();

private:
    void load();

    QString m_file;
    QList<Answer> m_answers;
    bool m_mayWrite = true; // false when an unreadable file could not be set aside
};

} // namespace tarnbolt
