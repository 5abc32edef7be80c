// Decodes one stored text as the program's stored data: the notes list, the
// custom shortcuts, and the queue of error reports. The first byte picks the
// decoder. Decoding gives a value or nothing, never a crash; what decodes
// encodes to a text that decodes to the same value.

#include "FuzzSupport.h"

#include "tarnbolt/backend/ErrorReports.h"
#include "tarnbolt/shortcuts/CustomShortcut.h"
#include "tarnbolt/notes/Notes.h"

#include "util/json/Json.h"

using namespace tarnbolt;
using fuzz::check;

namespace {

void notes(const QByteArray &text)
{
    const std::optional<Json> list = json::parse(text);
    if (!list || !list->is_array())
        return;
    for (const Json &element : *list) {
        const std::optional<EdgeNote> note = EdgeNote::decode(element);
        if (!note)
            continue;
        note->title();
        note->isEmpty();
        NotePalette::wrapped(note->colorIndex);
        const std::optional<EdgeNote> again = EdgeNote::decode(json::parse(json::dump(note->encode())).value());
        check(again.has_value(), "an encoded note decodes");
        check(again->id == note->id && again->text == note->text && again->items == note->items,
              "an encoded note decodes to the same note");
    }
}

void shortcuts(const QByteArray &text)
{
    const std::optional<QList<CustomShortcut>> list = CustomShortcut::decodeList(text);
    if (!list)
        return;
    const std::optional<QList<CustomShortcut>> again = CustomShortcut::decodeList(CustomShortcut::encodeList(*list));
    check(again.has_value() && again->size() == list->size(), "encoded shortcuts decode");
}

void reports(const QByteArray &text)
{
    const std::optional<Json> queue = json::parse(text);
    if (!queue || !queue->is_array())
        return;
    for (const Json &element : *queue) {
        const std::optional<ErrorReporter::Report> report = ErrorReporter::Report::decode(element);
        if (!report)
            continue;
        const std::optional<ErrorReporter::Report> again =
            ErrorReporter::Report::decode(json::parse(json::dump(report->encode())).value());
        check(again.has_value(), "an encoded report decodes");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const QByteArray text = fuzz::bytes(data + 1, size - 1).toByteArray();
    switch (data[0] % 3) {
    case 0:
        notes(text);
        break;
    case 1:
        shortcuts(text);
        break;
    default:
        reports(text);
        break;
    }
    return 0;
}
