/*
 * Reads and drives the objects of other applications over the AT-SPI accessibility bus, a D-Bus
 * bus separate from the session bus. Questions about an object are answered from its facts, kept
 * for one round of reads, or by call and callAll, which send the requests and enforce the time
 * limits. beginReading opens a round by dropping the facts, the list of silent applications and
 * the old deadline, while the remembered focus and process ids outlive it. children learns a whole
 * batch of siblings at once, so that a walk down the tree needs few round trips. Focus events
 * arrive on the side through onStateChanged and fill m_focused, which focusedElement consults
 * before it searches the tree.
 */
#include "platform/accessibility/AtSpiAccessibility.h"

#include "util/log/Log.h"

#include <QDBusArgument>
#include <QDBusError>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QMap>

#include <atomic>

namespace tarnbolt::platform {

namespace {

const QString kRegistry = QStringLiteral("org.a11y.atspi.Registry");
const QString kRootPath = QStringLiteral("/org/a11y/atspi/accessible/root");
const QString kAccessible = QStringLiteral("org.a11y.atspi.Accessible");
const QString kTextInterface = QStringLiteral("org.a11y.atspi.Text");
const QString kEditableText = QStringLiteral("org.a11y.atspi.EditableText");
const QString kValue = QStringLiteral("org.a11y.atspi.Value");
const QString kAction = QStringLiteral("org.a11y.atspi.Action");
const QString kComponent = QStringLiteral("org.a11y.atspi.Component");
const QString kSelection = QStringLiteral("org.a11y.atspi.Selection");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");
// The registry takes the event under this joined name. On the bus the same event arrives as the
// signal StateChanged of org.a11y.atspi.Event.Object with "focused" as its first argument, which
// is what onStateChanged compares.
const QString kFocusEvent = QStringLiteral("object:state-changed:focused");

// AT-SPI state bits (AtspiStateType).
enum : int {
    // These are bit positions, not masks, and are tested with has. GetState delivers the set as
    // two 32-bit words, low word first, so positions from 32 up lie in the second one: kReadOnly
    // is bit 43 - 32 = 11 there.
    kActive = 1,
    kChecked = 4,
    kDefunct = 6,
    kEditable = 7,
    kExpandable = 9,
    kExpanded = 10,
    kFocused = 12,
    kMultiLine = 17,
    kShowing = 25,
    kManagesDescendants = 31,
    kSelected = 23,
    kVisible = 30,
    kReadOnly = 43,
};
// Role numbers as GetRole reports them. The value branch of stringAttribute, isSecure and
// selectInParent decide by these raw numbers, not by the names of axRoleName.
constexpr uint kPasswordRole = 40;
constexpr uint kCheckBoxRole = 7;
constexpr uint kRadioButtonRole = 44;
constexpr uint kToggleButtonRole = 62;
constexpr uint kCheckMenuItemRole = 8;
constexpr uint kComboBoxRole = 11;
constexpr uint kRadioMenuItemRole = 45;
constexpr uint kMenuItemRole = 35;
constexpr uint kListBoxRole = 98;
constexpr uint kSliderRole = 51;
constexpr uint kSpinButtonRole = 52;
// The relation of an object to the objects that label it (ATSPI_RELATION_LABELLED_BY).
constexpr uint kLabelledBy = 2;
// The relation to the objects it controls (ATSPI_RELATION_CONTROLLER_FOR: aria-controls).
constexpr uint kControllerFor = 3;
// Names of the actions that press a control, the likeliest first: the
// toolkits' own, then Chromium's for check boxes and radio buttons ("check",
// "uncheck"), pop-ups and custom combo boxes ("open", "expand"), and the
// default action of an element that only passes a click to its ancestor;
// last Firefox's for a combo box whose list is open ("close", "collapse").
// Never "showContextMenu".
const QStringList kPressActions = {
    QStringLiteral("press"),  QStringLiteral("click"),     QStringLiteral("activate"), QStringLiteral("toggle"),
    QStringLiteral("check"),  QStringLiteral("uncheck"),   QStringLiteral("jump"),     QStringLiteral("select"),
    QStringLiteral("open"),   QStringLiteral("expand"),    QStringLiteral("dodefault"), QStringLiteral("clickancestor"),
    QStringLiteral("close"),  QStringLiteral("collapse")};
// The title of an application object is returned as it is, without comparing it with any text.
constexpr uint kApplicationRole = 75;

// How much of a long text a bounded read takes.
constexpr qsizetype kTextWindow = 20000;
// How many objects the search for a focused object may look at.
constexpr int kFocusSearchBudget = 1500;
// The application is depth 0 and its windows are depth 1, so the search looks at objects down to
// depth 12 and gives up on a branch at 13.
constexpr int kFocusSearchDepth = 12;
// Shared by the other walks too: chosenItem, the look for the active window and selectInParent
// also take at most this many children of one object.
constexpr int kFocusSearchChildren = 200;

// The set must be 64 bits wide here; in a 32-bit value the shift for kReadOnly would go past its
// end.
bool has(quint64 states, int bit)
{
    return (states >> bit) & 1u;
}

// An "a(so)" list of object references.
std::optional<QList<AccessibleElement>> references(const QVariant &value)
{
    // No value tells "not a list of references" from a list that is empty: an object without
    // children gives an empty list here, and a reply of another shape gives none.
    if (!value.canConvert<QDBusArgument>())
        return std::nullopt;
    // The argument has to be const: QDBusArgument picks its reading overloads of beginArray and
    // beginStructure for const objects, and the non-const ones write instead.
    const QDBusArgument argument = value.value<QDBusArgument>();
    // The signature is compared before anything is extracted, because the loop below assumes a
    // string and an object path in every structure.
    if (argument.currentSignature() != QLatin1String("a(so)"))
        return std::nullopt;
    QList<AccessibleElement> list;
    argument.beginArray();
    while (!argument.atEnd()) {
        QString service;
        QDBusObjectPath path;
        argument.beginStructure();
        argument >> service >> path;
        argument.endStructure();
        list.append({service, path.path()});
    }
    argument.endArray();
    return list;
}

// A "(so)" object reference.
std::optional<AccessibleElement> reference(const QVariant &value)
{
    // Follows the same rules as references, for a single structure. The null reference of AT-SPI
    // passes as an ordinary one, so callers that can receive it compare the path themselves.
    if (!value.canConvert<QDBusArgument>())
        return std::nullopt;
    const QDBusArgument argument = value.value<QDBusArgument>();
    if (argument.currentSignature() != QLatin1String("(so)"))
        return std::nullopt;
    QString service;
    QDBusObjectPath path;
    argument.beginStructure();
    argument >> service >> path;
    argument.endStructure();
    return AccessibleElement{service, path.path()};
}

// An "au" list, delivered either demarshalled or as an argument.
QList<uint> unsignedList(const QVariant &value)
{
    // QtDBus hands a container over undecoded when it has no ready conversion for it, and the
    // stream operator then reads it. Any other value falls through to the plain conversion, which
    // gives an empty list if it does not fit.
    if (value.canConvert<QDBusArgument>()) {
        QList<uint> list;
        value.value<QDBusArgument>() >> list;
        return list;
    }
    return value.value<QList<uint>>();
}

// Takes off the one variant wrapper that Properties.Get puts around its answer; a value without it
// passes unchanged.
QVariant unwrapped(const QVariant &value)
{
    if (value.canConvert<QDBusVariant>())
        return value.value<QDBusVariant>().variant();
    return value;
}

} // namespace

// Qt keeps named connections in one table for the process, so each instance takes a number of its
// own: the first is "tarnbolt-accessibility-1", the next ends in 2. With a shared name, destroying
// one instance would close the other's connection. Members are initialised in the order the class
// declares them, so m_connectionName must be declared before m_bus, which is built from it.
AtSpiAccessibility::AtSpiAccessibility(Timing timing)
    : m_timing(timing)
    , m_connectionName(QStringLiteral("tarnbolt-accessibility-%1").arg([] {
        static std::atomic<int> counter{0};
        return ++counter;
    }()))
    , m_bus(m_connectionName)
{
}

AtSpiAccessibility::AtSpiAccessibility()
    : AtSpiAccessibility(Timing{})
{
}

AtSpiAccessibility::~AtSpiAccessibility()
{
    // The named connection lives in Qt's table and not in m_bus alone, so it has to be taken out
    // by name.
    if (m_connected)
        QDBusConnection::disconnectFromBus(m_connectionName);
}

void AtSpiAccessibility::startTracking()
{
    // Tracking starts once per object. After that, finding the bus again is the work of
    // ensureConnected, which does not come back here.
    if (m_tracking)
        return;
    m_tracking = true;
    if (m_connected || m_addressCall)
        return;
    // An address in the environment needs no question to the session bus, so the connection is
    // made right here and no address call is left pending.
    const QByteArray given = qgetenv("AT_SPI_BUS_ADDRESS");
    if (!given.isEmpty()) {
        connectWith(QString::fromUtf8(given));
        return;
    }
    QDBusConnection session = QDBusConnection::sessionBus();
    if (!session.isConnected())
        return;
    const QDBusMessage ask = QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                                                            QStringLiteral("org.a11y.Bus"), QStringLiteral("GetAddress"));
    // The address is asked for without waiting, so that the caller is not held up. If a read comes
    // before the answer, ensureConnected takes this same call over and waits for it. The watcher
    // is a child of this object and goes with it.
    m_addressCall = new QDBusPendingCallWatcher(session.asyncCall(ask, int(m_timing.callTimeout.count())), this);
    connect(m_addressCall, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *watcher) {
        // The pointers differ when ensureConnected has taken the call over: it reads the answer
        // and deletes the watcher itself, so this handler must not connect or delete a second
        // time.
        if (watcher != m_addressCall)
            return;
        m_addressCall = nullptr;
        watcher->deleteLater();
        const QDBusPendingReply<QString> reply = *watcher;
        if (reply.isError() || reply.value().isEmpty())
            return;
        connectWith(reply.value());
    });
}

