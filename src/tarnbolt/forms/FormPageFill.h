#pragma once

#include "tarnbolt/backend/BackendAPI.h"
#include "tarnbolt/forms/BrowserFormFiller.h"
#include "tarnbolt/forms/FormFill.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

// The rules of one page fill that need no browser: which answers of a reply
// are kept, which reader wins, how the page's fields become report entries,
// and the texts of its outcome.
namespace tarnbolt::FormPageFill {

// Lower case, split at white space, joined with single spaces.
QString draftKey(const QString &text);

// The kinds that are neither "checkbox" nor "radio".
int typedFieldCount(const QStringList &kinds);

// Whether the Accessibility reading replaces the page-script reading.
bool usesAccessibility(const QStringList &browserKinds, int unreachableRegions, const QStringList &axKinds);

// One field of the list in use, as SensitiveFields judges it.
struct JudgedField {
    int id = 0;
    SensitiveFields::Description description;
    QString label; // as the report shows it
};

// The reply without the answers whose value no field may receive, whatever
// its label (SensitiveFields::refusedAnswers: a card number, alone or over
// adjacent fields, an IBAN, a key or token, a one-time code), judged with the
// field each answer is for (`fields` in page order); for an id answered more
// than once the last answer counts. Such an answer is neither written nor
// shown: its field goes into `refused` under its id, left for the user.
QList<FormFieldAssignment> withoutRefusedValues(const QList<FormFieldAssignment> &reply, const QList<JudgedField> &fields,
                                                QMap<int, SensitiveFields::LeftField> *refused = nullptr);

// The report entries of the fields left for the user: each named by what it
// holds ("Left for you: a card number") with its place on the page as its
// note; the adjacent parts of one secret in one group (a card number over
// four inputs) are one entry, named after their group.
QList<FormFillReport::Entry> leftRows(int page, const QList<SensitiveFields::LeftField> &left);

// What the report says where the fill could not tell every hidden field from
// one that shows (a page read over the accessibility bus: opacity).
QString hiddenFieldsCaution();

// The answers of one reply that belong to the page (`validIDs`) and are not
// blank, as received; later answers for an id win. Drafts (the flag, or a
// "[" in the value) go into `draftedIDs`; the accepted answers are merged
// into `pageAnswers`.
QMap<int, QString> accept(const QList<FormFieldAssignment> &reply, const QSet<int> &validIDs,
                          QMap<int, QString> &pageAnswers, QSet<int> &draftedIDs);

// One field of the list in use, as the report sees it.
struct RowField {
    int id = 0;
    QString kind;
    QString displayLabel;
    QString value; // as last read
    bool required = false;
    QStringList options = {}; // of a list, a combo box or a radio group
};
QList<RowField> rowFields(const QList<BrowserFormFiller::Field> &fields);
QList<RowField> rowFields(const QList<AXFormFiller::Field> &fields);

// The report entries of the page's fields. A field left needing the user
// after a write says why when its own text cannot be copied across: an
// answer that is none of its choices, or a control that took no value.
QList<FormFillReport::Entry> rows(int page, const QList<RowField> &fields, const QMap<int, QString> &pageAnswers,
                                  const QSet<int> &failedIDs, const QSet<int> &draftedIDs);

// Required typed fields still open after the fill (page-script path),
// the required ones left for the user among them.
int requiredLeft(const QList<RowField> &fields, const QMap<int, QString> &pageAnswers, const QSet<int> &failedIDs,
                 const QList<SensitiveFields::LeftField> &left = {});

// "Done - filled 4 fields on page 2 (1 draft to review)".
QString doneStatus(int filled, int page, int drafts);

// The maker's note on answers that did not take.
QString failureDetail(const QList<RowField> &fields, const QSet<int> &failedIDs, int answered, bool viaAccessibility);

// The browser setting that would let the next fill go further, when the
// page scripts were refused because JavaScript from Apple Events is off; else,
// when the page scripts filled a page with parts from other sites they cannot
// read (`unreachableRegions`), that those parts are the user's to fill.
std::optional<QString> setupTip(const WebBrowser &browser, const std::optional<BrowserFormFiller::FillError> &firstReadError,
                                bool viaAccessibility, int unreachableRegions = 0);

// "Fill the required field(s) marked Needs you, then continue to the next page."
QString requiredFieldsStatus(int requiredLeft);

} // namespace tarnbolt::FormPageFill
