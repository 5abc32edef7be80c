/*
 * Turns the user's stored quick actions into JSON and back. Reading is all or nothing: decodeList
 * hands each array element to fromJson and gives up on the whole list at the first one that fails,
 * so a caller never gets a shortened list. An empty array is a valid, empty list. Labels pass
 * through ShortcutLabels::current on reading alone, so new wording reaches the stored form when
 * the list is next encoded.
 */
#include "tarnbolt/shortcuts/CustomShortcut.h"

#include "tarnbolt/shortcuts/ShortcutLabels.h"

namespace tarnbolt {

Json CustomShortcut::toJson() const
{
    return Json::object({
        {"id", id.toString(QUuid::WithoutBraces).toUpper().toStdString()},
        {"emoji", emoji.toStdString()},
        {"label", label.toStdString()},
        {"prompt", prompt.toStdString()},
    });
}

std::optional<CustomShortcut> CustomShortcut::fromJson(const Json &object)
{
    const auto id = json::string(object, "id");
    const auto emoji = json::string(object, "emoji");
    const auto label = json::string(object, "label");
    const auto prompt = json::string(object, "prompt");
    if (!id || !emoji || !label || !prompt)
        return std::nullopt;
    const QUuid uuid = QUuid::fromString(*id);
    // Text that is no UUID gives a null id; a stored all-zero UUID is refused by the same test.
    if (uuid.isNull())
        return std::nullopt;
    return CustomShortcut{uuid, *emoji, ShortcutLabels::current(*label), *prompt};
}

std::optional<QList<CustomShortcut>> CustomShortcut::decodeList(const QByteArray &data)
{
    const std::optional<Json> parsed = json::parse(data);
    if (!parsed || !parsed->is_array())
        return std::nullopt;
    QList<CustomShortcut> shortcuts;
    for (const Json &element : *parsed) {
        std::optional<CustomShortcut> shortcut = fromJson(element);
        if (!shortcut)
            return std::nullopt;
        shortcuts.append(std::move(*shortcut));
    }
    return shortcuts;
}

QByteArray CustomShortcut::encodeList(const QList<CustomShortcut> &shortcuts)
{
    Json array = Json::array();
    for (const CustomShortcut &shortcut : shortcuts)
        array.push_back(shortcut.toJson());
    return json::dump(array);
}

} // namespace tarnbolt
