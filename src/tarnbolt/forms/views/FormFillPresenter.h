#pragma once

#include <QObject>
#include <QString>
#include <QVariantList>

namespace tarnbolt {

class TarnboltModel;
class FormMemory;

// What the form fill result view shows of the model's fill report: the
// summary pills, the nudges (next page, setup tip, caution, CV, saving) and
// the drafted, needs-you (the secrets left for the user among them) and
// filled entries; and its actions.
class FormFillPresenter : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool hasReport READ hasReport NOTIFY changed)
    Q_PROPERTY(QVariantList pills READ pills NOTIFY changed)
    Q_PROPERTY(bool showsNextPage READ showsNextPage NOTIFY changed)
    Q_PROPERTY(QString nextPageText READ nextPageText NOTIFY changed)
    Q_PROPERTY(QString setupTip READ setupTip NOTIFY changed)
    Q_PROPERTY(QString caution READ caution NOTIFY changed)
    Q_PROPERTY(bool showsProfileNudge READ showsProfileNudge NOTIFY changed)
    Q_PROPERTY(bool showsSaveNudge READ showsSaveNudge NOTIFY changed)
    Q_PROPERTY(QString saveText READ saveText NOTIFY changed)
    Q_PROPERTY(bool showsSaveButton READ showsSaveButton NOTIFY changed)
    Q_PROPERTY(QVariantList drafts READ drafts NOTIFY changed)
    Q_PROPERTY(QVariantList needsYou READ needsYou NOTIFY changed)
    Q_PROPERTY(QVariantList filled READ filled NOTIFY changed)

public:
    explicit FormFillPresenter(TarnboltModel &model, FormMemory *memory = nullptr, QObject *parent = nullptr);

    bool hasReport() const;
    QVariantList pills() const;
    bool showsNextPage() const;
    QString nextPageText() const;
    QString setupTip() const;
    QString caution() const;
    bool showsProfileNudge() const;
    bool showsSaveNudge() const;
    QString saveText() const;
    bool showsSaveButton() const;
    QVariantList drafts() const;
    QVariantList needsYou() const;
    QVariantList filled() const;

    // "Next page", "Add CV" and "Save answers".
    Q_INVOKABLE void continueFill();
    Q_INVOKABLE void addProfileDocument();
    Q_INVOKABLE void saveAnswers();
    // The copy chip: the text as plain text on the clipboard.
    Q_INVOKABLE void copy(const QString &text);
    // The answer as rich text with every bracketed placeholder (1 to 60
    // characters, no bracket or line feed inside) in orange semibold.
    Q_INVOKABLE static QString highlightingPlaceholders(const QString &text);
    // More than 220 characters, or more than 3 line feeds.
    Q_INVOKABLE static bool isLong(const QString &text);

Q_SIGNALS:
    void changed();

private:
    TarnboltModel &m_model;
    FormMemory *m_memory;
};

} // namespace tarnbolt