// Opens the bus at the given address and subscribes to focus events. Both the delayed answer and
// the blocking path end here; a call while already connected changes nothing, which keeps the
// subscription single.
void AtSpiAccessibility::connectWith(const QString &address)
{
    if (m_connected)
        return;
    if (address.isEmpty())
        return;
    m_bus = QDBusConnection::connectToBus(address, m_connectionName);
    m_connected = m_bus.isConnected();
    if (!m_connected) {
        // A failed connection still holds its name in Qt's table, and connectToBus gives back
        // whatever is stored under a name. Taking it out lets the next attempt open a fresh
        // connection.
        QDBusConnection::disconnectFromBus(m_connectionName);
        logLine(QStringLiteral("accessibility bus not reachable: ") + m_bus.lastError().message());
        return;
    }
    // Follow the focus of every application. The registry tells the
    // applications that someone listens, and they start sending the event.
    m_bus.connect(QString(), QString(), QStringLiteral("org.a11y.atspi.Event.Object"), QStringLiteral("StateChanged"),
                  this, SLOT(onStateChanged(QDBusMessage)));
    QDBusMessage registration = QDBusMessage::createMethodCall(
        kRegistry, QStringLiteral("/org/a11y/atspi/registry"), QStringLiteral("org.a11y.atspi.Registry"),
        QStringLiteral("RegisterEvent"));
    registration.setArguments({kFocusEvent, QStringList(), QString()});
    // The answer is not waited for or looked at. If the registration fails, no focus is remembered
    // from events, and focusedElement still has its search of the tree.
    m_bus.asyncCall(registration, int(m_timing.callTimeout.count()));
}

// Answers whether the bus can be used, and finds it if need be. It goes through three stages: a
// connection that still lives, the address call that startTracking left pending, and one blocking
// question per round. callAll runs it before each batch, so a lost bus is noticed at the next
// read.
bool AtSpiAccessibility::ensureConnected()
{
    if (m_connected && !m_bus.isConnected()) {
        // The bus went away (its launcher ended); find it again.
        QDBusConnection::disconnectFromBus(m_connectionName);
        // With the flag down, the steps below connect again, and connectWith renews the event
        // subscription, which ended with the old connection.
        m_connected = false;
        m_addressCall = nullptr;
    }
    if (m_connected)
        return true;
    // A read may come before anyone called startTracking. Starting it here either connects at once
    // from the environment or leaves an address call that is waited for just below.
    if (!m_tracking)
        startTracking();
    if (m_connected)
        return true;
    if (m_addressCall) {
        // The address was asked for at start; wait for it (bounded by the call's time-out).
        QDBusPendingCallWatcher *watcher = m_addressCall;
        // Cleared before waiting, so that the finished handler, should it still run for this
        // watcher, sees another pointer and leaves the answer alone.
        m_addressCall = nullptr;
        watcher->waitForFinished();
        const QDBusPendingReply<QString> reply = *watcher;
        watcher->deleteLater();
        if (!reply.isError() && !reply.value().isEmpty())
            connectWith(reply.value());
        return m_connected;
    }
    // Not there at start: ask again, once a round, in case the desktop
    // started its accessibility bus since.
    if (m_askedThisRound)
        return false;
    // Set before the attempt and not after a success. On a desktop without an accessibility bus
    // the other reads of the round then fail at once instead of each waiting for a time-out.
    m_askedThisRound = true;
    const QByteArray given = qgetenv("AT_SPI_BUS_ADDRESS");
    if (!given.isEmpty()) {
        connectWith(QString::fromUtf8(given));
        return m_connected;
    }
    const QDBusMessage ask = QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                                                            QStringLiteral("org.a11y.Bus"), QStringLiteral("GetAddress"));
    // This is a plain blocking call that runs no event loop, so no event handler of the program
    // can run in the middle of a read.
    const QDBusMessage reply = QDBusConnection::sessionBus().call(ask, QDBus::Block, int(m_timing.callTimeout.count()));
    if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty())
        connectWith(reply.arguments().first().toString());
    return m_connected;
}

// Everything learnt about objects is valid for one round only, so a caller has to come here before
// it reads again, or it sees the old states and texts. References obtained from facts must not be
// held across this call. m_focused and m_pids stay: the focus was learnt from past events that are
// not repeated, and the process behind a bus name does not change.
void AtSpiAccessibility::beginReading()
{
    m_askedThisRound = false;
    m_silent.clear();
    m_facts.clear();
    m_round = QDeadlineTimer(m_timing.roundBudget);
}

