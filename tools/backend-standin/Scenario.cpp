#include "tools/backend-standin/Scenario.h"
#include "tools/backend-standin/FormAnswers.h"

#include "tools/backend-standin/ServerState.h"

#include <QFile>

#include <initializer_list>

namespace tarnbolt::standin {

namespace {

// Every member of `expected` is in `actual` with the same value; objects are
// compared member by member (recursively), everything else by equality.
bool containsMembers(const Json &actual, const Json &expected)
{
    // Lists fall under equality, so [1, 2] does not contain [1], while {"a": 1, "b": 2} does
    // contain {"a": 1}. An empty expected object accepts any object.
    if (!expected.is_object())
        return actual == expected;
    if (!actual.is_object())
        return false;
    for (const auto &[key, value] : expected.items()) {
        const auto found = actual.find(key);
        if (found == actual.end() || !containsMembers(*found, value))
            return false;
    }
    return true;
}

// Needs a JSON string, as get() throws for other types; the callers test is_string() first.
QByteArray utf8(const Json &text)
{
    return QByteArray::fromStdString(text.get<std::string>());
}

} // namespace

// ---- Match ----------------------------------------------------------------

bool Match::matches(const RecordedRequest &request) const
{
    // All conditions have to hold, and those left unset accept anything. Method and path are
    // compared first and exactly, so the body is parsed only for requests that fit both.
    if (request.method != method || request.path != path)
        return false;
    if (!kind.isEmpty() && request.agentKind() != kind)
        return false;
    for (const auto &[name, text] : headers) {
        // header() gives an empty value for an absent header, and any value contains the empty
        // text, so presence is tested separately. A condition with an empty text therefore asks
        // only that the header is there.
        if (!request.hasHeader(name) || !request.header(name).contains(text))
            return false;
    }
    if (bodyContains) {
        const std::optional<Json> body = request.json();
        if (!body || !containsMembers(*body, *bodyContains))
            return false;
    }
    return !predicate || predicate(request);
}

// ---- Reply ----------------------------------------------------------------

Reply Reply::json(const Json &body, int status)
{
    return raw(status, tarnbolt::json::dump(body), "application/json");
}

Reply Reply::error(int status, const QString &message)
{
    return json(Json{{"error", {{"message", message.toStdString()}}}}, status);
}

// Records the byte size of each event as a chunk while joining them, so the chunk borders fall
// between events and the sizes add up to the whole body.
Reply Reply::events(const std::vector<Event> &events)
{
    Reply reply = raw(200, {}, "text/event-stream");
    for (const Event &event : events) {
        const QByteArray text = eventStreamText({event});
        reply.body += text;
        reply.chunks.push_back(text.size());
    }
    return reply;
}

Reply Reply::raw(int status, const QByteArray &body, const QByteArray &contentType)
{
    Reply reply;
    reply.status = status;
    reply.body = body;
    // An empty type leaves the header out instead of sending it without a value.
    if (!contentType.isEmpty())
        reply.headers.append({"Content-Type", contentType});
    return reply;
}

Reply Reply::closeConnection()
{
    Reply reply;
    reply.closeBeforeAnswer = true;
    return reply;
}

// Replaces a header of the same name, compared without case. This lets a scenario's "headers"
// override the Content-Type that json(), events() or raw() has set, instead of adding a second
// one.
Reply &Reply::withHeader(const QByteArray &name, const QByteArray &value)
{
    for (auto &entry : headers) {
        if (entry.first.compare(name, Qt::CaseInsensitive) == 0) {
            entry.second = value;
            return *this;
        }
    }
    headers.append({name, value});
    return *this;
}

// Replaces any sizes already there, including the one per event that events() sets.
Reply &Reply::inChunks(std::vector<qsizetype> sizes, std::chrono::milliseconds between)
{
    chunks = std::move(sizes);
    chunkDelay = between;
    return *this;
}

Reply &Reply::after(std::chrono::milliseconds wait)
{
    delay = wait;
    return *this;
}

Reply &Reply::cutAfter(qsizetype bodyBytes)
{
    closeAfterBytes = bodyBytes;
    return *this;
}

Reply &Reply::held()
{
    hold = true;
    return *this;
}

// Shares chunkDelay with inChunks(), so whichever of the two is called last sets the pause.
Reply &Reply::endlessly(std::chrono::milliseconds between)
{
    endless = true;
    chunkDelay = between;
    return *this;
}

QByteArray Reply::header(const QByteArray &name) const
{
    for (const auto &[key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

// Goes by the header, not by how the reply was made, so a raw() reply of this type counts as well.
// Testing only the start lets a parameter such as "; charset=utf-8" follow.
bool Reply::isEventStream() const
{
    return header("Content-Type").trimmed().toLower().startsWith("text/event-stream");
}

// Writes the events in the text/event-stream form. String data goes out as its bare text, so "hi"
// becomes "data: hi", and other values go out as JSON. The empty line after each event is what
// tells a reader that the event is complete.
QByteArray eventStreamText(const std::vector<Event> &events)
{
    QByteArray text;
    for (const Event &event : events) {
        if (!event.name.isEmpty())
            text += "event: " + event.name.toUtf8() + '\n';
        if (event.data)
            text += "data: " + (event.data->is_string() ? utf8(*event.data) : tarnbolt::json::dump(*event.data)) + '\n';
        text += '\n';
    }
    return text;
}

// ---- Step -----------------------------------------------------------------

Step Step::on(const QString &path, const QByteArray &method)
{
    // Begins a chain: each setter below returns the same step, so conditions and the answer can be
    // added in one expression.
    Step step;
    step.match.path = path;
    step.match.method = method;
    return step;
}

Step &Step::named(const QString &text)
{
    name = text;
    return *this;
}

Step &Step::kind(const QString &agentKind)
{
    match.kind = agentKind;
    return *this;
}

// Setting the same name again replaces the text that the header has to contain.
Step &Step::whenHeader(const QByteArray &headerName, const QByteArray &holds)
{
    match.headers[headerName] = holds;
    return *this;
}

Step &Step::whenBodyContains(const Json &members)
{
    match.bodyContains = members;
    return *this;
}

// The test runs last in Match::matches(), so it sees only requests that meet the other conditions.
Step &Step::when(std::function<bool(const RecordedRequest &)> test)
{
    match.predicate = std::move(test);
    return *this;
}

Step &Step::answer(Reply answer)
{
    reply = std::move(answer);
    return *this;
}

Step &Step::repeat(int count)
{
    times = count;
    return *this;
}

Step &Step::withoutTokenCheck()
{
    checkToken = false;
    return *this;
}

// ---- Reading the JSON format -------------------------------------------------

namespace {

// Reads one JSON object of the scenario format, remembering where it is for
// the error text ("steps[1].reply.status: ...").
class ObjectReader {
public:
    // Keeps references to the object and the error text, so both have to outlive the reader. An
    // empty text means that nothing has failed yet; once it is filled, the getters of each reader
    // that shares it do nothing and report failure.
    ObjectReader(const Json &object, QString where, QString &error)
        : m_object(object), m_where(std::move(where)), m_error(error)
    {
        if (!object.is_object())
            fail(QString(), QStringLiteral("expected an object"));
    }

    bool ok() const { return m_error.isEmpty(); }

    // Refuses keys that are not listed, so a slip such as "delayMS" is reported instead of being
    // silently ignored.
    bool only(std::initializer_list<const char *> keys)
    {
        if (!ok())
            return false;
        for (const auto &[key, value] : m_object.items()) {
            bool known = false;
            for (const char *allowed : keys)
                known = known || key == allowed;
            if (!known)
                return fail(QString::fromStdString(key), QStringLiteral("unknown key"));
        }
        return true;
    }

    // Null means either an absent key or an earlier failure, which is why the getters answer ok()
    // for it. The pointer leads into the document and lives only as long as that does.
    const Json *find(const char *key) const
    {
        if (!ok())
            return nullptr;
        const auto found = m_object.find(key);
        return found == m_object.end() ? nullptr : &*found;
    }

    // An absent key is no error and leaves `out` untouched, so the value the caller put there
    // serves as the default. text() works the same way.
    bool boolean(const char *key, bool &out)
    {
        const Json *value = find(key);
        if (!value)
            return ok();
        if (!value->is_boolean())
            return fail(key, QStringLiteral("expected true or false"));
        out = value->get<bool>();
        return true;
    }

    bool text(const char *key, QString &out)
    {
        const Json *value = find(key);
        if (!value)
            return ok();
        if (!value->is_string())
            return fail(key, QStringLiteral("expected a text"));
        out = QString::fromStdString(value->get<std::string>());
        return true;
    }

    // Both bounds are allowed values. `out` stays empty for an absent key, so the caller can tell
    // a given 0 from nothing given.
    bool integer(const char *key, qint64 low, qint64 high, std::optional<qint64> &out)
    {
        const Json *value = find(key);
        if (!value)
            return ok();
        if (!value->is_number_integer() || value->get<qint64>() < low || value->get<qint64>() > high)
            return fail(key, QStringLiteral("expected a whole number from %1 to %2").arg(low).arg(high));
        out = value->get<qint64>();
        return true;
    }

    // An object whose members are texts (numbers are taken as their text).
    bool textMap(const char *key, QList<QPair<QByteArray, QByteArray>> &out)
    {
        const Json *value = find(key);
        if (!value)
            return ok();
        if (!value->is_object())
            return fail(key, QStringLiteral("expected an object of texts"));
        for (const auto &[name, member] : value->items()) {
            if (member.is_string())
                out.append({QByteArray::fromStdString(name), utf8(member)});
            else if (member.is_number())
                out.append({QByteArray::fromStdString(name), tarnbolt::json::dump(member)});
            else
                return fail(key, QStringLiteral("expected a text for \"%1\"").arg(QString::fromStdString(name)));
        }
        return true;
    }

    // An empty key stands for the object itself; otherwise "steps[1]" and "reply" make
    // "steps[1].reply".
    QString where(const QString &key) const { return key.isEmpty() ? m_where : m_where + u'.' + key; }

    // Keeps the first error, as later ones may only follow from it, and returns false so that
    // callers can return its result directly.
    bool fail(const QString &key, const QString &what)
    {
        if (ok())
            m_error = where(key) + QStringLiteral(": ") + what;
        return false;
    }

private:
    const Json &m_object;
    QString m_where;
    QString &m_error;
};

bool readMatch(const Json &object, const QString &where, Match &match, QString &error)
{
    ObjectReader reader(object, where, error);
    if (!reader.only({"method", "path", "kind", "headers", "bodyContains"}))
        return false;
    // Serves as the default, since text() changes it only when the key is given.
    QString method = QStringLiteral("POST");
    QList<QPair<QByteArray, QByteArray>> headers;
    if (!reader.text("method", method) || !reader.text("path", match.path) || !reader.text("kind", match.kind)
        || !reader.textMap("headers", headers))
        return false;
    // An empty path is refused like a missing one.
    if (match.path.isEmpty())
        return reader.fail(QStringLiteral("path"), QStringLiteral("required"));
    // These are the values agentKind() can give besides the empty one; a step with any other kind
    // could never match.
    if (!match.kind.isEmpty() && match.kind != u"start" && match.kind != u"send" && match.kind != u"reply")
        return reader.fail(QStringLiteral("kind"), QStringLiteral("expected \"start\", \"send\" or \"reply\""));
    match.method = method.toUtf8();
    for (const auto &[name, text] : headers)
        match.headers[name] = text;
    // Any JSON value is accepted. One that is no object has to equal the whole body, as
    // containsMembers() compares it that way.
    if (const Json *body = reader.find("bodyContains"))
        match.bodyContains = *body;
    return true;
}

bool readEvents(const Json &list, const QString &where, std::vector<Event> &events, QString &error)
{
    if (!list.is_array()) {
        error = where + QStringLiteral(": expected a list of events");
        return false;
    }
    for (std::size_t i = 0; i < list.size(); ++i) {
        // A reader for each entry puts the index into the error text, as in
        // "steps[0].reply.events[2].event: expected a text".
        ObjectReader reader(list[i], where + QStringLiteral("[%1]").arg(i), error);
        Event event;
        if (!reader.only({"event", "data"}) || !reader.text("event", event.name))
            return false;
        // Stays unset without the key, in which case eventStreamText() writes no "data:" line.
        if (const Json *data = reader.find("data"))
            event.data = *data;
        events.push_back(std::move(event));
    }
    return true;
}

bool readReply(const Json &object, const QString &where, Reply &reply, QString &error)
{
    ObjectReader reader(object, where, error);
    if (!reader.only({"status", "headers", "json", "events", "body", "delayMs", "chunks", "chunkDelayMs",
                      "closeBeforeAnswer", "closeAfterBytes", "endless", "formAnswers"}))
        return false;

    const Json *json = reader.find("json");
    const Json *events = reader.find("events");
    const Json *body = reader.find("body");
    // Each comparison counts as 0 or 1, so the sum is the number of keys given: "json" and "body"
    // together make 2 and are refused.
    if ((json != nullptr) + (events != nullptr) + (body != nullptr) > 1)
        return reader.fail(QString(), QStringLiteral("give only one of \"json\", \"events\" and \"body\""));
    // Each branch replaces the whole Reply, so this has to come before the status, headers, delays
    // and flags are set, or they would be lost. With none of the three keys, the reply passed in
    // is kept and only adjusted below.
    if (json) {
        reply = Reply::json(*json);
    } else if (events) {
        std::vector<Event> list;
        if (!readEvents(*events, reader.where(QStringLiteral("events")), list, error))
            return false;
        reply = Reply::events(list);
    } else if (body) {
        if (!body->is_string())
            return reader.fail(QStringLiteral("body"), QStringLiteral("expected a text"));
        reply = Reply::raw(200, utf8(*body), "text/plain; charset=utf-8");
    }

    bool formAnswers = false;
    if (!reader.boolean("formAnswers", formAnswers))
        return false;
    // Stored as a function because the answer depends on the request, which is not known while the
    // scenario is being read.
    if (formAnswers)
        reply.computed = &formAnswersReply;

    std::optional<qint64> status, delay, chunkDelay, closeAfter;
    QList<QPair<QByteArray, QByteArray>> headers;
    // The delays go up to 3,600,000 ms, one hour. The optional numbers are applied further down,
    // while the two flags go straight into the reply and keep their value when absent.
    if (!reader.integer("status", 100, 599, status) || !reader.textMap("headers", headers)
        || !reader.integer("delayMs", 0, 3'600'000, delay) || !reader.integer("chunkDelayMs", 0, 3'600'000, chunkDelay)
        || !reader.boolean("closeBeforeAnswer", reply.closeBeforeAnswer)
        || !reader.integer("closeAfterBytes", 0, std::numeric_limits<int>::max(), closeAfter)
        || !reader.boolean("endless", reply.endless))
        return false;
    // At this point the type is still the one set by the body source, so "events" passes while
    // "json" and "body" do not.
    if (reply.endless && !reply.isEventStream())
        return reader.fail(QStringLiteral("endless"), QStringLiteral("only an event stream can be endless"));
    if (status)
        reply.status = static_cast<int>(*status);
    for (const auto &[name, value] : headers)
        reply.withHeader(name, value);
    reply.delay = std::chrono::milliseconds(delay.value_or(0));
    reply.chunkDelay = std::chrono::milliseconds(chunkDelay.value_or(0));
    if (closeAfter)
        reply.closeAfterBytes = *closeAfter;

    // Given sizes take the place of those that Reply::events() recorded, hence the clear() first.
    // Without the key, the stream keeps one chunk per event.
    if (const Json *chunks = reader.find("chunks")) {
        reply.chunks.clear();
        if (!chunks->is_array())
            return reader.fail(QStringLiteral("chunks"), QStringLiteral("expected a list of sizes"));
        for (const Json &size : *chunks) {
            if (!size.is_number_integer() || size.get<qint64>() < 1)
                return reader.fail(QStringLiteral("chunks"), QStringLiteral("expected sizes of at least 1"));
            reply.chunks.push_back(size.get<qsizetype>());
        }
    }
    return true;
}

bool readStep(const Json &object, const QString &where, Step &step, QString &error)
{
    ObjectReader reader(object, where, error);
    if (!reader.only({"name", "times", "repeat", "checkToken", "match", "reply"}))
        return false;
    std::optional<qint64> times;
    bool repeat = false;
    // Step::Unlimited is reserved for "repeat", so "times" ends one below it and cannot mean it by
    // accident.
    if (!reader.text("name", step.name) || !reader.integer("times", 1, Step::Unlimited - 1, times)
        || !reader.boolean("repeat", repeat) || !reader.boolean("checkToken", step.checkToken))
        return false;
    if (times && repeat)
        return reader.fail(QString(), QStringLiteral("give \"times\" or \"repeat\", not both"));
    // With neither key given, the count is 1.
    step.times = repeat ? Step::Unlimited : static_cast<int>(times.value_or(1));

    // A step has to say what it matches, but "reply" may be missing; the step then keeps its
    // default Reply.
    const Json *match = reader.find("match");
    if (!match)
        return reader.fail(QStringLiteral("match"), QStringLiteral("required"));
    if (!readMatch(*match, reader.where(QStringLiteral("match")), step.match, error))
        return false;
    if (const Json *reply = reader.find("reply"))
        return readReply(*reply, reader.where(QStringLiteral("reply")), step.reply, error);
    return true;
}

} // namespace

std::optional<Scenario> Scenario::fromJson(const Json &document, QString &error)
{
    // ObjectReader takes a filled error text for a failure that has already happened, so text left
    // over from an earlier call would make a good document fail.
    error.clear();
    Scenario scenario;
    ObjectReader reader(document, QStringLiteral("scenario"), error);
    // The chain stops at the first failure, and a document that is no object fails in only().
    // Absent keys keep the defaults of Scenario.
    if (!reader.only({"checkToken", "builtIns", "telegram", "steps"})
        || !reader.boolean("checkToken", scenario.checkToken) || !reader.boolean("builtIns", scenario.builtIns)
        || !reader.boolean("telegram", scenario.telegram))
        return std::nullopt;
    if (const Json *steps = reader.find("steps")) {
        if (!steps->is_array()) {
            reader.fail(QStringLiteral("steps"), QStringLiteral("expected a list"));
            return std::nullopt;
        }
        for (std::size_t i = 0; i < steps->size(); ++i) {
            Step step;
            // One bad step refuses the whole document, so the caller does not get a scenario cut
            // short.
            if (!readStep((*steps)[i], QStringLiteral("steps[%1]").arg(i), step, error))
                return std::nullopt;
            scenario.steps.push_back(std::move(step));
        }
    }
    return scenario;
}

// Errors start with the file path, followed by the place in the document where that is known:
// "a.json: steps[1].match.path: required".
std::optional<Scenario> Scenario::load(const QString &filePath, QString &error)
{
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly)) {
        error = filePath + QStringLiteral(": ") + file.errorString();
        return std::nullopt;
    }
    const std::optional<Json> document = tarnbolt::json::parse(file.readAll());
    if (!document) {
        error = filePath + QStringLiteral(": not valid JSON");
        return std::nullopt;
    }
    std::optional<Scenario> scenario = fromJson(*document, error);
    if (!scenario)
        error = filePath + QStringLiteral(": ") + error;
    return scenario;
}

// The ":/" path names a Qt resource built into the program, not a file on disk. If it does not
// load, the reason goes to the log and the caller gets a default-made Scenario, with no other sign
// of the failure.
Scenario Scenario::defaultScenario()
{
    QString error;
    std::optional<Scenario> scenario = load(QStringLiteral(":/standin/default-scenario.json"), error);
    if (!scenario) {
        detail::log(QStringLiteral("the default scenario does not load: ") + error);
        return {};
    }
    return *scenario;
}

} // namespace tarnbolt::standin
