#pragma once

#include "tarnbolt/forms/AXFormFiller.h"
#include "tarnbolt/forms/WebBrowser.h"

#include <QList>
#include <QMap>
#include <QPair>
#include <QString>
#include <QStringList>

#include <optional>

namespace tarnbolt {

// The outcome of a form fill: what was filled from the user's details, what
// was drafted for review and what still needs the user, with the number of
// the last page filled, the next-page label when a further page waits and an
// optional browser setup tip. A plain value, confined to the main thread.
struct FormFillReport {
    // `leftForYou`: a secret the fill never touches, named by what it is
    // ("Left for you: a card number"), its place on the page as its note.
    enum class Kind { filled, drafted, needsYou, leftForYou };
    struct Entry {
        int id = 0; // unique within one report: page * 100000 + the field's id
        QString label;
        std::optional<QString> value;
        Kind kind = Kind::filled;
        // Why it needs the user, when that is more than a text to copy
        // across ("not filled — fill it in yourself").
        std::optional<QString> note = std::nullopt;
        bool operator==(const Entry &) const = default;
    };

    QList<Entry> entries;
    bool hasProfile = false;
    int pages = 1;
    std::optional<QString> nextStep;
    std::optional<QString> setupTip;
    // What the user should look at before sending the form, beyond its
    // entries (fields the fill could not tell hidden from shown).
    std::optional<QString> caution = std::nullopt;

    int count(Kind kind) const;
    bool needsYou() const { return count(Kind::needsYou) > 0; }
    // Every entry with a value: its label, a line feed and its value, or
    // with a note: its label, ": " and the note; a field left for the user
    // as its label and, in brackets, its place; entries apart by a blank
    // line, the caution last.
    QString plainText() const;
    // Trims the label and drops trailing asterisks; "Field" when nothing is left.
    static QString cleanLabel(const QString &label);

    bool operator==(const FormFillReport &) const = default;
};

// A question and the answer now in the form, for remembering.
using FormAnswerPair = QPair<QString, QString>;

// The fill in progress.
struct FormWizard {
    WebBrowser browser;
    // The window the user was in when the request began: the accessibility
    // road reads and writes it alone; none: that road finds nothing.
    std::optional<platform::WorkspaceWindow> window;
    QString prompt; // the instruction of the answer request
    bool autoAdvance = false;
    QMap<QString, QString> earlierAnswers; // label -> value of the pages filled in this run
    int page = 1;
    std::optional<QString> nextLabel;
};

// The last form a page fill completed, kept for follow-up details.
struct FilledForm {
    WebBrowser browser;
    std::optional<platform::WorkspaceWindow> window;
    std::optional<QList<AXFormFiller::Field>> axFields; // none: filled by page scripts
};

// What one page left behind for the flow.
struct FormPageResult {
    QMap<QString, QString> answers; // label -> the answers that took
    bool viaPageScript = true;
    int requiredLeft = 0;
};

} // namespace tarnbolt
