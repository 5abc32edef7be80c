#pragma once

#include <QObject>
#include <QString>
#include <QVariantList>

namespace tarnbolt {

class TarnboltModel;

// The view model of the clean-up side view: the header, one row per
// category and the footer, all derived from the central model on every
// change it announces. The view writes only the categories' selection (a
// row's checkbox, All/None) and calls the model's clean and dismiss.
class CleanupPresenter : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString subtitle READ subtitle NOTIFY changed)
    // Each row: name, icon, color, sizeText, scanning, selected, fraction, dimmed.
    Q_PROPERTY(QVariantList rows READ rows NOTIFY changed)
    Q_PROPERTY(QString selectedSizeText READ selectedSizeText NOTIFY changed)
    Q_PROPERTY(bool cleanEnabled READ cleanEnabled NOTIFY changed)
    Q_PROPERTY(QString allNoneLabel READ allNoneLabel NOTIFY changed)
    Q_PROPERTY(QString allNoneSymbol READ allNoneSymbol NOTIFY changed)
    // What the last clean could not remove; empty when it removed everything.
    Q_PROPERTY(QString failureNote READ failureNote NOTIFY changed)
    // The fill of the header badge and the enabled Clean button, leading to trailing.
    Q_PROPERTY(QVariantList cleanGradient READ cleanGradient CONSTANT)

public:
    explicit CleanupPresenter(TarnboltModel &model, QObject *parent = nullptr);

    qint64 totalSize() const;
    qint64 selectedSize() const;
    qint64 maxCategorySize() const;
    bool isScanning() const;
    bool allSafeSelected() const;

    QString title() const;
    QString subtitle() const;
    QVariantList rows() const;
    QString selectedSizeText() const;
    bool cleanEnabled() const;
    QString allNoneLabel() const;
    QString allNoneSymbol() const;
    QString failureNote() const;
    static QVariantList cleanGradient();

    // A row's checkbox: a dangerous category without clean steps never changes.
    Q_INVOKABLE void toggle(int row);
    // Selects every safe category, or clears them all when all are selected.
    Q_INVOKABLE void toggleAll();
    Q_INVOKABLE void clean();
    Q_INVOKABLE void close();

Q_SIGNALS:
    void changed();

private:
    TarnboltModel &m_model;
};

} // namespace tarnbolt
