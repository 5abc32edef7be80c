#pragma once

#include <QObject>
#include <QPointer>
#include <QVariantList>

namespace tarnbolt {

class TarnboltModel;

// What the "AI Mode" picker shows of the model's choice, and its one action.
// A stored value that names no choice shows as the most capable one.
class ModelPicker : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString choice READ choice NOTIFY changed)
    Q_PROPERTY(QString label READ label NOTIFY changed)
    Q_PROPERTY(QString symbol READ symbol NOTIFY changed)
    // "AI Mode: Balanced. Picks a model for each task."
    Q_PROPERTY(QString tooltip READ tooltip NOTIFY changed)
    // "AI Mode, Balanced"
    Q_PROPERTY(QString accessibleName READ accessibleName NOTIFY changed)
    // One map per choice, in order: raw, label, description, symbol, checked.
    Q_PROPERTY(QVariantList items READ items NOTIFY changed)
public:
    explicit ModelPicker(TarnboltModel &model, QObject *parent = nullptr);

    QString choice() const;
    QString label() const;
    QString symbol() const;
    QString tooltip() const;
    QString accessibleName() const;
    QVariantList items() const;

    // Sets the model's choice (choosing the current one writes it again).
    Q_INVOKABLE void choose(const QString &raw);

signals:
    void changed();

private:
    QPointer<TarnboltModel> m_model;
};

} // namespace tarnbolt
