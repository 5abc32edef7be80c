/*
 * Turns crash diagnostics into short report texts and hands them to ErrorReporter. didReceive
 * builds the texts on the delivering thread and queues only the finished strings to the
 * collector's own thread. Each text is a header line followed by the frames crashingFrames finds
 * in the call-stack JSON; JSON of another shape yields no frames instead of an error, so the crash
 * is still reported by its header.
 */
#include "tarnbolt/backend/CrashReports.h"

#include "tarnbolt/backend/ErrorReports.h"

#include "util/Shared.h"
#include "util/json/Json.h"

#include <QMetaObject>

namespace tarnbolt {

namespace {

// `value[key]` when it is an array of objects only; null otherwise.
const Json *objectArray(const Json &value, const char *key)
{
    const auto found = value.find(key);
    if (found == value.end() || !found->is_array())
        return nullptr;
    // One element of another type rejects the whole array, so callers can use any element as an
    // object without checking. The pointer returned leads into `value` and is good only while that
    // lives.
    for (const Json &element : *found)
        if (!element.is_object())
            return nullptr;
    return &*found;
}

// The first object of `value[key]`; null when that is no non-empty array of objects.
const Json *firstObject(const Json &value, const char *key)
{
    const Json *array = objectArray(value, key);
    return array && !array->empty() ? &array->front() : nullptr;
}

QString frameLine(const Json &frame)
{
    const QString binary = json::string(frame, "binaryName").value_or(QStringLiteral("?"));
    QString offset = QStringLiteral("0");
    // An offset that is missing or no integer shows as 0x0; 4096 shows as 0x1000. The JSON library
    // counts unsigned numbers as integers too, so the inner test picks the type that holds large
    // offsets without overflow.
    if (const auto found = frame.find("offsetIntoBinaryTextSegment");
        found != frame.end() && found->is_number_integer())
        offset = found->is_number_unsigned() ? QString::number(found->get<quint64>(), 16)
                                             : QString::number(found->get<qint64>(), 16);
    return binary + QStringLiteral(" + 0x") + offset;
}

} // namespace

CrashReportCollector &CrashReportCollector::shared()
{
    return platform::Shared<CrashReportCollector>::get();
}

std::unique_ptr<CrashReportCollector> CrashReportCollector::makeDefault()
{
    return std::make_unique<CrashReportCollector>();
}

CrashReportCollector::CrashReportCollector(QObject *parent)
    : QObject(parent)
{
}

void CrashReportCollector::didReceive(const QList<platform::DiagnosticPayload> &payloads)
{
    QStringList texts;
    for (const platform::DiagnosticPayload &payload : payloads)
        for (const platform::CrashDiagnostic &diagnostic : payload.crashDiagnostics)
            texts << describe(diagnostic);
    if (texts.isEmpty())
        return;
    // The reporter's state belongs to the main thread.
    QMetaObject::invokeMethod(
        this,
        [texts] {
            // Runs after didReceive has returned, hence the captured copy of the texts. One queued
            // call carries the whole batch, which keeps its order; if the collector is destroyed
            // first, Qt drops the call.
            for (const QString &text : texts)
                ErrorReporter::shared().record(ErrorReporter::Kind::crash, std::nullopt, text);
        },
        Qt::QueuedConnection);
}

QString CrashReportCollector::describe(const platform::CrashDiagnostic &diagnostic)
{
    QStringList parts;
    if (diagnostic.exceptionType)
        parts << QStringLiteral("exception %1").arg(*diagnostic.exceptionType);
    if (diagnostic.exceptionCode)
        parts << QStringLiteral("code %1").arg(*diagnostic.exceptionCode);
    if (diagnostic.signal)
        parts << QStringLiteral("signal %1").arg(*diagnostic.signal);
    if (diagnostic.terminationReason)
        parts << *diagnostic.terminationReason;
    // Added without a condition, so the header is never empty. With only signal 11 present and
    // build 42 it reads "signal 11, build 42".
    parts << QStringLiteral("build ") + diagnostic.applicationBuildVersion;

    const QString header = parts.join(QStringLiteral(", "));
    const QStringList frames = crashingFrames(diagnostic.callStackTree, kFrameLimit);
    if (frames.isEmpty())
        return header;
    return header + QLatin1Char('\n') + frames.join(QLatin1Char('\n'));
}

QStringList CrashReportCollector::crashingFrames(const QByteArray &callStackTree, int limit)
{
    const std::optional<Json> tree = json::parse(callStackTree);
    if (!tree || !tree->is_object())
        return {};
    const Json *stacks = objectArray(*tree, "callStacks");
    if (!stacks || stacks->empty())
        return {};

    // The crashed thread's stack, else the first one.
    const Json *chosen = &stacks->front();
    // The first stack marked true wins. The type check comes before the read because get<bool>
    // throws on any other type.
    for (const Json &stack : *stacks) {
        const auto attributed = stack.find("threadAttributed");
        if (attributed != stack.end() && attributed->is_boolean() && attributed->get<bool>()) {
            chosen = &stack;
            break;
        }
    }

    QStringList lines;
    // Follows only the first frame at each level, which gives a single chain. It ends at the
    // limit, at a frame without subframes or at a malformed list, and the lines gathered so far
    // are kept. The pointers lead into `tree`, which lives until the return.
    for (const Json *frame = firstObject(*chosen, "callStackRootFrames"); frame && lines.size() < limit;
         frame = firstObject(*frame, "subFrames"))
        lines << frameLine(*frame);
    return lines;
}

} // namespace tarnbolt
