/*
 * Turns gestures and their actions into the strings and maps that the views show. `row` starts
 * from `describe`, which gathers the results of `title`, `summary`, `clause` and the installed
 * checks, and then adds what belongs to the gesture itself. Whether an application is there, and
 * under what name, is asked of the shared `ApplicationCatalogue` on each call and not kept here,
 * so a caller has to build the map again to see an installation or a removal.
 */
#include "tarnbolt/gestureswindow/GestureRows.h"

#include "gesturekit/BuiltinLetters.h"
#include "tarnbolt/gestureswindow/GestureController.h"
#include "tarnbolt/gestureswindow/StrokeShape.h"

#include "platform/applications/ApplicationCatalogue.h"

#include <QLocale>

namespace tarnbolt::GestureRows {

using namespace gestures;

std::optional<QString> installedName(const QString &identifier)
{
    const std::optional<platform::Application> application =
        platform::ApplicationCatalogue::shared().applicationForIdentifier(identifier);
    if (!application)
        return std::nullopt;
    return GestureController::friendlyName(application->name);
}

QString joinNames(const QStringList &names)
{
    return QLocale().createSeparatedList(names);
}

QString summary(const GestureAction &action)
{
    if (std::holds_alternative<OpenApp>(action))
        return QStringLiteral("Opens the app");
    if (std::holds_alternative<RunCommand>(action))
        return QStringLiteral("Tarnbolt does it");
    QStringList names;
    // `std::get` relies on the two returns above having ruled out the other kinds; a further kind
    // of action needs its own branch before this line, or it throws.
    for (const QString &id : std::get<OpenApps>(action).bundleIDs) {
        // An application can be installed and still have a name that is empty after cleaning. It
        // is left out here, though `installedIdentifiers` still lists it.
        if (const std::optional<QString> name = installedName(id); name && !name->isEmpty())
            names.append(*name);
    }
    if (names.isEmpty())
        return QStringLiteral("Opens your apps");
    return QStringLiteral("Opens ") + joinNames(names);
}

bool notInstalled(const GestureAction &action)
{
    // A request has to be answered first: `installedIdentifiers` gives an empty list for it, which
    // would read as a missing application below.
    if (std::holds_alternative<RunCommand>(action))
        return false;
    return installedIdentifiers(action).isEmpty();
}

QString clause(const GestureAction &action)
{
    if (std::holds_alternative<RunCommand>(action))
        return QStringLiteral("run this request");
    return QStringLiteral("open ") + title(action);
}

QStringList installedIdentifiers(const GestureAction &action)
{
    // Stays empty for a request, so the result is empty too.
    QStringList ids;
    if (const auto *app = std::get_if<OpenApp>(&action))
        ids = {app->bundleID};
    else if (const auto *apps = std::get_if<OpenApps>(&action))
        ids = apps->bundleIDs;
    QStringList installed;
    platform::ApplicationCatalogue &catalogue = platform::ApplicationCatalogue::shared();
    // `std::as_const` keeps the loop from detaching the list, which may share its data with the
    // action.
    for (const QString &id : std::as_const(ids)) {
        if (catalogue.applicationForIdentifier(id))
            installed.append(id);
    }
    return installed;
}

QVariantList glyphPoints(const QString &letter, const std::optional<Stroke> &drawing)
{
    // Presence decides, not content: a drawing without points still wins over the built-in shape.
    if (drawing)
        return StrokeShape::pointsOf(*drawing);
    const QList<Stroke> shapes = BuiltinLetters::shapes(letter);
    return shapes.isEmpty() ? QVariantList() : StrokeShape::pointsOf(shapes.first());
}

std::optional<Stroke> firstDrawing(const GestureStore &store, const QString &letter)
{
    const QList<GestureTemplate> drawings = store.samples(letter);
    if (drawings.isEmpty())
        return std::nullopt;
    return drawings.first().points;
}

QVariantMap describe(const GestureAction &action)
{
    // For applications, `notInstalled` is true exactly when `icons` is empty. For a request
    // `icons` is empty as well but `notInstalled` is false, so a view can't use one in place of
    // the other.
    return {{QStringLiteral("title"), title(action)},
            {QStringLiteral("summary"), summary(action)},
            {QStringLiteral("clause"), clause(action)},
            {QStringLiteral("icons"), installedIdentifiers(action)},
            {QStringLiteral("isRequest"), std::holds_alternative<RunCommand>(action)},
            {QStringLiteral("notInstalled"), notInstalled(action)}};
}

QVariantMap row(const LetterGesture &gesture, const GestureStore &store)
{
    QVariantMap shown = describe(gesture.action);
    const std::optional<Stroke> drawing = firstDrawing(store, gesture.letter);
    const QString doing = clause(gesture.action);
    shown.insert(QStringLiteral("id"), uuidText(gesture.id));
    shown.insert(QStringLiteral("letter"), gesture.letter);
    shown.insert(QStringLiteral("isEnabled"), gesture.isEnabled);
    shown.insert(QStringLiteral("hasDrawing"), drawing.has_value());
    shown.insert(QStringLiteral("points"), glyphPoints(gesture.letter, drawing));
    shown.insert(QStringLiteral("testHelp"), QStringLiteral("Test: ") + doing + QStringLiteral(" now"));
    // The two-argument `arg` fills both places in one pass, so a "%1" inside an application's name
    // stays as it is. For the letter S and an application named Slack it gives "Draw S to open
    // Slack, or click to do it now".
    shown.insert(QStringLiteral("tooltip"), gesture.isEnabled ? QStringLiteral("Draw %1 to %2, or click to do it now")
                                                                    .arg(gesture.letter, doing)
                                                              : QStringLiteral("Off. Turn it on in Manage gestures."));
    return shown;
}

} // namespace tarnbolt::GestureRows
