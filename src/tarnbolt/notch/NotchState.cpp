/*
 * Holds what the island currently shows, signals its changes, and turns the enums, the card and
 * the tool list into strings and variant maps. The setters ignore a value equal to the stored one;
 * otherwise they store first and emit afterwards, so a handler already reads the new value. The
 * stored values are not derived from each other after construction: a new card or geometry leaves
 * the live content and the island size as they were, and the caller has to set those too.
 */
#include "tarnbolt/notch/NotchState.h"

#include <QVariantList>

namespace tarnbolt {

// The island starts at the size of the notch, which is also its closed size. That size is read
// from m_geometry, so m_geometry has to be declared before m_islandSize.
NotchState::NotchState(NotchGeometry geometry, QObject *parent)
    : QObject(parent)
    , m_geometry(std::move(geometry))
    , m_islandSize(m_geometry.notchSize)
{
}

void NotchState::setPhase(NotchPhase phase)
{
    // Setting the same phase again is silent, so whatever should happen on every call cannot hang
    // on phaseChanged.
    if (phase == m_phase)
        return;
    m_phase = phase;
    emit phaseChanged();
}

void NotchState::setGeometry(const NotchGeometry &geometry)
{
    if (geometry == m_geometry)
        return;
    m_geometry = geometry;
    emit geometryChanged();
}

void NotchState::requestFocus()
{
    // A counter rather than a flag: each request changes the value, so asking twice in a row
    // signals twice and nobody has to reset it.
    ++m_focusRequest;
    emit focusRequestChanged();
}

void NotchState::setCard(const std::optional<NotchCard> &card)
{
    // Compares the whole card, so a change inside the same kind of card, such as figures arriving,
    // is signalled as well.
    if (card == m_card)
        return;
    m_card = card;
    emit cardChanged();
}

void NotchState::setLiveContent(NotchLiveContent content)
{
    if (content == m_liveContent)
        return;
    m_liveContent = content;
    emit liveContentChanged();
}

void NotchState::setIslandSize(QSizeF size)
{
    if (size == m_islandSize)
        return;
    m_islandSize = size;
    emit islandSizeChanged();
}

void NotchState::setPreparing(bool preparing)
{
    if (preparing == m_preparing)
        return;
    m_preparing = preparing;
    emit preparingChanged();
}

// The names are plain strings that readers compare against, so renaming one means changing its
// readers too. The last phase is returned after the switch, which gives every path a value.
QString NotchState::phaseName() const
{
    switch (m_phase) {
    case NotchPhase::closed:
        return QStringLiteral("closed");
    case NotchPhase::peek:
        return QStringLiteral("peek");
    case NotchPhase::expanded:
        return QStringLiteral("expanded");
    case NotchPhase::live:
        break;
    }
    return QStringLiteral("live");
}

QString NotchState::liveContentName() const
{
    switch (m_liveContent) {
    case NotchLiveContent::working:
        return QStringLiteral("working");
    case NotchLiveContent::confirm:
        return QStringLiteral("confirm");
    case NotchLiveContent::question:
        return QStringLiteral("question");
    case NotchLiveContent::result:
        return QStringLiteral("result");
    case NotchLiveContent::card:
        break;
    }
    return QStringLiteral("card");
}

namespace {

// Each app and the totals carry raw numbers next to ready-made colours, so the thresholds stay in
// LoadColours. The two measured flags travel with the percentages, because a number alone does not
// tell whether it was measured.
QVariantMap loadData(const MacLoad &load)
{
    QVariantList apps;
    for (const MacLoad::App &app : load.topApps) {
        apps.append(QVariantMap{{QStringLiteral("pid"), app.pid},
                                {QStringLiteral("name"), app.name},
                                {QStringLiteral("cpu"), app.cpu},
                                {QStringLiteral("cpuText"), NotchCardTexts::share(app.cpu)},
                                {QStringLiteral("cpuColor"), LoadColours::forLoad(app.cpu)},
                                {QStringLiteral("memoryMB"), app.memoryMB}});
    }
    return {{QStringLiteral("cpu"), load.cpuPercent},
            {QStringLiteral("memory"), load.memoryPercent},
            {QStringLiteral("cpuMeasured"), load.cpuMeasured},
            {QStringLiteral("memoryMeasured"), load.memoryMeasured},
            {QStringLiteral("verdict"), load.verdict()},
            {QStringLiteral("cpuColor"), LoadColours::forLoad(load.cpuPercent)},
            {QStringLiteral("memoryColor"), LoadColours::forLoad(load.memoryPercent)},
            {QStringLiteral("apps"), apps}};
}

// The capacity and the cycle count are optional: when unknown their keys are left out instead of
// being set to 0, so a reader has to check for the key. The health colour depends on the capacity
// and comes and goes with it.
QVariantMap batteryData(const BatteryInfo &info)
{
    QVariantMap data{{QStringLiteral("charge"), info.charge},
                     {QStringLiteral("charging"), info.charging},
                     {QStringLiteral("onPower"), info.onPower},
                     {QStringLiteral("status"), info.status()},
                     {QStringLiteral("verdict"), info.verdict()},
                     {QStringLiteral("fillColor"), LoadColours::forCharge(info.charge, info.charging)},
                     {QStringLiteral("verdictWarns"), NotchCardTexts::conditionWarns(info.condition)}};
    if (info.maximumCapacity) {
        data.insert(QStringLiteral("maximumCapacity"), *info.maximumCapacity);
        data.insert(QStringLiteral("healthColor"), LoadColours::forHealth(*info.maximumCapacity));
    }
    if (info.cycles)
        data.insert(QStringLiteral("cycles"), *info.cycles);
    return data;
}

QString stageName(JokeStage::Kind kind)
{
    switch (kind) {
    case JokeStage::Kind::fetching:
        return QStringLiteral("fetching");
    case JokeStage::Kind::telling:
        return QStringLiteral("telling");
    case JokeStage::Kind::landed:
        return QStringLiteral("landed");
    case JokeStage::Kind::failed:
        break;
    }
    return QStringLiteral("failed");
}

} // namespace

// Builds a fresh map on every call; it is empty without a card. The tool and working keys are
// there for every card, and the rest depends on the kind it holds, so a kind without a branch
// below gives just those two.
QVariantMap NotchState::cardData() const
{
    if (!m_card)
        return {};
    QVariantMap data{{QStringLiteral("tool"), NotchTools::rawValue(m_card->tool())},
                     {QStringLiteral("working"), m_card->isWorking()}};
    if (const auto *slow = std::get_if<NotchCard::Slow>(&m_card->value)) {
        // The figures may still be missing; then the key is absent, not an empty map.
        if (slow->load)
            data.insert(QStringLiteral("load"), loadData(*slow->load));
    } else if (const auto *color = std::get_if<NotchCard::Color>(&m_card->value)) {
        data.insert(QStringLiteral("hex"), color->hex);
        // The decimal text is made from the colour at each call, while the hex code is the one
        // stored in the card.
        data.insert(QStringLiteral("rgb"), ColorPick::rgbText(color->color));
        data.insert(QStringLiteral("color"), color->color);
    } else if (const auto *battery = std::get_if<NotchCard::Battery>(&m_card->value)) {
        if (battery->info)
            data.insert(QStringLiteral("battery"), batteryData(*battery->info));
        // Independent of the figures: both keys can be present, and NotchIsland::size then lets
        // the error win, so a view has to do the same to fit.
        if (battery->error)
            data.insert(QStringLiteral("error"), *battery->error);
    } else if (const auto *joke = std::get_if<NotchCard::Joke>(&m_card->value)) {
        data.insert(QStringLiteral("stage"), stageName(joke->stage.kind));
        data.insert(QStringLiteral("message"), joke->stage.message);
    }
    return data;
}

QVariantList NotchState::tools()
{
    QVariantList list;
    // The same list and titles that chipRowWidth measures, so the row fits what is listed here.
    for (NotchTool tool : NotchTools::all()) {
        list.append(QVariantMap{{QStringLiteral("id"), NotchTools::rawValue(tool)},
                                {QStringLiteral("title"), NotchTools::chipTitle(tool)},
                                {QStringLiteral("symbol"), NotchTools::chipSymbol(tool)}});
    }
    return list;
}

} // namespace tarnbolt