// Sends all the calls first and collects the answers afterwards, so a batch costs about as long as
// its slowest answer and not the sum of them. The result has one entry for each call, in the same
// order; an entry is empty when the call was skipped, failed or went unanswered. Callers rely on
// that order to match answers to questions.
QList<std::optional<QVariantList>> AtSpiAccessibility::callAll(const QList<Call> &calls)
{
    QList<std::optional<QVariantList>> results(calls.size());
    if (calls.isEmpty() || !ensureConnected())
        return results;
    QList<std::optional<QDBusPendingCall>> pending;
    pending.reserve(calls.size());
    for (const Call &one : calls) {
        // An application that let one call go unanswered is not asked again this round. Without
        // this, each further object of a hung application would cost another full time-out.
        if (one.service.isEmpty() || m_silent.contains(one.service)) {
            pending.append(std::nullopt);
            continue;
        }
        qint64 timeout = m_timing.callTimeout.count();
        if (!m_round.isForever()) {
            // The budget covers the round as a whole. With 80 ms left and a call time-out of 250
            // ms, say, the call gets 80 ms; with nothing left it is not sent, and its application
            // counts as silent from then on.
            const qint64 left = m_round.remainingTime();
            if (left <= 0) {
                m_silent.insert(one.service);
                pending.append(std::nullopt);
                continue;
            }
            timeout = qMin(timeout, left);
        }
        QDBusMessage message = QDBusMessage::createMethodCall(one.service, one.path, one.interface, one.method);
        message.setArguments(one.arguments);
        pending.append(m_bus.asyncCall(message, int(timeout)));
    }
    // Each entry of pending stands at the index of its call, with an empty one for a skipped call,
    // so i addresses the call, its answer and its result alike.
    for (qsizetype i = 0; i < calls.size(); ++i) {
        if (!pending[i])
            continue;
        pending[i]->waitForFinished();
        const QDBusMessage reply = pending[i]->reply();
        if (reply.type() != QDBusMessage::ReplyMessage) {
            // Only errors that mean nobody answered make an application silent. Others, such as an
            // unknown method or interface, are the reply of a live application whose object lacks
            // the feature, and they just leave this one result empty.
            const QString error = reply.errorName();
            if (error == QLatin1String("org.freedesktop.DBus.Error.NoReply")
                || error == QLatin1String("org.freedesktop.DBus.Error.Timeout")
                || error == QLatin1String("org.freedesktop.DBus.Error.ServiceUnknown")
                || error == QLatin1String("org.freedesktop.DBus.Error.Disconnected"))
                m_silent.insert(calls[i].service);
            continue;
        }
        results[i] = reply.arguments();
    }
    return results;
}

// A batch of one, so single calls obey the same time limits and silence rule. callAll returns an
// entry for each call even when there is no bus, which makes constFirst valid here.
std::optional<QVariantList> AtSpiAccessibility::call(const QString &service, const QString &path,
                                                     const QString &interface, const QString &method,
                                                     const QVariantList &arguments)
{
    return callAll({Call{service, path, interface, method, arguments}}).constFirst();
}

// Fills m_facts for a list of objects in at most two batches: first role and states for all, then,
// for two objects or more, what a walk over the tree is likely to ask next. Objects already known
// this round are skipped, and one that appears twice is asked once.
void AtSpiAccessibility::learn(const QList<AccessibleElement> &elements)
{
    // Role and states first: what else is asked depends on them, and a
    // password field's text is never asked for at all.
    QList<Call> calls;
    QList<AccessibleElement> asked;
    for (const AccessibleElement &element : elements) {
        if (m_facts.value(element).known || asked.contains(element))
            continue;
        asked.append(element);
        calls.append({element.service, element.path, kAccessible, QStringLiteral("GetRole"), {}});
        // Two calls for each object, always in this order: the answers for asked[i] stand at 2 * i
        // and 2 * i + 1. A further call added here would have to change both indices below.
        calls.append({element.service, element.path, kAccessible, QStringLiteral("GetState"), {}});
    }
    const auto roles = callAll(calls);
    for (qsizetype i = 0; i < asked.size(); ++i) {
        Facts &known = m_facts[asked[i]];
        // Marked as known even if both answers are missing. The role then stays 0, which the rest
        // of the code reads as an object that cannot be read, and it is not asked again this
        // round.
        known.known = true;
        if (const auto &role = roles[2 * i]; role && !role->isEmpty())
            known.role = role->first().toUInt();
        if (const auto &state = roles[2 * i + 1]; state && !state->isEmpty()) {
            // The two words are joined into one set. For example, the words 0x80 and 0x800 give
            // bit 7 (kEditable) and bit 32 + 11 = 43 (kReadOnly). If only one word came, value(1)
            // is 0 and the upper half stays empty.
            const QList<uint> bits = unsignedList(state->first());
            if (!bits.isEmpty())
                known.states = bits.value(0) | (quint64(bits.value(1)) << 32);
        }
    }
    // Fetching ahead pays for siblings, which a caller usually goes through one after the other.
    // For a single object, the usual call from facts, the name, text and children are fetched when
    // someone asks for them.
    if (elements.size() < 2)
        return;

    // Then, for the objects whose role carries text, their name,
    // description and text; for the others their children.
    static const QStringList kTextRoles = {QStringLiteral("AXStaticText"), QStringLiteral("AXTextField"),
                                           QStringLiteral("AXTextArea"), QStringLiteral("AXHeading"),
                                           QStringLiteral("AXLink")};
    enum Kind { name, description, content, childList };
    calls.clear();
    // Runs parallel to calls: each append to one needs its append to the other, since an answer is
    // matched to its object and field by index alone.
    QList<std::pair<AccessibleElement, Kind>> wanted;
    for (const AccessibleElement &element : asked) {
        const Facts &known = m_facts[element];
        // A password field leaves the loop here, before its text could be requested. An object
        // whose role could not be read is treated the same way.
        if (known.role == 0 || known.role == kPasswordRole || has(known.states, kDefunct))
            continue;
        const QString role = axRoleName(known.role, has(known.states, kMultiLine), has(known.states, kEditable));
        if (kTextRoles.contains(role)) {
            calls.append({element.service, element.path, kProperties, QStringLiteral("Get"), {kAccessible, QStringLiteral("Name")}});
            wanted.append({element, name});
            calls.append({element.service, element.path, kProperties, QStringLiteral("Get"),
                          {kAccessible, QStringLiteral("Description")}});
            wanted.append({element, description});
            calls.append({element.service, element.path, kTextInterface, QStringLiteral("GetText"), {0, int(kTextWindow)}});
            wanted.append({element, content});
        }
        // Asked for text objects as well as for the others. Containers that make their rows on
        // demand are left out, because a full list would make them create every row; children
        // fetches those by index.
        if (!has(known.states, kManagesDescendants)) {
            calls.append({element.service, element.path, kAccessible, QStringLiteral("GetChildren"), {}});
            wanted.append({element, childList});
        }
    }
    const auto answers = callAll(calls);
    for (qsizetype i = 0; i < wanted.size(); ++i) {
        Facts &known = m_facts[wanted[i].first];
        const std::optional<QVariantList> &answer = answers[i];
        const bool ok = answer && !answer->isEmpty();
        // A name, description or text that failed stays unset, so the later reader asks once more
        // by itself. A failed child list is recorded as read with no value, and children then
        // answers none for the rest of the round without asking.
        switch (wanted[i].second) {
        case name:
            if (ok)
                known.name = unwrapped(answer->first()).toString();
            break;
        case description:
            if (ok)
                known.description = unwrapped(answer->first()).toString();
            break;
        case content:
            if (ok) {
                known.text = answer->first().toString();
                // Records that the text may be cut at this length, so that text knows when a
                // longer read is needed.
                known.textLimit = kTextWindow;
            }
            break;
        case childList:
            known.childrenRead = true;
            known.children = ok ? references(answer->first()) : std::nullopt;
            break;
        }
    }
}

