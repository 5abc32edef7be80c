/*
 * Turns the answers for one page of a form into values to write, and the outcome of writing them
 * into report rows, counts and status texts. withoutRefusedValues() takes secrets out of a reply,
 * and accept() reduces a reply to usable values for known fields and merges them into the page's
 * answers. rows() and requiredLeft() then judge each field by those answers and the ids whose
 * write failed. rowFields() brings the fields of both fillers into one shape, so the later steps
 * treat them alike. Nothing is kept between calls: answers and draft marks gather in containers
 * the caller owns.
 */
#include "tarnbolt/forms/FormPageFill.h"

#include "tarnbolt/forms/FormProfile.h"

#include <QRegularExpression>

#include <algorithm>
#include <climits>

namespace tarnbolt::FormPageFill {

namespace {

// Fields whose value is a state and not a text. They are left out of the typed counts, and an
// unanswered one is not reported as needing the user.
bool isToggle(const QString &kind)
{
    return kind == QLatin1String("checkbox") || kind == QLatin1String("radio");
}

// Why a field whose write did not take needs the user; none for a text
// the user can copy across.
std::optional<QString> failureNote(const RowField &field, const QString &answer)
{
    // Tested first, so that an answer outside the choices gets this more exact reason instead of
    // the general one below.
    if (!field.options.isEmpty() && FormProfile::matchingOption(field.options, answer) < 0)
        return QStringLiteral("\u201c") + answer.trimmed() + QStringLiteral("\u201d is not one of its choices \u2014 pick one yourself");
    // Without a note, plainText() prints the answer itself, which the user can then copy into the
    // field.
    if (field.kind == QLatin1String("text") || field.kind == QLatin1String("textarea") || field.kind == QLatin1String("email")
        || field.kind == QLatin1String("tel") || field.kind == QLatin1String("url") || field.kind == QLatin1String("search"))
        return std::nullopt;
    return QStringLiteral("not filled \u2014 fill it in yourself");
}

} // namespace

// Makes texts that differ only in case or white space compare equal: " Dear  Sir" and "dear sir"
// both give "dear sir".
QString draftKey(const QString &text)
{
    static const QRegularExpression spaces(QStringLiteral("\\s+"), QRegularExpression::UseUnicodePropertiesOption);
    return text.toLower().split(spaces, Qt::SkipEmptyParts).join(u' ');
}

int typedFieldCount(const QStringList &kinds)
{
    return int(std::count_if(kinds.cbegin(), kinds.cend(), [](const QString &kind) { return !isToggle(kind); }));
}

bool usesAccessibility(const QStringList &browserKinds, int unreachableRegions, const QStringList &axKinds)
{
    // With no fields from the browser, the accessibility road is taken whatever it found itself.
    if (browserKinds.isEmpty())
        return true;
    // Fields out of the scripts' reach are not enough; accessibility must also see at least two
    // more typed fields. With 3 in the browser, 5 switch the road and 4 do not. Tick boxes and
    // radio buttons do not count.
    return unreachableRegions >= 1 && typedFieldCount(axKinds) >= typedFieldCount(browserKinds) + 2;
}

QList<FormFieldAssignment> withoutRefusedValues(const QList<FormFieldAssignment> &reply, const QList<JudgedField> &fields,
                                                QMap<int, SensitiveFields::LeftField> *refused)
{
    // The answer each field would receive: the last one for its id.
    QList<SensitiveFields::Description> descriptions;
    // Runs parallel to `fields`: a field without an answer still gets an empty place, because the
    // verdicts below are read by the same index.
    QList<std::optional<QString>> answers;
    for (const JudgedField &field : fields) {
        descriptions.append(field.description);
        std::optional<QString> answer;
        for (const FormFieldAssignment &assignment : reply) {
            // Blank values are passed over, as in accept(), so a blank later assignment does not
            // hide the real answer from the check.
            if (assignment.id == field.id && !assignment.value.trimmed().isEmpty())
                answer = assignment.value;
        }
        answers.append(answer);
    }
    const QList<SensitiveFields::Secret> secrets = SensitiveFields::refusedAnswers(descriptions, answers);
    QSet<qint64> known;
    QSet<qint64> dropped;
    for (qsizetype k = 0; k < fields.size(); ++k) {
        known.insert(fields[k].id);
        if (secrets[k] == SensitiveFields::Secret::none)
            continue;
        // Dropping by id removes every assignment for the field, not just the one judged.
        // Otherwise an earlier, unjudged value for the same field would take its place.
        dropped.insert(fields[k].id);
        if (refused)
            refused->insert(fields[k].id, {fields[k].label, fields[k].description.group, secrets[k], false});
    }
    QList<FormFieldAssignment> kept;
    for (const FormFieldAssignment &assignment : reply) {
        // An answer for no field of the page is judged alone (it is not
        // written either way).
        if (dropped.contains(assignment.id) || (!known.contains(assignment.id) && SensitiveFields::refusesValue(assignment.value, {})))
            continue;
        kept.append(assignment);
    }
    return kept;
}

QList<FormFillReport::Entry> leftRows(int page, const QList<SensitiveFields::LeftField> &left)
{
    QList<FormFillReport::Entry> entries;
    // Neighbouring fields with the same secret and the same non-empty group become one entry, so a
    // card number split over four boxes gives one line. Equal fields further apart stay separate.
    // The step is k = end at the bottom, always at least one further.
    for (qsizetype k = 0; k < left.size();) {
        qsizetype end = k + 1;
        while (end < left.size() && !left[k].group.isEmpty() && left[end].group == left[k].group
               && left[end].secret == left[k].secret)
            ++end;
        FormFillReport::Entry entry;
        // The offset keeps these ids apart from those of rows(), as long as field ids stay below
        // 90000. The third entry of page 2 gets 290002.
        entry.id = page * 100000 + 90000 + int(entries.size());
        entry.label = SensitiveFields::leftForYouLine(left[k].secret);
        entry.kind = FormFillReport::Kind::leftForYou;
        // A merged entry is placed by its group, a single one by its own label. "Field" is what
        // cleanLabel() returns for an empty label and tells the user nothing, so it gives no note.
        const QString place = FormFillReport::cleanLabel(end - k > 1 ? left[k].group : left[k].label);
        if (place != QLatin1String("Field"))
            entry.note = place;
        entries.append(entry);
        k = end;
    }
    return entries;
}

QString hiddenFieldsCaution()
{
    return QStringLiteral("Some fields on this page may be hidden; check them before you send");
}

QMap<int, QString> accept(const QList<FormFieldAssignment> &reply, const QSet<int> &validIDs,
                          QMap<int, QString> &pageAnswers, QSet<int> &draftedIDs)
{
    QMap<int, QString> accepted;
    for (const FormFieldAssignment &assignment : reply) {
        // Must come before the narrowing: 4294967301 would typically turn into 5 as an int and
        // land in field 5.
        if (assignment.id < INT_MIN || assignment.id > INT_MAX)
            continue;
        const int id = int(assignment.id);
        if (!validIDs.contains(id) || assignment.value.trimmed().isEmpty())
            continue;
        // A later value for the same field replaces an earlier one.
        accepted.insert(id, assignment.value);
        // A bracket is taken as a placeholder still to be filled in, so such a text is marked as a
        // draft even when the reply does not say so.
        if (assignment.drafted.value_or(false) || assignment.value.contains(u'['))
            draftedIDs.insert(id);
    }
    // Overwrites the answers given again and leaves those of earlier replies in place; the caller
    // gets back only what this reply added.
    for (auto it = accepted.cbegin(); it != accepted.cend(); ++it)
        pageAnswers.insert(it.key(), it.value());
    return accepted;
}

QList<RowField> rowFields(const QList<BrowserFormFiller::Field> &fields)
{
    QList<RowField> rows;
    // A missing required flag counts as not required, and missing options as none.
    for (const BrowserFormFiller::Field &field : fields)
        rows.append({field.i, field.type, field.displayLabel(), field.value, field.req.value_or(false), field.opts.value_or(QStringList())});
    return rows;
}

QList<RowField> rowFields(const QList<AXFormFiller::Field> &fields)
{
    QList<RowField> rows;
    // The required flag is fixed to false on this road, so requiredLeft() counts none of these
    // fields, only withheld ones marked as required.
    for (const AXFormFiller::Field &field : fields)
        rows.append({field.index, field.kind(), field.displayLabel(), field.value, false, field.options});
    return rows;
}

QList<FormFillReport::Entry> rows(int page, const QList<RowField> &fields, const QMap<int, QString> &pageAnswers,
                                  const QSet<int> &failedIDs, const QSet<int> &draftedIDs)
{
    static const QStringList on = {QStringLiteral("true"), QStringLiteral("yes"), QStringLiteral("on"),
                                   QStringLiteral("1"), QStringLiteral("checked")};
    QList<FormFillReport::Entry> entries;
    for (const RowField &field : fields) {
        FormFillReport::Entry entry;
        entry.id = page * 100000 + field.id;
        entry.label = FormFillReport::cleanLabel(field.displayLabel);
        const auto answer = pageAnswers.constFind(field.id);
        // An answered field is reported by how its write went. An unanswered one gets a row only
        // if it is typed and still empty; a text that was already there is left out.
        if (answer != pageAnswers.cend()) {
            // Comes before the other cases, so a draft that was not written shows as needing the
            // user, and a failed tick box is listed whatever its answer was.
            if (failedIDs.contains(field.id)) {
                entry.kind = FormFillReport::Kind::needsYou;
                entry.value = *answer;
                entry.note = failureNote(field, *answer);
            } else if (!isToggle(field.kind)) {
                entry.kind = draftedIDs.contains(field.id) ? FormFillReport::Kind::drafted : FormFillReport::Kind::filled;
                entry.value = *answer;
            } else if (on.contains(answer->toLower())) {
                // Only an answer that switches the control on makes a row; "false" for a tick box
                // is left out.
                entry.kind = FormFillReport::Kind::filled;
                entry.value = field.kind == QLatin1String("radio") ? QStringLiteral("Selected") : QStringLiteral("Ticked");
            } else {
                continue;
            }
        } else if (!isToggle(field.kind) && field.value.trimmed().isEmpty()) {
            entry.kind = FormFillReport::Kind::needsYou;
        } else {
            continue;
        }
        entries.append(entry);
    }
    return entries;
}

int requiredLeft(const QList<RowField> &fields, const QMap<int, QString> &pageAnswers, const QSet<int> &failedIDs,
                 const QList<SensitiveFields::LeftField> &withheld)
{
    // Withheld fields are counted from their own list, since they are for the user to fill.
    int left = int(std::count_if(withheld.cbegin(), withheld.cend(),
                                 [](const SensitiveFields::LeftField &field) { return field.required; }));
    for (const RowField &field : fields) {
        if (!field.required || isToggle(field.kind))
            continue;
        // A required field is open when its write failed, or when it has neither an answer nor a
        // value. One failed, one empty, one answered and one withheld required field make 3.
        if (failedIDs.contains(field.id) || (!pageAnswers.contains(field.id) && field.value.isEmpty()))
            ++left;
    }
    return left;
}

// The page is named from the second one on, and drafts only when there are any: 3, 2 and 1 give
// "Done - filled 3 fields on page 2 (1 draft to review)".
QString doneStatus(int filled, int page, int drafts)
{
    QString status = QStringLiteral("Done - filled %1 field%2").arg(filled).arg(filled == 1 ? "" : "s");
    if (page >= 2)
        status += QStringLiteral(" on page %1").arg(page);
    if (drafts >= 1)
        status += QStringLiteral(" (%1 draft%2 to review)").arg(drafts).arg(drafts == 1 ? "" : "s");
    return status;
}

QString failureDetail(const QList<RowField> &fields, const QSet<int> &failedIDs, int answered, bool viaAccessibility)
{
    QStringList kinds;
    for (const RowField &field : fields) {
        if (failedIDs.contains(field.id))
            kinds.append(field.kind);
    }
    // Sorted so that the same failures read the same whatever the field order. Only kinds are
    // listed, which keeps labels and answers out of the text.
    std::sort(kinds.begin(), kinds.end());
    return QStringLiteral("%1 of %2 fields didn't take via %3: %4")
        .arg(failedIDs.size())
        .arg(answered)
        .arg(viaAccessibility ? QStringLiteral("Accessibility") : QStringLiteral("page script"), kinds.join(QStringLiteral(", ")));
}

std::optional<QString> setupTip(const WebBrowser &browser, const std::optional<BrowserFormFiller::FillError> &firstReadError,
                                bool viaAccessibility, int unreachableRegions)
{
    // Applies only when page scripts did the filling.
    if (!viaAccessibility && unreachableRegions >= 1)
        return QStringLiteral("Part of this page comes from another site, and Tarnbolt can't reach its fields: fill "
                              "them in yourself.");
    // JavaScript advice makes sense only if scripts being off is what the first read failed on;
    // any other error gives no tip.
    if (!viaAccessibility || !firstReadError
        || firstReadError->kind != BrowserFormFiller::FillError::Kind::javaScriptDisabled)
        return std::nullopt;
    return QStringLiteral("Turn on JavaScript in ") + browser.appName
        + QStringLiteral(" \u25b8 Settings \u25b8 Privacy and security \u25b8 Site settings so Tarnbolt can carry on to "
                         "the next page of longer forms.");
}

QString requiredFieldsStatus(int requiredLeft)
{
    return QStringLiteral("Fill the required field%1 marked Needs you, then continue to the next page.")
        .arg(requiredLeft == 1 ? "" : "s");
}

} // namespace tarnbolt::FormPageFill
