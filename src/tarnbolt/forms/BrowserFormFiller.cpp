/*
 * Builds one-line scripts from the texts in the program's resources, runs them in a browser's page
 * through `PageScripts`, and turns the JSON or plain-word replies into fields, outcomes and
 * errors. `extractFields` reads the page first, then its parts from other origins, and notes those
 * parts in `m_parts`, whose order decides the page-wide ids it hands out. `fill` and
 * `selectDropdown` turn such ids back into a part and its own id, so they need the `m_parts` of
 * the extraction the ids came from. Secrets are held back twice: fields are judged when a reply is
 * decoded, and answers again just before they are written.
 */
#include "tarnbolt/forms/BrowserFormFiller.h"
#include "tarnbolt/forms/SensitiveFields.h"

#include "platform/pagescripts/PageScripts.h"
#include "platform/workspace/Workspace.h"

#include "util/coro/KeptTask.h"

#include <QCoroTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QRegularExpression>

#include <algorithm>
#include <chrono>

namespace tarnbolt {

namespace {

using platform::PageScriptResult;

// The port the README asks users to start their browser with.
constexpr int kSuggestedDebuggingPort = 9222;

// Reads a script's text from the Qt resources built into the program. A name that cannot be opened
// gives empty text and no error, so the caller still gets a script, only without that body.
QString pageScript(const char *name)
{
    QFile file(QStringLiteral(":/tarnbolt/forms/pagescripts/%1.js").arg(QLatin1String(name)));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

// Read on first use and kept until the program ends, so the reference stays valid and the many
// scripts built from it do not open the resource again.
const QString &library()
{
    static const QString text = pageScript("library");
    return text;
}

// "(function(<params>){<library><body>})(<arguments>)", one line. The
// arguments are JSON the caller encoded, so they hold no line breaks.
QString buildScript(const QString &params, const char *body, const QString &arguments)
{
    return BrowserFormFiller::oneLine(QStringLiteral("(function(") + params + QStringLiteral("){") + library()
                                      + pageScript(body) + QStringLiteral("})(") + arguments + QLatin1Char(')'));
}

// JSON text that is also one line of script: the separators that JSON lets
// through raw but that would break a line are escaped.
QString escapeSeparators(QString json)
{
    // `QJsonDocument` writes these three characters as they are, and `oneLine` would cut the text
    // at them and put a space in their place, changing the value. In compact JSON they can stand
    // only inside strings, where the escape reads back as the same character, so replacing them
    // throughout the text is enough.
    json.replace(QChar(0x2028), QLatin1String("\\u2028"));
    json.replace(QChar(0x2029), QLatin1String("\\u2029"));
    json.replace(QChar(0x0085), QLatin1String("\\u0085"));
    return json;
}

// Wider than a plain newline test: it also covers the vertical tab, the form feed, U+0085 and the
// two Unicode separators. User text passed through `escapeSeparators` holds none of them raw,
// since the JSON encoder escapes those below U+0020 itself.
bool isLineSeparator(QChar c)
{
    const char16_t u = c.unicode();
    return u == u'\n' || u == u'\r' || u == 0x0b || u == 0x0c || u == 0x85 || u == 0x2028 || u == 0x2029;
}

// A tab or any character of Unicode's space category, so a no-break space at the end of a script
// line is trimmed too.
bool isBlank(QChar c)
{
    return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space;
}

// A missing key is fine and gives nothing; a key that is there with another type, null included,
// clears `ok`. `ok` is never set back to true here, so one flag can gather the verdict of several
// calls.
std::optional<QString> optionalString(const QJsonObject &object, const char *key, bool &ok)
{
    const QJsonValue value = object.value(QLatin1String(key));
    if (value.isUndefined())
        return std::nullopt;
    if (!value.isString())
        ok = false;
    return value.toString();
}

// Whether the number is whole and fits a 32-bit int: 3 and 3.0 pass, 3.5 and 2147483648 do not.
// Callers test this before `toInt`, which would otherwise answer its default of 0 for a number it
// cannot give.
bool isInteger(const QJsonValue &value)
{
    if (!value.isDouble())
        return false;
    const double number = value.toDouble();
    return number == double(qint64(number)) && number >= -2147483648.0 && number <= 2147483647.0;
}

// All or nothing: one element that is no integer rejects the whole list. An empty array is a
// valid, empty list, which callers must tell apart from no list at all.
std::optional<QList<int>> integerList(const QJsonValue &value)
{
    if (!value.isArray())
        return std::nullopt;
    QList<int> out;
    for (const QJsonValue &element : value.toArray()) {
        if (!isInteger(element))
            return std::nullopt;
        out.append(element.toInt());
    }
    return out;
}

// Strict about types: `i` and the five texts must be there, the other keys may be missing, but a
// key with the wrong type rejects the field. `decodeExtraction` then rejects the whole reply, so a
// change to the extract script's output must be matched here.
std::optional<BrowserFormFiller::Field> decodeField(const QJsonValue &value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    BrowserFormFiller::Field field;
    if (!isInteger(object.value(QLatin1String("i"))))
        return std::nullopt;
    field.i = object.value(QLatin1String("i")).toInt();
    for (const auto &[key, target] : {std::pair{"tag", &field.tag}, std::pair{"type", &field.type},
                                      std::pair{"name", &field.name}, std::pair{"label", &field.label},
                                      std::pair{"value", &field.value}}) {
        const QJsonValue text = object.value(QLatin1String(key));
        if (!text.isString())
            return std::nullopt;
        *target = text.toString();
    }
    // Gathers the verdict of the six calls below; it is looked at once, before the field is
    // returned.
    bool ok = true;
    field.q = optionalString(object, "q", ok);
    field.ph = optionalString(object, "ph", ok);
    field.ac = optionalString(object, "ac", ok);
    field.eid = optionalString(object, "eid", ok);
    field.grp = optionalString(object, "grp", ok);
    field.pat = optionalString(object, "pat", ok);
    // Left unset when the key is missing, so "not told" stays distinct from "not required"; the
    // readers in this class take both as false.
    if (object.contains(QLatin1String("req"))) {
        if (!object.value(QLatin1String("req")).isBool())
            return std::nullopt;
        field.req = object.value(QLatin1String("req")).toBool();
    }
    if (object.contains(QLatin1String("max"))) {
        if (!isInteger(object.value(QLatin1String("max"))))
            return std::nullopt;
        field.max = object.value(QLatin1String("max")).toInt();
    }
    if (object.contains(QLatin1String("opts"))) {
        const QJsonValue opts = object.value(QLatin1String("opts"));
        if (!opts.isArray())
            return std::nullopt;
        QStringList list;
        for (const QJsonValue &option : opts.toArray()) {
            if (!option.isString())
                return std::nullopt;
            list.append(option.toString());
        }
        field.opts = list;
    }
    if (!ok)
        return std::nullopt;
    return field;
}

} // namespace

// Errors.

QString BrowserFormFiller::FillError::description() const
{
    // The browser's name for the kinds that `runJavaScript` gives it, but the error message itself
    // for `scriptFailed`, which is why that case returns it unchanged.
    const QString &app = payload;
    switch (kind) {
    case Kind::javaScriptDisabled:
        return QStringLiteral("Turn on JavaScript in %1 ▸ Settings ▸ Privacy and security ▸ Site settings, then try again.").arg(app);
    case Kind::noDocument:
        return QStringLiteral("Open the web page with the form in %1 first, then try again.").arg(app);
    case Kind::notAuthorized: {
        // The error carries only the browser's name, so its command is looked up by that name.
        // When no known browser matches, the advice names the port but no command to type.
        QString program;
        for (const WebBrowser &browser : WebBrowser::all()) {
            if (browser.appName == app)
                program = browser.executable;
        }
        if (program.isEmpty())
            return QStringLiteral("Start %1 with remote debugging on port %2 so that Tarnbolt can reach its pages, then try again.")
                .arg(app)
                .arg(kSuggestedDebuggingPort);
        // Chromium itself listens on its default profile; the branded
        // browsers refuse remote debugging there and need one of their own.
        if (program == u"chromium")
            return QStringLiteral("Quit %1 and start it again with “%2 --remote-debugging-port=%3” so that Tarnbolt can reach its pages, then try again.")
                .arg(app, program)
                .arg(kSuggestedDebuggingPort);
        // `%2` stands twice, as the command and within the profile's directory name, and the one
        // argument fills both. `$HOME` is left for the user's shell to expand.
        return QStringLiteral("Quit %1 and start it again with “%2 --remote-debugging-port=%3 --user-data-dir=$HOME/.config/%2-tarnbolt” "
                              "(it refuses remote debugging on its default profile) so that Tarnbolt can reach its pages, then try again.")
            .arg(app, program)
            .arg(kSuggestedDebuggingPort);
    }
    case Kind::scriptFailed:
        return payload;
    case Kind::unscriptable:
        return QStringLiteral("%1 doesn't let Tarnbolt read its pages directly. If the form isn't filled, open it in Chromium or Google Chrome.")
            .arg(app);
    }
    return payload;
}

// Fields.

QString BrowserFormFiller::Field::displayLabel() const
{
    // Falls back from the label to the name to the field's number, so the result is never empty. A
    // checkbox or radio button also gets its question in front: label "Yes" with question
    // "Student?" reads "Student? › Yes". The question is left off when it is the same as the
    // label.
    QString base = label;
    if (base.isEmpty())
        base = name;
    if (base.isEmpty())
        base = QStringLiteral("Field #%1").arg(i);
    if ((type == QLatin1String("checkbox") || type == QLatin1String("radio")) && q && !q->isEmpty() && *q != base)
        return *q + QStringLiteral(" › ") + base;
    return base;
}

SensitiveFields::Description BrowserFormFiller::Field::description() const
{
    // A pattern of digits alone ([0-9]{4}) tells its length.
    static const QRegularExpression digits(QStringLiteral("^(\\\\d|\\[0-9\\])\\{(\\d{1,2})(,\\d{1,2})?\\}$"));
    // A maximum length of 0 or less counts as none told, and only then is the pattern asked. For a
    // range the lower bound is taken: `\d{3,4}` gives 3. A pattern without an upper bound, such as
    // `[0-9]{3,}`, does not match and leaves the length as it was.
    int length = max.value_or(0);
    if (const QRegularExpressionMatch match = digits.match(pat.value_or(QString()).trimmed()); length <= 0 && match.hasMatch())
        length = match.captured(2).toInt();
    return {type, ac.value_or(QString()), name + u' ' + eid.value_or(QString()),
            label + u' ' + q.value_or(QString()) + u' ' + ph.value_or(QString()), grp.value_or(QString()), length};
}

// One line of text per field, with only the facts that are known. A required text field 3 labelled
// "City", with a maximum of 40 and the value "Rome", reads "#3 [text] City (required) (max 40
// chars) (current: Rome)".
QString BrowserFormFiller::Field::promptLine() const
{
    QString line = QStringLiteral("#%1 [%2] %3").arg(i).arg(type, displayLabel());
    if (req.value_or(false))
        line += QStringLiteral(" (required)");
    if (max && *max >= 1)
        line += QStringLiteral(" (max %1 chars)").arg(*max);
    if (ph && !ph->isEmpty())
        line += QStringLiteral(" (hint: %1)").arg(*ph);
    const bool choice = type == QLatin1String("checkbox") || type == QLatin1String("radio");
    // A checkbox or radio button that is off has the value "false", which is not worth telling; a
    // text field that holds the word "false" is still told. Only the first 100 characters of a
    // value go into the line.
    if (!value.isEmpty() && !(choice && value == QLatin1String("false")))
        line += QStringLiteral(" (current: %1)").arg(value.left(100));
    if (opts && !opts->isEmpty())
        line += QStringLiteral(" options: ") + opts->join(QStringLiteral(" | "));
    return line;
}

// The words must match the page script's replies exactly. Any other text gives nothing, which
// `readPageState` also answers when the script could not run.
std::optional<BrowserFormFiller::PageState> BrowserFormFiller::pageState(const QString &reply)
{
    if (reply == QLatin1String("loading"))
        return PageState::loading;
    if (reply == QLatin1String("new"))
        return PageState::newDocument;
    if (reply == QLatin1String("changed"))
        return PageState::changed;
    if (reply == QLatin1String("invalid"))
        return PageState::invalid;
    if (reply == QLatin1String("same"))
        return PageState::same;
    return std::nullopt;
}

// Script text.

QString BrowserFormFiller::oneLine(const QString &script)
{
    // Lines are trimmed, empty ones dropped and the rest joined by one space: "a", a carriage
    // return, a newline and "  b" become "a b". Because the line ends are gone, a `//` comment in
    // a script resource would swallow all that follows it, and a statement that relies on the line
    // end instead of a semicolon would run into the next.
    QStringList pieces;
    QString current;
    const auto flush = [&] {
        qsizetype start = 0;
        qsizetype end = current.size();
        while (start < end && isBlank(current.at(start)))
            ++start;
        while (end > start && isBlank(current.at(end - 1)))
            --end;
        if (end > start)
            pieces.append(current.mid(start, end - start));
        current.clear();
    };
    for (const QChar c : script) {
        if (isLineSeparator(c))
            flush();
        else
            current.append(c);
    }
    // The last line has no separator after it, so it is still in `current` when the loop ends.
    flush();
    return pieces.join(QLatin1Char(' '));
}

QString BrowserFormFiller::jsStringLiteral(const QString &value)
{
    // A `QJsonDocument` holds an array or an object, not a bare string, so the value is wrapped in
    // an array and the brackets are cut off again: `["Ann"]` gives `"Ann"`. The shortest proper
    // result is `[""]`, four bytes, for an empty value; anything shorter means the encoding gave
    // no string.
    const QByteArray json = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    if (json.size() < 4)
        return QStringLiteral("\"\"");
    // "[" + the string literal + "]"
    return escapeSeparators(QString::fromUtf8(json.mid(1, json.size() - 2)));
}

QString BrowserFormFiller::answersJSON(const QHash<int, QString> &answers)
{
    // JSON keys are text, so the ids become decimal strings: 3 with "Ann" gives `{"3":"Ann"}`. The
    // ids must already be those of the part the script will run in, as `fill` arranges.
    QJsonObject map;
    for (auto it = answers.cbegin(); it != answers.cend(); ++it)
        map.insert(QString::number(it.key()), it.value());
    return escapeSeparators(QString::fromUtf8(QJsonDocument(map).toJson(QJsonDocument::Compact)));
}

QString BrowserFormFiller::extractJS(bool fresh)
{
    return buildScript(QStringLiteral("fresh"), "extract", fresh ? QStringLiteral("true") : QStringLiteral("false"));
}

// `mapJSON` goes into the script as it stands, so it must come from `answersJSON`, which leaves it
// valid script on a single line.
QString BrowserFormFiller::fillJS(const QString &mapJSON)
{
    return buildScript(QStringLiteral("m"), "fill", mapJSON);
}

QString BrowserFormFiller::openJS(int id)
{
    return buildScript(QStringLiteral("id"), "open", QStringLiteral("\"%1\"").arg(id));
}

QString BrowserFormFiller::closeJS(int id)
{
    return buildScript(QStringLiteral("id"), "close", QStringLiteral("\"%1\"").arg(id));
}

// The id is only digits and can be quoted directly, but `valueLiteral` must already be a quoted
// literal from `jsStringLiteral`. For id 7 and the value "Ohio" the script ends in
// `})("7","Ohio")`.
QString BrowserFormFiller::pickJS(int id, const QString &valueLiteral)
{
    return buildScript(QStringLiteral("id,want"), "pick", QStringLiteral("\"%1\",").arg(id) + valueLiteral);
}

QString BrowserFormFiller::typeJS(int id, const QString &valueLiteral)
{
    return buildScript(QStringLiteral("id,val"), "type", QStringLiteral("\"%1\",").arg(id) + valueLiteral);
}

QString BrowserFormFiller::findNextJS()
{
    return buildScript({}, "findnext", {});
}

QString BrowserFormFiller::clickNextJS()
{
    return buildScript({}, "clicknext", {});
}

QString BrowserFormFiller::pageStateJS()
{
    return buildScript({}, "pagestate", {});
}

// Unlike the other scripts this is a function that is not called here: `otherOriginFrames` hands
// it to `PageScripts` as the test for a frame, so `buildScript`, which adds the call, does not
// fit.
QString BrowserFormFiller::framePartJS()
{
    return oneLine(QStringLiteral("function(){") + library() + pageScript("framepart") + QLatin1Char('}'));
}

// Replies.

std::optional<BrowserFormFiller::Extraction> BrowserFormFiller::decodeExtraction(const QString &reply)
{
    // Expects an object with the fields in `f` and the number of unreachable regions in `x`. One
    // field that cannot be decoded makes the whole reply count as unreadable, so a partly read
    // form is not passed on as complete.
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(reply.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    const QJsonValue f = object.value(QLatin1String("f"));
    const QJsonValue x = object.value(QLatin1String("x"));
    if (!f.isArray() || !isInteger(x))
        return std::nullopt;
    Extraction extraction;
    extraction.unreachableRegions = x.toInt();
    QList<Field> fields;
    QList<SensitiveFields::Description> descriptions;
    for (const QJsonValue &value : f.toArray()) {
        std::optional<Field> field = decodeField(value);
        if (!field)
            return std::nullopt;
        // The two lists grow together, so position `k` means the same field in both. The
        // descriptions are judged as one list after the loop, and the verdicts are matched back by
        // that position.
        fields.append(*field);
        descriptions.append(field->description());
    }
    // A secret is never offered or filled, whatever the page calls it: the
    // report names it as the user's. A field labelled as a trap for robots
    // is left out altogether.
    const QList<SensitiveFields::Secret> secrets = SensitiveFields::secretsOf(descriptions);
    for (qsizetype k = 0; k < fields.size(); ++k) {
        const Field &field = fields[k];
        if (secrets[k] != SensitiveFields::Secret::none)
            extraction.withheld.append({field.displayLabel(), field.grp.value_or(QString()), secrets[k], field.req.value_or(false)});
        else if (!SensitiveFields::namesTrap(field.label) && !SensitiveFields::namesTrap(field.name)
                 && !SensitiveFields::namesTrap(field.ph.value_or(QString())))
            extraction.fields.append(field);
    }
    return extraction;
}

std::optional<BrowserFormFiller::FillOutcome> BrowserFormFiller::decodeFillOutcome(const QString &reply)
{
    // `filled` and `deferred` must be there; `failed` may be missing and then stays empty, but
    // when it is there it must be a list of integers.
    const QJsonDocument document = QJsonDocument::fromJson(reply.toUtf8());
    if (!document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    if (!isInteger(object.value(QLatin1String("filled"))))
        return std::nullopt;
    const std::optional<QList<int>> deferred = integerList(object.value(QLatin1String("deferred")));
    if (!deferred)
        return std::nullopt;
    FillOutcome outcome;
    outcome.filled = object.value(QLatin1String("filled")).toInt();
    outcome.deferred = *deferred;
    if (object.contains(QLatin1String("failed"))) {
        const std::optional<QList<int>> failed = integerList(object.value(QLatin1String("failed")));
        if (!failed)
            return std::nullopt;
        outcome.failed = *failed;
    }
    return outcome;
}

// Running.

BrowserFormFiller::ProcessFinder BrowserFormFiller::defaultProcesses()
{
    // Several desktop ids can lead to the same process, so each pid is kept once. The order
    // matters: `runJavaScript` tries the pids in turn and stays with the first that listens.
    return [](const WebBrowser &browser) {
        QList<qint64> pids;
        for (const QString &desktopId : browser.desktopIds()) {
            const QList<platform::WorkspaceApplication> running =
                platform::Workspace::shared().runningApplicationsWithId(desktopId);
            for (const platform::WorkspaceApplication &application : running) {
                if (!pids.contains(application.pid))
                    pids.append(application.pid);
            }
        }
        return pids;
    };
}

BrowserFormFiller::BrowserFormFiller(platform::PageScripts &scripts, ProcessFinder processes)
    : m_scripts(scripts)
    , m_processes(std::move(processes))
{
}

QCoro::Task<BrowserFormFiller::ScriptRun> BrowserFormFiller::runJavaScript(QString script, WebBrowser browser, QString frame)
{
    const QList<qint64> pids = m_processes(browser);
    if (pids.isEmpty())
        co_return ScriptRun{{}, FillError{FillError::Kind::noDocument, browser.appName}};
    // Starts as "no listener" so that the loop only has to replace it. The first process that
    // gives another status, even a failure, ends the search, so a script that reached one process
    // is not run again in the next.
    PageScriptResult result = PageScriptResult::failure(PageScriptResult::Status::noListener);
    for (const qint64 pid : pids) {
        if (frame.isEmpty()) {
            QCoro::Task<PageScriptResult> running = m_scripts.run(pid, script);
            result = co_await kept(running);
        } else {
            QCoro::Task<PageScriptResult> running = m_scripts.runInFrame(pid, frame, script);
            result = co_await kept(running);
        }
        if (result.status != PageScriptResult::Status::noListener)
            break;
    }
    switch (result.status) {
    case PageScriptResult::Status::ok:
        co_return ScriptRun{result.text, std::nullopt};
    case PageScriptResult::Status::noPage:
        co_return ScriptRun{{}, FillError{FillError::Kind::noDocument, browser.appName}};
    case PageScriptResult::Status::noListener:
        co_return ScriptRun{{}, FillError{FillError::Kind::notAuthorized, browser.appName}};
    case PageScriptResult::Status::failed:
        break;
    }
    // The order of these tests decides the error. A message with "nodoc" means there is no page,
    // whatever the browser; after that a browser with `tellsTab` is always reported as
    // unscriptable; only for the others is a message that mentions JavaScript taken as JavaScript
    // being turned off, and the rest shown as it came.
    const QString message = result.message.isEmpty() ? QStringLiteral("Unknown automation error.") : result.message;
    const QString lower = message.toLower();
    if (lower.contains(QLatin1String("nodoc")))
        co_return ScriptRun{{}, FillError{FillError::Kind::noDocument, browser.appName}};
    if (browser.tellsTab)
        co_return ScriptRun{{}, FillError{FillError::Kind::unscriptable, browser.appName}};
    if (lower.contains(QLatin1String("javascript")))
        co_return ScriptRun{{}, FillError{FillError::Kind::javaScriptDisabled, browser.appName}};
    co_return ScriptRun{{}, FillError{FillError::Kind::scriptFailed, message}};
}

// The inverse of `pageId`. Ids below `kPartIds` belong to the page itself, told by an empty frame;
// `2 * kPartIds + 5` is field 5 of the second entry in `m_parts`. An id whose part is not in the
// list is returned unchanged as one of the page's own.
BrowserFormFiller::Place BrowserFormFiller::place(int id) const
{
    const int part = id / kPartIds;
    if (id < kPartIds || part > m_parts.size())
        return {{}, id};
    return {m_parts.at(part - 1), id % kPartIds};
}

// Parts are counted from 1, which leaves the range below `kPartIds` to the page: field 5 of the
// first part becomes `kPartIds + 5`. The empty frame and one not noted in `m_parts` keep the id as
// it is.
int BrowserFormFiller::pageId(const QString &frame, int id) const
{
    const qsizetype part = m_parts.indexOf(frame);
    return part < 0 ? id : int(part + 1) * kPartIds + id;
}

// Answers the frames of the first process that has any; an empty list means that none was found in
// any of them.
QCoro::Task<QStringList> BrowserFormFiller::otherOriginFrames(WebBrowser browser)
{
    const QList<qint64> pids = m_processes(browser);
    const QString test = framePartJS();
    for (const qint64 pid : pids) {
        QCoro::Task<QStringList> listing = m_scripts.otherOriginFrames(pid, test);
        const QStringList frames = co_await kept(listing);
        if (!frames.isEmpty())
            co_return frames;
    }
    co_return QStringList();
}

QCoro::Task<BrowserFormFiller::ExtractResult> BrowserFormFiller::extractFields(WebBrowser browser, bool fresh)
{
    const QString script = extractJS(fresh);
    QCoro::Task<ScriptRun> reading = runJavaScript(script, browser);
    const ScriptRun run = co_await kept(reading);
    if (run.error)
        co_return ExtractResult{{}, run.error};
    Extraction extraction = decodeExtraction(run.text).value_or(Extraction{});
    // A fresh read numbers the parts anew, so part ids handed out earlier no longer hold.
    // Otherwise the list is kept and only added to, and a part already known keeps its range of
    // ids even when the frames are listed in another order.
    if (fresh)
        m_parts.clear();
    if (extraction.unreachableRegions < 1)
        co_return ExtractResult{extraction, std::nullopt};

    // The parts from other origins the page counted: each read where it is.
    QCoro::Task<QStringList> listing = otherOriginFrames(browser);
    const QStringList frames = co_await kept(listing);
    int reached = 0;
    for (const QString &frame : frames) {
        // Once `kMaxParts` are noted, further frames are skipped. They are not counted as reached
        // and so remain among the unreachable regions.
        if (!m_parts.contains(frame) && m_parts.size() < kMaxParts)
            m_parts.append(frame);
        if (!m_parts.contains(frame))
            continue;
        QCoro::Task<ScriptRun> readingPart = runJavaScript(script, browser, frame);
        const ScriptRun partRun = co_await kept(readingPart);
        const std::optional<Extraction> part = partRun.error ? std::nullopt : decodeExtraction(partRun.text);
        if (!part)
            continue;
        ++reached;
        extraction.unreachableRegions += part->unreachableRegions;
        extraction.withheld += part->withheld;
        for (Field field : part->fields) {
            // An id outside this range would, once shifted, fall into the range of another part,
            // and its answer would be written there.
            if (field.i < 0 || field.i >= kPartIds)
                continue;
            field.i = pageId(frame, field.i);
            extraction.fields.append(field);
        }
    }
    // A region that was read is no longer unreachable, but those it counted itself are added. If
    // the page counts 3 and two are read, one of which counts 1 of its own, 3 + 1 - 2 leaves 2.
    // The listing can hold more frames than the page counted, hence the floor of 0.
    extraction.unreachableRegions = std::max(0, extraction.unreachableRegions - reached);
    co_return ExtractResult{extraction, std::nullopt};
}

QCoro::Task<BrowserFormFiller::FillResult> BrowserFormFiller::fill(QHash<int, QString> answers, WebBrowser browser)
{
    // The last guard: a card number, an IBAN, a key or token or a social
    // security number never reaches the page,
    // whatever field it was meant for.
    answers.removeIf([](const QHash<int, QString>::iterator &it) { return SensitiveFields::looksLikeSecret(it.value()); });
    // Each part of the page takes its own answers, by the ids it gave.
    QMap<QString, QHash<int, QString>> byFrame{{QString(), {}}};
    // The map starts with an entry for the page itself, so its script runs even when all answers
    // belong to other parts. The empty key also sorts first, so the page is written before its
    // parts.
    for (auto it = answers.cbegin(); it != answers.cend(); ++it) {
        const Place where = place(it.key());
        byFrame[where.frame].insert(where.id, it.value());
    }
    FillOutcome outcome;
    for (auto part = byFrame.cbegin(); part != byFrame.cend(); ++part) {
        const QString frame = part.key();
        if (!frame.isEmpty() && part.value().isEmpty())
            continue;
        const QString script = fillJS(answersJSON(part.value()));
        QCoro::Task<ScriptRun> writing = runJavaScript(script, browser, frame);
        const ScriptRun run = co_await kept(writing);
        // Only an error in the page itself ends the fill, and since it comes first, no part has
        // been written by then. A part that fails, or a reply that cannot be read, merely marks
        // the answers meant for it as failed.
        if (run.error && frame.isEmpty())
            co_return FillResult{{}, run.error};
        std::optional<FillOutcome> written = run.error ? std::nullopt : decodeFillOutcome(run.text);
        if (!written) {
            written = FillOutcome{};
            written->failed = part.value().keys();
        }
        outcome.filled += written->filled;
        // The script answers with its own part's ids; callers know the page-wide ones.
        for (const int id : std::as_const(written->deferred))
            outcome.deferred.append(pageId(frame, id));
        for (const int id : std::as_const(written->failed))
            outcome.failed.append(pageId(frame, id));
    }
    co_return FillResult{outcome, std::nullopt};
}

QCoro::Task<bool> BrowserFormFiller::selectDropdown(int pageWide, QString value, WebBrowser browser)
{
    // The dropdown is worked in the part of the page that holds it.
    const Place where = place(pageWide);
    const QString frame = where.frame;
    const int id = where.id;
    const QString literal = jsStringLiteral(value);
    const QString open = openJS(id);
    QCoro::Task<ScriptRun> opening = runJavaScript(open, browser, frame);
    // What opening answered is not looked at: the pick that follows shows whether the option could
    // be reached.
    [[maybe_unused]] const ScriptRun opened = co_await kept(opening);
    co_await QCoro::sleepFor(std::chrono::milliseconds(openWaitMs));
    const QString pick = pickJS(id, literal);
    QCoro::Task<ScriptRun> picking = runJavaScript(pick, browser, frame);
    const ScriptRun picked = co_await kept(picking);
    if (!picked.error && picked.text.startsWith(QLatin1String("picked")))
        co_return true;
    const QString type = typeJS(id, literal);
    QCoro::Task<ScriptRun> typing = runJavaScript(type, browser, frame);
    const ScriptRun typed = co_await kept(typing);
    // When the text was typed the list may need time to narrow down, so the pick is tried up to
    // five times, with `pickWaitMs` before each; when typing did not take, twice is enough to
    // catch a list that opened late.
    const int attempts = (!typed.error && typed.text == QLatin1String("typed")) ? 5 : 2;
    for (int attempt = 0; attempt < attempts; ++attempt) {
        co_await QCoro::sleepFor(std::chrono::milliseconds(pickWaitMs));
        QCoro::Task<ScriptRun> pickingAgain = runJavaScript(pick, browser, frame);
        const ScriptRun again = co_await kept(pickingAgain);
        if (!again.error && again.text.startsWith(QLatin1String("picked")))
            co_return true;
    }
    // Reached only when no pick took; a successful pick returns earlier without running the close
    // script. The result of closing does not change the answer.
    const QString close = closeJS(id);
    QCoro::Task<ScriptRun> closing = runJavaScript(close, browser, frame);
    [[maybe_unused]] const ScriptRun closed = co_await kept(closing);
    co_return false;
}

// Runs in the page itself, not in its parts from other origins. A script that failed and a page
// without such a button both give nothing.
QCoro::Task<std::optional<QString>> BrowserFormFiller::findNextButton(WebBrowser browser)
{
    const ScriptRun run = co_await runJavaScript(findNextJS(), browser);
    if (run.error || run.text.isEmpty())
        co_return std::nullopt;
    co_return run.text;
}

QCoro::Task<bool> BrowserFormFiller::clickNextButton(WebBrowser browser)
{
    const ScriptRun run = co_await runJavaScript(clickNextJS(), browser);
    co_return !run.error && run.text == QLatin1String("clicked");
}

// Nothing means the state is unknown, through an error or an unexpected reply; it must not be
// taken for `same`.
QCoro::Task<std::optional<BrowserFormFiller::PageState>> BrowserFormFiller::readPageState(WebBrowser browser)
{
    const ScriptRun run = co_await runJavaScript(pageStateJS(), browser);
    if (run.error)
        co_return std::nullopt;
    co_return pageState(run.text);
}

} // namespace tarnbolt