std::optional<QVariant> AtSpiAccessibility::property(const AccessibleElement &element, const QString &interface,
                                                     const QString &name)
{
    const auto reply = call(element.service, element.path, kProperties, QStringLiteral("Get"), {interface, name});
    if (!reply || reply->isEmpty())
        return std::nullopt;
    return unwrapped(reply->first());
}

// The way to an object's facts: learns role and states on first use in the round and answers from
// memory afterwards. The reference points into m_facts, and learning about another object may move
// the entry, so copy what is needed before reading on. A role of 0 means that the object could not
// be read.
AtSpiAccessibility::Facts &AtSpiAccessibility::facts(const AccessibleElement &element)
{
    if (!m_facts.value(element).known)
        learn({element});
    return m_facts[element];
}

bool AtSpiAccessibility::implements(const AccessibleElement &element, const QString &interface)
{
    Facts &known = facts(element);
    if (!known.interfaces) {
        const auto reply = call(element.service, element.path, kAccessible, QStringLiteral("GetInterfaces"));
        // A failed answer is stored as an empty list, so for the rest of the round the object
        // counts as having no interfaces.
        known.interfaces = reply && !reply->isEmpty() ? reply->first().toStringList() : QStringList();
    }
    return known.interfaces->contains(interface);
}

bool AtSpiAccessibility::isSecure(const AccessibleElement &element)
{
    // An object whose role cannot be read counts as secure: nothing is read
    // from it or written to it.
    const Facts &known = facts(element);
    return known.role == kPasswordRole || known.role == 0;
}

// Returns the object's text from its start, read up to limit characters, or whole when limit is
// negative. The result can be longer than limit when a longer read is already in memory. It does
// not check for password fields itself; the value and title branches of stringAttribute ask
// isSecure before they come here.
std::optional<QString> AtSpiAccessibility::text(const AccessibleElement &element, qsizetype limit)
{
    Facts &known = facts(element);
    if (known.textMissing)
        return std::nullopt;
    // The text in memory serves if it was read whole or at least as far as now wanted. After learn
    // has read 20000 characters, a request for 500 is answered from memory, while a request for
    // the whole text (-1) goes to the application again.
    const bool haveEnough = known.text && (known.textLimit < 0 || (limit >= 0 && limit <= known.textLimit));
    if (!haveEnough) {
        const int end = limit < 0 ? -1 : int(limit);
        const auto reply = call(element.service, element.path, kTextInterface, QStringLiteral("GetText"), {0, end});
        if (!reply || reply->isEmpty()) {
            // Most objects of a tree carry no text, so a failure is remembered and costs one call
            // per round.
            known.textMissing = true;
            return std::nullopt;
        }
        known.text = reply->first().toString();
        known.textLimit = limit;
    }
    return known.text;
}

// Asks the session bus directly and not the accessibility bus, so it works before any connection
// is made and takes nothing from the round's budget. No answer within the call time-out counts as
// switched off.
bool AtSpiAccessibility::isTrusted()
{
    QDBusMessage message = QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                                                          kProperties, QStringLiteral("Get"));
    message.setArguments({QStringLiteral("org.a11y.Status"), QStringLiteral("IsEnabled")});
    const QDBusMessage reply = QDBusConnection::sessionBus().call(message, QDBus::Block, int(m_timing.callTimeout.count()));
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return false;
    return unwrapped(reply.arguments().first()).toBool();
}

bool AtSpiAccessibility::requestTrust()
{
    QDBusMessage message = QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                                                          kProperties, QStringLiteral("Set"));
    // Set takes its value as a variant. A bare true would travel as a plain boolean, and the
    // message would not match the method's signature.
    message.setArguments(
        {QStringLiteral("org.a11y.Status"), QStringLiteral("IsEnabled"), QVariant::fromValue(QDBusVariant(true))});
    // The reply is not examined, because the switch is read back right after and that result is
    // what counts.
    QDBusConnection::sessionBus().call(message, QDBus::Block, int(m_timing.callTimeout.count()));
    return isTrusted();
}

// Finds the application by process id: the registry's root lists the applications, the bus itself
// tells the process behind each name, and the first application in the registry's order whose
// process matches is returned. Names already in m_pids are not asked for again, so repeated
// lookups usually need only the list. A name whose process could not be found out is not stored
// and is asked for the next time.
std::optional<AccessibleElement> AtSpiAccessibility::applicationElement(qint64 pid)
{
    if (pid <= 0)
        return std::nullopt;
    const auto reply = call(kRegistry, kRootPath, kAccessible, QStringLiteral("GetChildren"));
    if (!reply || reply->isEmpty())
        return std::nullopt;
    const auto applications = references(reply->first());
    if (!applications)
        return std::nullopt;
    // The bus knows which process owns each application's name; ask for all
    // the names not yet known at once.
    QList<Call> calls;
    QStringList asked;
    for (const AccessibleElement &application : *applications) {
        if (m_pids.contains(application.service) || asked.contains(application.service))
            continue;
        asked.append(application.service);
        calls.append({QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                      QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetConnectionUnixProcessID"),
                      {application.service}});
    }
    const auto owners = callAll(calls);
    for (qsizetype i = 0; i < asked.size(); ++i) {
        if (owners[i] && !owners[i]->isEmpty())
            m_pids.insert(asked[i], qint64(owners[i]->first().toUInt()));
    }
    for (const AccessibleElement &application : *applications) {
        // The default of -1 cannot match, since pid was checked to be above zero, so an
        // application with an unknown process is passed over.
        if (m_pids.value(application.service, -1) == pid)
            return application;
    }
    return std::nullopt;
}

// Answers from the focus remembered for this application if that object can still be read, and
// searches the tree otherwise. The remembered object wins even if it does not hold the focus at
// this moment, which is what makes an application in the background answer at all.
std::optional<AccessibleElement> AtSpiAccessibility::focusedElement(const AccessibleElement &application)
{
    // The object that last took the focus, while it still exists.
    const auto remembered = m_focused.constFind(application.service);
    // Keyed by the application's name on the bus, the same name that onStateChanged takes from the
    // sender of the event.
    if (remembered != m_focused.cend()) {
        const AccessibleElement element = *remembered;
        const Facts &known = facts(element);
        if (known.role != 0 && !has(known.states, kDefunct))
            return element;
    }
    // Otherwise the object that has it now: the application is still in front.
    // It is remembered like a focus event, for when our window comes forward
    // and the toolkit drops the field's focused state.
    int budget = kFocusSearchBudget;
    std::optional<AccessibleElement> found = searchFocus(application, 0, budget);
    if (found)
        m_focused.insert(application.service, *found);
    return found;
}

