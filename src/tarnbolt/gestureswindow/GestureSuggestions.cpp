/*
 * Works out which ready-made gestures to offer and stores the one the user takes. `candidates`
 * builds the table from what is installed, `available` drops the rows that clash with the store,
 * and `tiles` turns the first of these into maps for the view. A tile comes back as its letter
 * alone: `addLetter` runs `available` again to find the suggestion and hands it to `add`. This
 * works because each letter stands in the table once, a rule to keep when adding rows.
 */
#include "tarnbolt/gestureswindow/GestureSuggestions.h"

#include "tarnbolt/designkit/DesignSystem.h"
#include "tarnbolt/gestureswindow/GestureRows.h"

#include "platform/applications/ApplicationCatalogue.h"

#include <QUuid>

namespace tarnbolt::GestureSuggestions {

using namespace gestures;

namespace {

// The handler of web links stands for the default browser.
const QString kWebLinks = QStringLiteral("x-scheme-handler/https");

// Gives no row when none of `identifiers` is installed, so `candidates` can append the result
// unchecked and sort out the gaps at the end.
std::optional<GestureSuggestion> app(const QString &letter, const QString &detail, const QStringList &identifiers)
{
    const std::optional<std::pair<QString, QString>> found = installed(identifiers);
    if (!found)
        return std::nullopt;
    return GestureSuggestion{letter, OpenApp{found->first, found->second}, detail, QStringLiteral("sparkles"),
                             Brand::violet()};
}

std::optional<QString> defaultBrowser()
{
    const std::optional<QString> desktopId = platform::ApplicationCatalogue::shared().defaultApplicationFor(kWebLinks);
    // No handler and an empty desktop id both count as having no default browser.
    if (!desktopId || desktopId->isEmpty())
        return std::nullopt;
    return platform::identifierForDesktopId(*desktopId);
}

} // namespace

std::optional<std::pair<QString, QString>> installed(const QStringList &identifiers)
{
    // The order of the list is the order of preference: with both Teams identifiers installed, the
    // one listed first is taken and the other is never looked up.
    for (const QString &id : identifiers) {
        if (const std::optional<QString> name = GestureRows::installedName(id))
            return std::make_pair(id, *name);
    }
    return std::nullopt;
}

QList<GestureSuggestion> candidates()
{
    const auto mail = installed({QStringLiteral("com.microsoft.Outlook"), QStringLiteral("com.apple.mail")});
    // With Outlook as the mail application the work group gets no separate calendar; with Apple
    // Mail, or no mail application, the calendar is looked up. The C row below does its own lookup
    // and isn't affected.
    const auto calendar = mail && mail->first == QStringLiteral("com.microsoft.Outlook")
                              ? std::nullopt
                              : installed({QStringLiteral("com.apple.iCal")});
    const auto teams = installed({QStringLiteral("com.microsoft.teams2"), QStringLiteral("com.microsoft.teams")});
    const auto slack = installed({QStringLiteral("com.tinyspeck.slackmacgap")});
    QStringList workIds, workNames;
    // The order here is the order in the group and in its detail text. The two lists grow
    // together, so a name has the same index as its identifier. With Outlook, Slack and the
    // calendar installed they hold Outlook and Slack, since Outlook leaves the calendar out.
    for (const auto &found : {mail, teams, slack, calendar}) {
        if (found) {
            workIds.append(found->first);
            workNames.append(found->second);
        }
    }
    const std::optional<QString> browser = defaultBrowser();

    const auto request = [](const QString &letter, const QString &text, const QString &symbol, const QColor &tint) {
        return GestureSuggestion{letter, RunCommand{text}, QStringLiteral("Tarnbolt does it"), symbol, tint};
    };
    QList<std::optional<GestureSuggestion>> rows;
    rows.append(app(QStringLiteral("W"), QStringLiteral("Your chats"), {QStringLiteral("net.whatsapp.WhatsApp")}));
    // A group needs two applications. With Slack as the only one found there is no O row, and
    // Slack is still offered alone under S.
    if (workIds.size() >= 2)
        rows.append(GestureSuggestion{QStringLiteral("O"), OpenApps{workIds, QStringLiteral("Work apps")},
                                      GestureRows::joinNames(workNames), QStringLiteral("sparkles"), Brand::violet()});
    rows.append(app(QStringLiteral("S"), QStringLiteral("Team chat"), {QStringLiteral("com.tinyspeck.slackmacgap")}));
    rows.append(app(QStringLiteral("M"), QStringLiteral("Email"),
                    {QStringLiteral("com.microsoft.Outlook"), QStringLiteral("com.apple.mail")}));
    rows.append(app(QStringLiteral("C"), QStringLiteral("Your day"), {QStringLiteral("com.apple.iCal")}));
    rows.append(request(QStringLiteral("D"), QStringLiteral("Tidy my Desktop into smart folders"),
                        QStringLiteral("folder.fill"), Brand::blue()));
    rows.append(request(QStringLiteral("L"), QStringLiteral("Lock my screen"), QStringLiteral("lock.fill"), Brand::teal()));
    rows.append(app(QStringLiteral("Z"), QStringLiteral("Video calls"), {QStringLiteral("us.zoom.xos")}));
    rows.append(app(QStringLiteral("N"), QStringLiteral("Quick notes"), {QStringLiteral("com.apple.Notes")}));
    // The identifier exists only when a default browser was found; `app` then still drops the row
    // if the catalogue doesn't know that identifier.
    if (browser)
        rows.append(app(QStringLiteral("B"), QStringLiteral("The web"), {*browser}));
    rows.append(app(QStringLiteral("V"), QStringLiteral("Code"), {QStringLiteral("com.microsoft.VSCode")}));
    rows.append(app(QStringLiteral("U"), QStringLiteral("Meetings and chat"),
                    {QStringLiteral("com.microsoft.teams2"), QStringLiteral("com.microsoft.teams")}));
    rows.append(app(QStringLiteral("P"), QStringLiteral("Photos"), {QStringLiteral("com.apple.Photos")}));
    rows.append(app(QStringLiteral("R"), QStringLiteral("To-dos"), {QStringLiteral("com.apple.reminders")}));

    // Leaves out the empty rows and keeps the order, which decides what `tiles` shows when there
    // are more suggestions than its limit.
    QList<GestureSuggestion> table;
    for (const std::optional<GestureSuggestion> &row : rows) {
        if (row)
            table.append(*row);
    }
    return table;
}

QList<GestureSuggestion> available(const GestureStore &store)
{
    QList<GestureSuggestion> offered;
    for (const GestureSuggestion &row : candidates()) {
        if (store.conflict(row.letter, std::nullopt))
            continue;
        // Different kinds of action never compare equal, so a stored gesture that opens only Slack
        // doesn't hide the work group that contains Slack.
        const bool sameAction = std::any_of(store.gestures().begin(), store.gestures().end(),
                                            [&](const LetterGesture &gesture) { return gesture.action == row.action; });
        if (!sameAction)
            offered.append(row);
    }
    return offered;
}

bool add(GestureStore &store, const GestureSuggestion &suggestion)
{
    // The new id makes this a gesture of its own instead of a change to a stored one.
    const LetterGesture gesture = LetterGesture::make(QUuid::createUuid(), suggestion.letter.toUpper(),
                                                      suggestion.action, true);
    const std::optional<GestureStoreError> error = store.save(gesture);
    // A failed write still counts as taken; any other error answers false.
    return !error || error->kind == GestureStoreError::Kind::writeFailed;
}

QVariantList tiles(const GestureStore &store, int limit)
{
    QVariantList list;
    for (const GestureSuggestion &suggestion : available(store)) {
        // Checked before appending, so a limit of 0 gives an empty list. A negative limit is never
        // reached and lists everything.
        if (list.size() == limit)
            break;
        list.append(describe(suggestion));
    }
    return list;
}

void addLetter(GestureStore &store, const QString &letter)
{
    // `available` is read afresh, so a tile whose letter was taken or whose application was
    // removed since it was shown adds nothing. It returns a list of its own, which `add` doesn't
    // change when it writes to the store.
    for (const GestureSuggestion &suggestion : available(store)) {
        // The comparison is case-sensitive and the table's letters are capitals, so "w" finds
        // nothing.
        if (suggestion.letter == letter) {
            add(store, suggestion);
            return;
        }
    }
}

QVariantMap describe(const GestureSuggestion &suggestion)
{
    QVariantMap tile = GestureRows::describe(suggestion.action);
    tile.insert(QStringLiteral("letter"), suggestion.letter);
    tile.insert(QStringLiteral("detail"), suggestion.detail);
    tile.insert(QStringLiteral("symbol"), suggestion.symbol);
    tile.insert(QStringLiteral("tint"), suggestion.tint);
    // No drawing is passed, so the tile shows the built-in shape even when the user has stored
    // drawings of this letter.
    tile.insert(QStringLiteral("points"), GestureRows::glyphPoints(suggestion.letter));
    tile.insert(QStringLiteral("tooltip"), QStringLiteral("Add: draw ") + suggestion.letter + QStringLiteral(" to ")
                                               + GestureRows::clause(suggestion.action));
    return tile;
}

} // namespace tarnbolt::GestureSuggestions
