/*
 * Turns the model's form-fill report, working flag and saved-answer count into the texts, flags
 * and entry lists a view shows. The getters compute their result from the model at each call, so a
 * view reads them again when the one shared change signal fires. Commands run the other way, into
 * the model. Saving answers takes a longer path: the pairs are read from the form asynchronously,
 * handed to the form memory, and the resulting count is set on the model, where the save texts
 * pick it up. Two static helpers prepare draft text for display without touching the model.
 */
#include "tarnbolt/forms/views/FormFillPresenter.h"

#include "tarnbolt/designkit/DesignSystem.h"
#include "tarnbolt/forms/FormMemory.h"
#include "tarnbolt/model/TarnboltModel.h"
#include "util/coro/KeptTask.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QPointer>
#include <QRegularExpression>
#include <QTextBoundaryFinder>
#include <QVariantMap>

namespace tarnbolt {

namespace {

QVariantList entriesOf(const std::optional<FormFillReport> &report, FormFillReport::Kind kind)
{
    // No report gives an empty list, so callers need no check of their own. Entries keep the
    // report's order.
    QVariantList list;
    if (!report)
        return list;
    for (const FormFillReport::Entry &entry : report->entries) {
        if (entry.kind != kind)
            continue;
        // A missing value and an empty one both arrive as an empty string; hasValue is what tells
        // them apart.
        list.append(QVariantMap{{QStringLiteral("id"), entry.id},
                                {QStringLiteral("label"), entry.label},
                                {QStringLiteral("value"), entry.value.value_or(QString())},
                                {QStringLiteral("hasValue"), entry.value.has_value()},
                                {QStringLiteral("note"), entry.note.value_or(QString())}});
    }
    return list;
}

QVariantMap pill(const QString &text, const QString &symbol, const QString &tint)
{
    return {{QStringLiteral("text"), text}, {QStringLiteral("symbol"), symbol}, {QStringLiteral("tint"), tint}};
}

} // namespace

// A null memory selects the shared one; passing another keeps saved answers apart from it.
FormFillPresenter::FormFillPresenter(TarnboltModel &model, FormMemory *memory, QObject *parent)
    : QObject(parent)
    , m_model(model)
    , m_memory(memory ? memory : &FormMemory::shared())
{
    // Four model signals feed the single change signal. The braced list compiles only while they
    // all have the same member-pointer type, so a signal with other parameters needs its own
    // connect.
    for (auto signal : {&TarnboltModel::formFillReportChanged, &TarnboltModel::isWorkingChanged,
                        &TarnboltModel::savedFormAnswerCountChanged, &TarnboltModel::showResultsChanged})
        connect(&model, signal, this, &FormFillPresenter::changed);
}

bool FormFillPresenter::hasReport() const { return m_model.formFillReport().has_value(); }

QVariantList FormFillPresenter::pills() const
{
    QVariantList list;
    const std::optional<FormFillReport> &report = m_model.formFillReport();
    if (!report)
        return list;
    // A count of zero is false here and yields no pill. With 5 filled, none drafted, 1 that needs
    // the user and 2 pages, the row reads "5 filled", "1 need you", "2 pages".
    if (const int n = report->count(FormFillReport::Kind::filled))
        list.append(pill(QStringLiteral("%1 filled").arg(n), QStringLiteral("checkmark"), QStringLiteral("green")));
    if (const int n = report->count(FormFillReport::Kind::drafted))
        list.append(pill(QStringLiteral("%1 to review").arg(n), QStringLiteral("pencil"), QStringLiteral("violet")));
    if (const int n = report->count(FormFillReport::Kind::needsYou))
        list.append(pill(QStringLiteral("%1 need you").arg(n), QStringLiteral("hand.raised"), QStringLiteral("orange")));
    if (const int n = report->count(FormFillReport::Kind::leftForYou))
        list.append(pill(QStringLiteral("%1 left for you").arg(n), QStringLiteral("lock.fill"), QStringLiteral("orange")));
    if (report->pages >= 2)
        list.append(pill(QStringLiteral("%1 pages").arg(report->pages), QStringLiteral("doc.on.doc"), QStringLiteral("blue")));
    return list;
}

bool FormFillPresenter::showsNextPage() const
{
    // hasReport() must come first, as it guards the dereference. The offer hides while the model
    // works, so the next page cannot be requested from here in the middle of a step.
    return hasReport() && m_model.formFillReport()->nextStep && !m_model.isWorking();
}

QString FormFillPresenter::nextPageText() const
{
    if (!hasReport() || !m_model.formFillReport()->nextStep)
        return {};
    return QStringLiteral("This form has another page. Tarnbolt will press \u201c") + *m_model.formFillReport()->nextStep
        + QStringLiteral("\u201d and fill it.");
}

QString FormFillPresenter::setupTip() const
{
    return hasReport() ? m_model.formFillReport()->setupTip.value_or(QString()) : QString();
}

bool FormFillPresenter::showsProfileNudge() const { return hasReport() && !m_model.formFillReport()->hasProfile; }
bool FormFillPresenter::showsSaveNudge() const { return hasReport() && !m_model.isWorking(); }

QString FormFillPresenter::saveText() const
{
    // The count has three states: unset means nothing was saved yet, 0 means the save found
    // nothing new, and a positive number is reported, as "1 answer" or "3 answers".
    const std::optional<int> &count = m_model.savedFormAnswerCount();
    if (!count)
        return QStringLiteral("Fix anything in the form first, then save your answers for the next one.");
    if (*count == 0)
        return QStringLiteral("Nothing new to save from this form.");
    return QStringLiteral("Saved %1 answer%2. Tarnbolt will reuse them on the next form.")
        .arg(*count)
        .arg(*count == 1 ? "" : "s");
}

bool FormFillPresenter::showsSaveButton() const { return !m_model.savedFormAnswerCount().has_value(); }

QVariantList FormFillPresenter::drafts() const { return entriesOf(m_model.formFillReport(), FormFillReport::Kind::drafted); }
QVariantList FormFillPresenter::needsYou() const
{
    // The secrets left for the user need them too, after what did not take.
    return entriesOf(m_model.formFillReport(), FormFillReport::Kind::needsYou)
        + entriesOf(m_model.formFillReport(), FormFillReport::Kind::leftForYou);
}

QString FormFillPresenter::caution() const
{
    return hasReport() ? m_model.formFillReport()->caution.value_or(QString()) : QString();
}
QVariantList FormFillPresenter::filled() const { return entriesOf(m_model.formFillReport(), FormFillReport::Kind::filled); }

void FormFillPresenter::continueFill() { m_model.continueFormFill(); }
void FormFillPresenter::addProfileDocument() { m_model.attachProfileDocument(); }

void FormFillPresenter::saveAnswers()
{
    // The lambda captures nothing and takes the presenter as a parameter: parameters are copied
    // into the coroutine's frame, while captures would die with the lambda when this function
    // returns at the first suspension.
    const auto save = [](FormFillPresenter *self) -> QCoro::Task<> {
        const QPointer<FormFillPresenter> alive(self);
        TarnboltModel &model = self->m_model;
        // Copied before the wait, because the flow may forget or change its earlier pages while
        // the form is being read.
        const QList<FormAnswerPair> earlier = model.formFlow().earlierPageAnswers;
        auto reading = model.formFlow().currentFormAnswers();
        const QList<FormAnswerPair> current = co_await kept(reading);
        // The presenter can be destroyed during the wait, so self must not be used before this
        // check.
        if (!alive)
            co_return;
        model.setSavedFormAnswerCount(self->m_memory->remember(earlier + current));
    };
    save(this);
}

void FormFillPresenter::copy(const QString &text)
{
    if (QClipboard *clipboard = QGuiApplication::clipboard())
        clipboard->setText(text);
}

QString FormFillPresenter::highlightingPlaceholders(const QString &text)
{
    // Matches one bracketed run of 1 to 60 characters on a single line. "[]" stays plain, and in
    // "[[a]]" only the inner "[a]" is highlighted.
    static const QRegularExpression placeholder(QStringLiteral("\\[[^\\[\\]\\n]{1,60}\\]"));
    const QString orange = Brand::color(QStringLiteral("orange")).name();
    QString html;
    qsizetype at = 0;
    // Escaping comes before the line breaks are inserted, otherwise the br tags would be escaped
    // too.
    const auto plain = [](const QString &piece) { return piece.toHtmlEscaped().replace(u'\n', QStringLiteral("<br>")); };
    // Matching runs on the raw text, and each piece is escaped on its own, so offsets stay valid.
    // For "Hi [name]," the loop adds "Hi ", then the coloured "[name]", and sets at to 9; the tail
    // after the loop adds ",".
    for (auto it = placeholder.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        html += plain(text.mid(at, match.capturedStart() - at));
        // arg() applies to the opening tag alone, before the text is joined on, so a "%1" in the
        // user's text is left as it is.
        html += QStringLiteral("<span style=\"color:%1; font-weight:600; font-size:13px\">").arg(orange)
            + plain(match.captured()) + QStringLiteral("</span>");
        at = match.capturedEnd();
    }
    html += plain(text.mid(at));
    return html;
}

bool FormFillPresenter::isLong(const QString &text)
{
    // Line feeds that belong to a "\r\n" pair are subtracted, so four lone ones make a text long
    // and three do not.
    if (text.count(u'\n') - text.count(QStringLiteral("\r\n")) > 3)
        return true;
    // Counts graphemes, so an emoji or an accented letter built from several code units is one
    // character. Exactly 220 is still short; the loop stops at the 221st.
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    int characters = 0;
    while (graphemes.toNextBoundary() != -1) {
        if (++characters > 220)
            return true;
    }
    return false;
}

} // namespace tarnbolt