// Finds the name of the chosen item of a combo box or list box, level by level from the box down
// to depth 3. A selected object below the box counts as chosen; where none is marked, an object
// with a Selection is asked for its first selected child. An item with neither name nor text does
// not end the search.
std::optional<QString> AtSpiAccessibility::chosenItem(const AccessibleElement &comboBox)
{
    // The list is a child of the box (Chromium's menu, GTK's menu or tree);
    // its items lie one or two levels below.
    QList<std::pair<AccessibleElement, int>> queue = {{comboBox, 0}};
    // Bounds the objects looked at, since a long list would otherwise be read to its end when
    // nothing in it is marked.
    int budget = 200;
    while (!queue.isEmpty() && budget-- > 0) {
        const auto [element, depth] = queue.takeFirst();
        std::optional<AccessibleElement> chosen;
        // The box itself is left out at depth 0: it can be a selected item of something that holds
        // it, and would then be reported as its own choice.
        if (depth > 0 && has(facts(element).states, kSelected)) {
            chosen = element;
        } else if (implements(element, kSelection)) {
            // GTK marks no item; the box tells its chosen one.
            const auto reply = call(element.service, element.path, kSelection, QStringLiteral("GetSelectedChild"), {0});
            if (reply && !reply->isEmpty())
                chosen = reference(reply->first());
            // A Selection with nothing chosen may answer with the null object of AT-SPI, which has
            // a path but nothing to read.
            if (chosen && chosen->path == QLatin1String("/org/a11y/atspi/null"))
                chosen.reset();
        }
        if (chosen) {
            QString name = property(*chosen, kAccessible, QStringLiteral("Name")).value_or(QVariant()).toString();
            if (name.isEmpty())
                name = text(*chosen, kTextWindow).value_or(QString());
            if (!name.isEmpty())
                return name;
        }
        if (depth >= 3)
            continue;
        if (const auto list = children(element, kFocusSearchChildren)) {
            for (const AccessibleElement &child : *list)
                queue.append({child, depth + 1});
        }
    }
    return std::nullopt;
}

// Goes down the tree depth first and returns the first object with the focused state. The budget
// is passed by reference and shared by all branches, so a wide branch leaves less for those after
// it; when it is used up, the whole search ends with none.
std::optional<AccessibleElement> AtSpiAccessibility::searchFocus(const AccessibleElement &element, int depth,
                                                                 int &budget)
{
    if (budget <= 0 || depth > kFocusSearchDepth)
        return std::nullopt;
    --budget;
    const Facts &known = facts(element);
    if (known.role == 0 || has(known.states, kDefunct))
        return std::nullopt;
    if (has(known.states, kFocused))
        return element;
    // Only what is on screen can hold the focus; windows come without SHOWING in some toolkits.
    if (depth > 1 && !has(known.states, kShowing))
        return std::nullopt;
    const auto list = children(element, kFocusSearchChildren);
    if (!list)
        return std::nullopt;
    // The active window first.
    QList<AccessibleElement> ordered;
    // Only windows (the children at depth 0) are reordered. With windows A, B and C, of which B is
    // active, the order becomes B, A, C, so the budget goes first to where the focus most likely
    // is. Their states were learnt by children already, so this asks nothing new.
    for (const AccessibleElement &child : *list) {
        if (depth == 0 && has(facts(child).states, kActive))
            ordered.prepend(child);
        else
            ordered.append(child);
    }
    for (const AccessibleElement &child : ordered) {
        if (auto found = searchFocus(child, depth + 1, budget))
            return found;
    }
    return std::nullopt;
}

// Answers one attribute as text, from the round's facts where they suffice. A failed read and an
// attribute that is not handled here both give an empty text. New attributes that reveal content
// need the isSecure check that value and selectedText make first.
QString AtSpiAccessibility::stringAttribute(const AccessibleElement &element, const QString &attribute,
                                            qsizetype limit)
{
    if (attribute == QLatin1String(AXAttribute::role)) {
        const Facts &known = facts(element);
        if (known.role == 0)
            return {};
        return axRoleName(known.role, has(known.states, kMultiLine), has(known.states, kEditable));
    }
    if (attribute == QLatin1String(AXAttribute::subrole)) {
        const Facts &known = facts(element);
        return known.role == 0 ? QString() : axSubroleName(known.role);
    }
    if (attribute == QLatin1String(AXAttribute::title)) {
        // A failed read is stored as an empty name, so the property is asked for at most once more
        // in the round and the dereference below has a value.
        if (!facts(element).name)
            m_facts[element].name = property(element, kAccessible, QStringLiteral("Name")).value_or(QVariant()).toString();
        const QString name = *m_facts[element].name;
        // For example, a label named "Email" whose text is "Email" has no title, and the word is
        // given as its value; a field named "Email" that holds other text keeps its title. A
        // password field keeps its name as title without its text being read for the comparison.
        if (name.isEmpty() || facts(element).role == kApplicationRole)
            return name;
        // Toolkits name a label after its own text; the text is its value, so
        // that name is no title of its own.
        if (!isSecure(element)) {
            const std::optional<QString> content = text(element, kTextWindow);
            if (content && *content == name)
                return {};
        }
        return name;
    }
    if (attribute == QLatin1String(AXAttribute::description)) {
        if (!facts(element).description)
            m_facts[element].description =
                property(element, kAccessible, QStringLiteral("Description")).value_or(QVariant()).toString();
        return *m_facts[element].description;
    }
    if (attribute == QLatin1String(AXAttribute::value)) {
        if (isSecure(element))
            return {};
        // A choice control reads "1" when ticked, "0" when not.
        const Facts &known = facts(element);
        if (known.role == kCheckBoxRole || known.role == kRadioButtonRole || known.role == kToggleButtonRole
            || known.role == kCheckMenuItemRole || known.role == kRadioMenuItemRole)
            return has(known.states, kChecked) ? QStringLiteral("1") : QStringLiteral("0");
        // (The facts are copied: reading more may move them.)
        const uint role = known.role;
        const quint64 states = known.states;
        // A bounded request is raised to the window that learn reads. A limit of 100 becomes
        // 20000, which the text in memory already covers, so no call is needed; the result may
        // therefore be longer than the caller's limit.
        const std::optional<QString> content = text(element, limit < 0 ? -1 : qMax(limit, kTextWindow));
        // A choice box (an HTML select, a GTK combo box) tells its choice
        // by the item chosen in its list: Chromium's text for it is only the
        // object-replacement character, GTK's none at all.
        // A list box tells it the same way.
        if (((role == kComboBoxRole && !has(states, kEditable)) || role == kListBoxRole)
            && (!content || QString(*content).remove(QChar(0xFFFC)).trimmed().isEmpty())) {
            if (const std::optional<QString> chosen = chosenItem(element))
                return *chosen;
            // Without a chosen item a list box has no value. It ends here so that it does not fall
            // through to its placeholder text or to the Value interface.
            if (role == kListBoxRole)
                return {};
        }
        // A spin button with no text of its own (a part of a date) tells its number.
        const bool numeric = role == kSpinButtonRole || role == kSliderRole;
        // Any text, even an empty one, is the answer for a control that is not numeric. The Value
        // interface is asked only by a numeric control with an empty text and by an object that
        // has no text at all.
        if (content && !(numeric && content->isEmpty()))
            return *content;
        const auto number = property(element, kValue, QStringLiteral("CurrentValue"));
        // Written in the shortest form: 3.0 becomes "3" and 2.5 stays "2.5".
        return number ? QString::number(number->toDouble()) : QString();
    }
    if (attribute == QLatin1String(AXAttribute::expanded)) {
        // Read afresh: a press opens or closes the list within one round.
        const quint64 states = currentStates(element);
        // kExpanded is tested first because an open control usually has both states. One with
        // neither has no pop-up to tell of, and a failed read gives no states and so the same
        // empty answer.
        if (has(states, kExpanded))
            return QStringLiteral("1");
        return has(states, kExpandable) ? QStringLiteral("0") : QString();
    }
    // What the object's attributes tell (Chromium's and Firefox's names).
    static const QHash<QString, QString> objectAttributes = {
        {QString::fromLatin1(AXAttribute::placeholderValue), QStringLiteral("placeholder-text")},
        {QString::fromLatin1(AXAttribute::maxLength), QStringLiteral("maxlength")},
        {QString::fromLatin1(AXAttribute::inputName), QStringLiteral("html-input-name")},
        {QString::fromLatin1(AXAttribute::domIdentifier), QStringLiteral("id")},
    };
    if (const auto key = objectAttributes.constFind(attribute); key != objectAttributes.cend()) {
        // One call brings all the object's attributes, and the four names above are then answered
        // from the stored map. A failed call stores an empty map, so it is not repeated in the
        // round.
        if (!facts(element).attributes) {
            QMap<QString, QString> attributes;
            const auto reply = call(element.service, element.path, kAccessible, QStringLiteral("GetAttributes"));
            if (reply && !reply->isEmpty()) {
                const QVariant first = reply->first();
                if (first.canConvert<QDBusArgument>())
                    first.value<QDBusArgument>() >> attributes;
                else
                    attributes = first.value<QMap<QString, QString>>();
            }
            m_facts[element].attributes = attributes;
        }
        return m_facts[element].attributes->value(*key);
    }
    if (attribute == QLatin1String(AXAttribute::selectedText)) {
        if (isSecure(element))
            return {};
        // Reads the first selection only, as start and end offsets with the end not included. A
        // caret without a selection has equal offsets and gives an empty text.
        const auto range = call(element.service, element.path, kTextInterface, QStringLiteral("GetSelection"), {0});
        if (!range || range->size() < 2)
            return {};
        const int start = range->at(0).toInt();
        const int end = range->at(1).toInt();
        if (end <= start)
            return {};
        const auto selected = call(element.service, element.path, kTextInterface, QStringLiteral("GetText"), {start, end});
        return selected && !selected->isEmpty() ? selected->first().toString() : QString();
    }
    return {};
}

