// Reads one settings file the way the settings store does at start: the JSON
// text, its top-level object, each member as a setting value, then every
// typed reader on it. Nothing may crash or recurse without bound; a value
// read, written back and read again is the same value, and the bytes kept of
// an unreadable value are what the store holds.

#include "FuzzSupport.h"

#include "util/json/Json.h"
#include "platform/settings/JsonSettingsStore.h"
#include "platform/settings/SettingsStore.h"

using namespace tarnbolt;
using namespace tarnbolt::platform;
using fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::optional<Json> document = json::parse(fuzz::bytes(data, size));
    if (!document || !document->is_object())
        return 0;

    MemorySettingsStore store;
    for (auto it = document->begin(); it != document->end(); ++it) {
        const QString key = QString::fromStdString(it.key());
        const QVariant value = JsonSettingsStore::fromJson(it.value());
        store.setValue(key, value);

        store.boolValue(key);
        store.stringValue(key);
        store.numberValue(key);
        store.integerValue(key);
        store.stringListValue(key);
        const std::optional<QByteArray> bytes = store.dataValue(key);
        const QByteArray kept = store.storedBytes(key);
        check(!bytes || kept == *bytes, "the bytes kept of data are the data");

        const Json written = JsonSettingsStore::toJson(value);
        check(JsonSettingsStore::fromJson(written) == value, "a value survives writing and reading");
        check(json::parse(json::dump(written)).has_value(), "what is written reads again");
    }
    return 0;
}
