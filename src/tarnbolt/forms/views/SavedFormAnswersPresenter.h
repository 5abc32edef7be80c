#pragma once

#include <QObject>
#include <QString>
#include <QVariantList>

namespace tarnbolt {

class FormMemory;

// The saved form answers section of the settings: the answers the form
// memory keeps, newest first, with "Forget all" (asked twice) and a forget
// button per answer. It follows the store as form fills save answers.
class SavedFormAnswersPresenter : public QObject {
    Q_OBJECT
    Q_PROPERTY(QVariantList answers READ answers NOTIFY changed)
    Q_PROPERTY(int count READ count NOTIFY changed)
    Q_PROPERTY(bool confirmClear READ confirmClear NOTIFY changed)
    Q_PROPERTY(QString forgetAllLabel READ forgetAllLabel NOTIFY changed)

public:
    explicit SavedFormAnswersPresenter(FormMemory *memory = nullptr, QObject *parent = nullptr);

    QVariantList answers() const;
    int count() const;
    bool confirmClear() const { return m_confirmClear; }
    QString forgetAllLabel() const;

    // The first tap asks ("Forget all?"), the second empties the list.
    Q_INVOKABLE void forgetAll();
    Q_INVOKABLE void forget(const QString &key);

Q_SIGNALS:
    void changed();

private:
    FormMemory &m_memory;
    bool m_confirmClear = false;
    qsizetype m_count = 0;
};

} // namespace tarnbolt