// Returns at most limit children and learns about all of them before it returns, so that the
// caller's next questions about role, states or text need no call for each child. None means that
// the children could not be read; an empty list means that there are none, or that limit was not
// above zero.
std::optional<QList<AccessibleElement>> AtSpiAccessibility::children(const AccessibleElement &element, int limit)
{
    if (limit <= 0)
        return QList<AccessibleElement>();
    Facts &known = facts(element);
    if (known.role == 0)
        return std::nullopt;
    std::optional<QList<AccessibleElement>> list;
    if (known.childrenRead) {
        list = known.children;
    } else if (!has(known.states, kManagesDescendants)) {
        const auto reply = call(element.service, element.path, kAccessible, QStringLiteral("GetChildren"));
        if (reply && !reply->isEmpty())
            list = references(reply->first());
        // The full list is stored before it is cut, so a later call with a larger limit in the
        // same round still finds the rest. A failure is stored too, as a list that was read and
        // has no value.
        Facts &updated = m_facts[element];
        updated.childrenRead = true;
        updated.children = list;
    } else {
        // A container of many rows made on demand (a big table or list):
        // ask for the first few one by one instead of making them all.
        const auto count = property(element, kAccessible, QStringLiteral("ChildCount"));
        if (!count)
            return std::nullopt;
        // A table with 50000 rows and a limit of 200 costs 200 calls in one batch, and the
        // remaining rows are never made. These children are not kept in the facts, so each call
        // fetches them again.
        const int wanted = qMin(count->toInt(), limit);
        QList<Call> calls;
        for (int i = 0; i < wanted; ++i)
            calls.append({element.service, element.path, kAccessible, QStringLiteral("GetChildAtIndex"), {i}});
        list = QList<AccessibleElement>();
        for (const auto &reply : callAll(calls)) {
            const auto child = reply && !reply->isEmpty() ? reference(reply->first()) : std::nullopt;
            // One missing child makes the whole answer none, so a caller never takes a list with
            // gaps for the true order.
            if (!child)
                return std::nullopt;
            list->append(*child);
        }
    }
    if (!list)
        return std::nullopt;
    if (list->size() > limit)
        list->resize(limit);
    learn(*list);
    return list;
}

// Needs three things at once: the editable state, no read-only state, and the EditableText
// interface. The states come from memory, so an object that fails on them costs no call for its
// interfaces.
bool AtSpiAccessibility::hasEditableText(const AccessibleElement &element)
{
    const Facts &known = facts(element);
    if (!has(known.states, kEditable) || has(known.states, kReadOnly))
        return false;
    return implements(element, kEditableText);
}

// Decides what setStringAttribute may write, and is asked by it before each write. A password
// field is refused here before anything else is looked at.
bool AtSpiAccessibility::isAttributeSettable(const AccessibleElement &element, const QString &attribute)
{
    if (attribute != QLatin1String(AXAttribute::selectedText) && attribute != QLatin1String(AXAttribute::value))
        return false;
    if (isSecure(element))
        return false;
    // A number is never set through its Value: Chromium ends at once when
    // one is (a spin button, a part of a date).
    if (attribute == QLatin1String(AXAttribute::value))
        return hasEditableText(element);
    // Inserting at the caret also needs the Text interface, which supplies the selection and the
    // caret position.
    return hasEditableText(element) && implements(element, kTextInterface);
}

// Replaces the selection or inserts at the caret, with three different measures of length.
// Positions count characters, the length given to InsertText is in UTF-8 bytes, and the caret
// moves by code points. For "né😀" at position 5 the length is 1 + 2 + 4 = 7 bytes, while the caret
// goes to 5 + 3 = 8; QString's own size would give 4, as the emoji takes two units there.
bool AtSpiAccessibility::insertAtCaret(const AccessibleElement &element, const QString &value)
{
    // Over the selection when there is one, else at the caret, else at the end.
    int position = -1;
    const auto range = call(element.service, element.path, kTextInterface, QStringLiteral("GetSelection"), {0});
    if (range && range->size() >= 2) {
        const int start = range->at(0).toInt();
        const int end = range->at(1).toInt();
        // Equal offsets mean that nothing is selected. The position then stays -1 and the caret
        // decides.
        if (start >= 0 && end > start) {
            const auto removed = call(element.service, element.path, kEditableText, QStringLiteral("DeleteText"),
                                      {start, end});
            if (!removed || removed->isEmpty() || !removed->first().toBool())
                return false;
            // After the deletion the new text belongs where the selection began. The caret is not
            // asked for, as toolkits differ in where they leave it.
            position = start;
        }
    }
    if (position < 0) {
        if (const auto caret = property(element, kTextInterface, QStringLiteral("CaretOffset")))
            position = caret->toInt();
    }
    // Still negative if the caret could not be read or the object reports none; the character
    // count is then the position after the last character.
    if (position < 0) {
        const auto count = property(element, kTextInterface, QStringLiteral("CharacterCount"));
        if (!count)
            return false;
        position = count->toInt();
    }
    // The length travels in bytes of UTF-8, which covers the toolkits that count characters too.
    const auto inserted = call(element.service, element.path, kEditableText, QStringLiteral("InsertText"),
                               {position, value, int(value.toUtf8().size())});
    if (!inserted || inserted->isEmpty() || !inserted->first().toBool())
        return false;
    // The caret goes after the new text, as after typing it.
    call(element.service, element.path, kTextInterface, QStringLiteral("SetCaretOffset"),
         {position + int(value.toUcs4().size())});
    // The text in memory is from before the insertion. Dropping it makes the next read in this
    // round fetch the new one.
    m_facts[element].text.reset();
    return true;
}

// Writes only after isAttributeSettable has agreed, so a password field is not reached, whatever
// the caller passes.
bool AtSpiAccessibility::setStringAttribute(const AccessibleElement &element, const QString &attribute,
                                            const QString &value)
{
    if (!isAttributeSettable(element, attribute))
        return false;
    if (attribute == QLatin1String(AXAttribute::selectedText))
        return insertAtCaret(element, value);
    const auto reply = call(element.service, element.path, kEditableText, QStringLiteral("SetTextContents"), {value});
    // Dropped whatever the reply says, since an application may have changed the text without its
    // answer arriving in time.
    m_facts[element].text.reset();
    return reply && !reply->isEmpty() && reply->first().toBool();
}

// Follows a link from one object to another. The parent and the relations are asked for on every
// call and not kept in the facts; the active window is found through children, which uses them.
std::optional<AccessibleElement> AtSpiAccessibility::elementAttribute(const AccessibleElement &element,
                                                                     const QString &attribute)
{
    if (attribute == QLatin1String(AXAttribute::parent)) {
        const auto parent = property(element, kAccessible, QStringLiteral("Parent"));
        if (!parent)
            return std::nullopt;
        auto found = reference(*parent);
        if (!found || found->path == QLatin1String("/org/a11y/atspi/null"))
            return std::nullopt;
        return found;
    }
    if (attribute == QLatin1String(AXAttribute::titleUIElement) || attribute == QLatin1String(AXAttribute::linkedUIElement)) {
        // Both attributes come out of the same relation set and differ only in the type looked
        // for.
        const uint wantedType = attribute == QLatin1String(AXAttribute::titleUIElement) ? kLabelledBy : kControllerFor;
        const auto reply = call(element.service, element.path, kAccessible, QStringLiteral("GetRelationSet"));
        if (!reply || reply->isEmpty() || !reply->first().canConvert<QDBusArgument>())
            return std::nullopt;
        const QDBusArgument argument = reply->first().value<QDBusArgument>();
        if (argument.currentSignature() != QLatin1String("a(ua(so))"))
            return std::nullopt;
        std::optional<AccessibleElement> related;
        argument.beginArray();
        // The reply is a list of relations, each a type and a list of targets. The loops read it
        // to the end even after a match, because every structure and array must be closed in turn;
        // only the first target of the wanted type is kept.
        while (!argument.atEnd()) {
            uint type = 0;
            argument.beginStructure();
            argument >> type;
            argument.beginArray();
            while (!argument.atEnd()) {
                QString service;
                QDBusObjectPath path;
                argument.beginStructure();
                argument >> service >> path;
                argument.endStructure();
                if (type == wantedType && !related)
                    related = AccessibleElement{service, path.path()};
            }
            argument.endArray();
            argument.endStructure();
        }
        argument.endArray();
        return related;
    }
    if (attribute == QLatin1String(AXAttribute::focusedWindow)) {
        const auto windows = children(element, kFocusSearchChildren);
        if (!windows)
            return std::nullopt;
        for (const AccessibleElement &window : *windows) {
            // Needs no further calls as a rule, because children has just learnt the states of
            // these windows.
            if (has(facts(window).states, kActive))
                return window;
        }
        return std::nullopt;
    }
    return std::nullopt;
}

// Returns the action names in lower case, each at the index that DoAction expects. That position
// is the contract: no entry may be dropped or moved.
QStringList AtSpiAccessibility::actionNames(const AccessibleElement &element)
{
    QStringList names;
    const auto reply = call(element.service, element.path, kAction, QStringLiteral("GetActions"));
    if (reply && !reply->isEmpty() && reply->first().canConvert<QDBusArgument>()) {
        const QDBusArgument argument = reply->first().value<QDBusArgument>();
        argument.beginArray();
        while (!argument.atEnd()) {
            QString name;
            QString description;
            QString keys;
            argument.beginStructure();
            argument >> name >> description >> keys;
            argument.endStructure();
            names.append(name.toLower());
        }
        argument.endArray();
    }
    // Chromium lists its actions without their names, Firefox with ";;" for
    // each; both give each name when asked for that one alone.
    const auto unnamed = [](const QString &name) { return name.isEmpty() || name.contains(u';'); };
    if (names.isEmpty() || std::any_of(names.cbegin(), names.cend(), unnamed)) {
        // The number of entries already received is used if there was a list, even one without
        // usable names. NActions is asked only when nothing came, and its answer is capped at 32
        // so that a wild number does not turn into a flood of calls.
        int count = int(names.size());
        if (count == 0) {
            const auto total = property(element, kAction, QStringLiteral("NActions"));
            count = total ? qMin(total->toInt(), 32) : 0;
        }
        QList<Call> calls;
        for (int i = 0; i < count; ++i)
            calls.append({element.service, element.path, kAction, QStringLiteral("GetName"), {i}});
        names.clear();
        // A name that could not be read becomes an empty entry and keeps its place. With "press",
        // a failure and "open", the last must stay at index 2, or DoAction would run the wrong
        // action.
        for (const auto &answer : callAll(calls))
            names.append(answer && !answer->isEmpty() ? answer->first().toString().toLower() : QString());
    }
    return names;
}

bool AtSpiAccessibility::performAction(const AccessibleElement &element, const QString &action)
{
    if (action != QLatin1String(AXAction::press) || !implements(element, kAction))
        return false;
    const QStringList names = actionNames(element);
    int index = -1;
    // The order of kPressActions decides, not the object's own. For an object that lists "click"
    // and then "press", "press" is found first and index 1 is performed. The entries there must be
    // in lower case, because actionNames lowers the names it returns.
    for (const QString &wanted : kPressActions) {
        index = int(names.indexOf(wanted));
        if (index >= 0)
            break;
    }
    if (index < 0)
        return false;
    // An option whose only action is "select" (Firefox's options of a
    // closed select) is chosen through the list's Selection: Firefox takes
    // that as the user's choice, while its "select" action changes nothing.
    if (names.at(index) == QLatin1String("select") && selectInParent(element))
        return true;
    // Also reached when selectInParent declined, so an option outside a native select still gets
    // its own "select" action.
    const auto done = call(element.service, element.path, kAction, QStringLiteral("DoAction"), {index});
    m_facts.remove(element); // its states and text may have changed
    return done && !done->isEmpty() && done->first().toBool();
}

// Chooses an option through the Selection of the list that holds it, by working out the option's
// index there. False means that this way did not apply or did not work, and performAction then
// tries the object's action.
bool AtSpiAccessibility::selectInParent(const AccessibleElement &element)
{
    // Only the menu items of a native select: the options of a page's own
    // (ARIA) list answer a click, which their "select" action gives.
    if (facts(element).role != kMenuItemRole)
        return false;
    // The list is the nearest one up with a Selection: an option under an
    // option group lies a level below it. Its Selection counts the options
    // alone, through the groups, in order.
    std::optional<AccessibleElement> list = elementAttribute(element, QString::fromLatin1(AXAttribute::parent));
    // Starts from the parent and climbs at most two levels more, stopping at the first object with
    // a Selection.
    for (int level = 0; list && level < 2 && !implements(*list, kSelection); ++level)
        list = elementAttribute(*list, QString::fromLatin1(AXAttribute::parent));
    if (!list || !implements(*list, kSelection))
        return false;
    int index = -1;
    int counted = 0;
    QList<std::pair<AccessibleElement, int>> stack = {{*list, 0}};
    while (!stack.isEmpty() && index < 0) {
        const auto [current, depth] = stack.takeLast();
        // Options are counted in document order through their groups. For option A, a group with B
        // and C, and option D, the counts are A 0, B 1, C 2 and D 3; the group itself is not a
        // menu item and does not count.
        if (depth > 0 && facts(current).role == kMenuItemRole) {
            if (current == element)
                index = counted;
            ++counted;
            continue;
        }
        if (depth >= 2)
            continue;
        const auto children = this->children(current, kFocusSearchChildren);
        if (!children)
            continue;
        // Pushed last to first because the stack is emptied from its end: the first child is then
        // taken next, which gives the document order that the count depends on.
        for (auto child = children->crbegin(); child != children->crend(); ++child)
            stack.append({*child, depth + 1});
    }
    if (index < 0)
        return false;
    const auto done = call(list->service, list->path, kSelection, QStringLiteral("SelectChild"), {index});
    // The choice changes the states of both the option and its list, so neither may be answered
    // from memory afterwards.
    m_facts.remove(element);
    m_facts.remove(*list);
    return done && !done->isEmpty() && done->first().toBool();
}

// The stricter form of extents: an object of no size has a place there but no frame here.
std::optional<QRect> AtSpiAccessibility::frame(const AccessibleElement &element)
{
    const std::optional<QRect> place = extents(element);
    if (!place || place->width() <= 0 || place->height() <= 0)
        return std::nullopt;
    return place;
}

// Gives the rectangle as the toolkit tells it, even outside the screen or of zero size. The
// argument is written 0u because the type of the value decides the D-Bus signature, and GetExtents
// takes an unsigned number.
std::optional<QRect> AtSpiAccessibility::extents(const AccessibleElement &element)
{
    // Coordinates relative to the screen (ATSPI_COORD_TYPE_SCREEN); a toolkit
    // that does not know tells -1 for each.
    const auto reply = call(element.service, element.path, kComponent, QStringLiteral("GetExtents"), {0u});
    if (!reply || reply->isEmpty() || !reply->first().canConvert<QDBusArgument>())
        return std::nullopt;
    const QDBusArgument argument = reply->first().value<QDBusArgument>();
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    argument.beginStructure();
    argument >> x >> y >> width >> height;
    argument.endStructure();
    // Only the size shows that a place is unknown. A negative x or y is valid, for instance on a
    // monitor to the left of the main one.
    if (width < 0 || height < 0)
        return std::nullopt;
    return QRect(x, y, width, height);
}

// Unlike isShown it does not ask for the showing state, so a control that is scrolled out of view
// still counts. Both use the states learnt in this round; an object that cannot be read has role 0
// and is neither.
bool AtSpiAccessibility::isVisible(const AccessibleElement &element)
{
    const Facts &known = facts(element);
    return known.role != 0 && !has(known.states, kDefunct) && has(known.states, kVisible);
}

bool AtSpiAccessibility::isShown(const AccessibleElement &element)
{
    const Facts &known = facts(element);
    return known.role != 0 && !has(known.states, kDefunct) && has(known.states, kShowing) && has(known.states, kVisible);
}

// Asks the application for the states now, past the facts, for the callers that wait for a change
// within one round. A failed call gives an empty set, in which each state reads as absent, and
// leaves the stored states as they were.
quint64 AtSpiAccessibility::currentStates(const AccessibleElement &element)
{
    const auto reply = call(element.service, element.path, kAccessible, QStringLiteral("GetState"));
    if (!reply || reply->isEmpty())
        return 0;
    const QList<uint> bits = unsignedList(reply->first());
    const quint64 states = bits.value(0) | (quint64(bits.value(1)) << 32);
    // An object already learnt gets the fresh states, so later answers from memory agree with this
    // one. No entry is made for an unknown object, since it would hold states without a role.
    if (m_facts.value(element).known)
        m_facts[element].states = states;
    return states;
}

// The 6u has to stay unsigned, as it does for the coordinate type in extents, or the call would
// not match the method's signature. True means that the request was taken, so read the extents
// again before relying on a new place.
bool AtSpiAccessibility::scrollIntoView(const AccessibleElement &element)
{
    // ATSPI_SCROLL_ANYWHERE: as little scrolling as shows it whole.
    const auto reply = call(element.service, element.path, kComponent, QStringLiteral("ScrollTo"), {6u});
    return reply && !reply->isEmpty() && reply->first().toBool();
}

// True tells only that the application accepted the request; holdsFocus tells whether the focus
// has arrived.
bool AtSpiAccessibility::giveFocus(const AccessibleElement &element)
{
    const auto reply = call(element.service, element.path, kComponent, QStringLiteral("GrabFocus"));
    return reply && !reply->isEmpty() && reply->first().toBool();
}

bool AtSpiAccessibility::holdsFocus(const AccessibleElement &element)
{
    // Asked afresh: a browser moves the focus in its page well after it
    // accepted the request, and tells it only then.
    const quint64 states = currentStates(element);
    return has(states, kFocused) && !has(states, kDefunct);
}

// Keeps the last object that gained the focus in each application. The second argument is 1 for
// gaining and 0 for losing; losses are ignored on purpose of the lookup, so the entry survives
// when the application goes to the background. The sender and path of the signal are together the
// object's reference.
void AtSpiAccessibility::onStateChanged(const QDBusMessage &message)
{
    const QVariantList arguments = message.arguments();
    if (arguments.size() < 2 || arguments.at(0).toString() != QLatin1String("focused") || arguments.at(1).toInt() != 1)
        return;
    m_focused.insert(message.service(), AccessibleElement{message.service(), message.path()});
}

} // namespace tarnbolt::platform
