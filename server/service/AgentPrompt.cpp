/*
 * Builds what the language model is told before a conversation: the list of tools it may call, as
 * JSON schemas, and the system prompt that explains how to use them. The schemas are put together
 * once for each setting of screen control and kept for the life of the process, as a JSON value
 * and as serialized text. The prompt is composed anew on each call from its options. Two name
 * checks sort a tool call into a step for the client or one that ends the turn. Tool names and
 * limits appear in the schemas, the checks and the prompt, so a change to one has to be carried
 * through the others.
 */
#include "server/service/AgentPrompt.h"

#include <QRegularExpression>
#include <QStringList>

namespace tarnbolt::server {

namespace {

// Wraps a tool in the two layers of the chat-completions format: list_directory becomes {"type":
// "function", "function": {"name": "list_directory", "description": ..., "parameters": ...}}.
// Properties and required are taken by value and moved in, so callers can pass temporaries. Each
// name in required should also be a key of properties.
Json function(const char *name, const char *description, Json properties, Json required)
{
    Json parameters = Json::object();
    parameters["type"] = "object";
    parameters["properties"] = std::move(properties);
    parameters["required"] = std::move(required);
    // Declares that arguments outside the listed properties do not fit the schema. This covers the
    // tool's own arguments, not objects nested in them such as the card of finish.
    parameters["additionalProperties"] = false;
    Json fn = Json::object();
    fn["name"] = name;
    fn["description"] = description;
    fn["parameters"] = std::move(parameters);
    Json tool = Json::object();
    tool["type"] = "function";
    tool["function"] = std::move(fn);
    return tool;
}

// Covers the plain case of a type with a description. A property that also needs enum, items or
// maxItems is written out as Json where it is used.
Json prop(const char *type, const char *description)
{
    return Json{{"type", type}, {"description", description}};
}

// The schema of the card argument of finish, built from the inside out: first one row, then the
// card that holds an array of such rows.
Json cardSchema()
{
    Json item = Json::object();
    item["type"] = "object";
    item["properties"] = Json{
        {"label", prop("string", "What the row is.")},
        {"value", prop("number", "A positive amount (bar lengths are relative to it).")},
        {"status", Json{{"type", "string"}, {"enum", Json::array({"ok", "warn", "fail", "none"})}}},
        {"detail", prop("string", "A short second line.")},
        {"path", prop("string", "A file or folder the row is about; the user can open it.")},
    };
    // Only the label is demanded, because the other fields depend on the card: amounts use value,
    // while a checklist uses status.
    item["required"] = Json::array({"label"});
    Json card = Json::object();
    card["type"] = "object";
    // The row limit differs by card type (6, 8 and 6), so it is told to the model in words here
    // rather than as a single maxItems on the array.
    card["description"] = "An optional card shown with the summary: stacked_bar (up to 6 parts of a whole), "
                          "bar_list (up to 8 amounts compared) or checklist (up to 6 checks with a status each).";
    // The outer "items" is the name of the card's own property; the "items" inside it is the
    // schema keyword that describes each element of the array.
    card["properties"] = Json{
        {"type", Json{{"type", "string"}, {"enum", Json::array({"stacked_bar", "bar_list", "checklist"})}}},
        {"title", prop("string", "The card's title.")},
        {"unit", prop("string", "The unit of the values, e.g. \"GB\" or \"%\".")},
        {"items", Json{{"type", "array"}, {"items", item}}},
    };
    card["required"] = Json::array({"type", "items"});
    return card;
}

} // namespace

// The comparison is exact and case-sensitive, so "Finish" is not a final tool. The same four names
// are given to the model in the answer formats of systemPrompt.
bool isFinalTool(const QString &name)
{
    return name == u"ask_user" || name == u"type_text" || name == u"scan_images" || name == u"finish";
}

// No name is in both this list and that of isFinalTool, and an unknown name is in neither.
// kComputerTool is not listed here either, so a caller has to test for it separately.
bool isClientTool(const QString &name)
{
    return name == u"find_files" || name == u"list_directory" || name == u"run_command"
        || name == u"read_temperatures" || name == u"add_note";
}

namespace {

// Gives 9 tools without screen control and 10 with it. The order is fixed: tools that gather or
// act come first, the four that end a turn come last.
Json buildToolSchemas(bool screenControl)
{
    Json tools = Json::array();
    // Query is required but may be empty, so a search by filter alone is still a valid call, for
    // example {"query": "", "min_size_mb": 500}.
    tools.push_back(function(
        "find_files", "Searches the user's files by name and content. Results list paths, sizes and dates.",
        Json{{"query", prop("string", "Words to look for in names and text; may be empty with other filters.")},
             {"folder", prop("string", "Folder to search in, e.g. \"~/Documents\"; the home folder when absent.")},
             {"kind", Json{{"type", "string"},
                           {"enum", Json::array({"pdf", "image", "video", "audio", "document", "spreadsheet",
                                                 "presentation", "archive", "folder", "app"})}}},
             {"min_size_mb", prop("number", "Only files at least this large, in megabytes.")},
             {"modified_within_days", prop("integer", "Only files changed in the last this many days.")}},
        Json::array({"query"})));
    tools.push_back(function("list_directory", "Lists a folder's entries with their kinds and sizes.",
                             Json{{"path", prop("string", "The folder, e.g. \"~\" or \"~/Downloads\".")}},
                             Json::array({"path"})));
    // Destructive is required, so the model has to state it for each command instead of leaving it
    // out. Undo stays optional because many commands have no reverse.
    tools.push_back(function(
        "run_command",
        "Runs one shell command as the user and returns its output. The user is asked first when it is destructive.",
        Json{{"command", prop("string", "The command line, for the user's shell and system.")},
             {"description", prop("string", "What it does, in a few plain words the user sees.")},
             {"destructive", prop("boolean", "True when it deletes, moves, overwrites or changes settings.")},
             {"undo", prop("string", "A command that reverses it, when there is one.")}},
        Json::array({"command", "description", "destructive"})));
    // A tool without arguments still gets an empty object and an empty array; a
    // default-constructed Json would be written as null, which is no valid schema for either.
    tools.push_back(function("read_temperatures", "Reads the machine's temperature sensors.", Json::object(),
                             Json::array()));
    tools.push_back(function(
        "add_note", "Adds a note to the user's notes.",
        Json{{"text", prop("string", "The note's text.")},
             {"items", Json{{"type", "array"}, {"items", Json{{"type", "string"}}},
                            {"description", "Lines of a list, when the note is one."}}},
             {"checklist", prop("boolean", "Show the items as a checklist.")},
             {"color", Json{{"type", "string"},
                            {"enum", Json::array({"yellow", "green", "blue", "pink", "purple", "gray"})}}}},
        Json::array({"text"})));
    // The computer tool is offered only when the screen may be controlled. The caller should pass
    // the same setting here as in PromptOptions, or the prompt would speak of a tool that is not
    // in the list.
    if (screenControl) {
        // Equal minItems and maxItems make this a pair of exactly two integers, such as [640,
        // 360]. The start and the end of a drag share the definition.
        Json coordinate = Json{{"type", "array"}, {"items", Json{{"type", "integer"}}}, {"minItems", 2}, {"maxItems", 2}};
        tools.push_back(function(
            kComputerTool,
            "Sees and controls the screen: take a screenshot, move and click the mouse, type and press keys.",
            Json{{"action", Json{{"type", "string"},
                                 {"enum", Json::array({"screenshot", "zoom", "left_click", "right_click",
                                                       "middle_click", "double_click", "triple_click",
                                                       "left_click_drag", "mouse_move", "left_mouse_down",
                                                       "left_mouse_up", "cursor_position", "scroll", "type", "key",
                                                       "wait"})}}},
                 {"coordinate", coordinate},
                 {"start_coordinate", coordinate},
                 {"region", Json{{"type", "array"}, {"items", Json{{"type", "integer"}}}, {"minItems", 4},
                                 {"maxItems", 4}, {"description", "x0, y0, x1, y1 of the part to zoom into."}}},
                 {"text", prop("string", "Text to type, or keys to press such as \"ctrl+s\".")},
                 {"scroll_direction",
                  Json{{"type", "string"}, {"enum", Json::array({"up", "down", "left", "right"})}}},
                 {"scroll_amount", prop("integer", "How many steps to scroll.")},
                 {"repeat", prop("integer", "How many times to press the key.")},
                 {"duration", prop("number", "Seconds to wait or hold.")}},
            Json::array({"action"})));
    }
    // The maximum of 4 options is repeated in the prompt's sentence on answer buttons; both have
    // to change together.
    tools.push_back(function(
        "ask_user", "Asks the user a question and waits for the answer. Ends this step.",
        Json{{"question", prop("string", "The question.")},
             {"options", Json{{"type", "array"}, {"items", Json{{"type", "string"}}}, {"maxItems", 4},
                              {"description", "Up to 4 short answers the user can pick."}}}},
        Json::array({"question"})));
    tools.push_back(function("type_text",
                             "Types the text into the text box the user had selected (or shows it to copy). "
                             "Ends the request.",
                             Json{{"text", prop("string", "The text to insert.")}}, Json::array({"text"})));
    tools.push_back(function(
        "scan_images", "Scans a folder's pictures, sorts them into folders by what they show and renames them.",
        Json{{"path", prop("string", "The folder, e.g. \"~/Pictures\".")},
             {"organize", prop("boolean", "Sort them into folders.")},
             {"rename", prop("boolean", "Give them names from what they show.")},
             {"description", prop("string", "What is being done, shown to the user.")}},
        Json::array({"path"})));
    // Success is required, so a request that failed is reported as such and not left to be read
    // out of the summary. Details and card may be absent.
    tools.push_back(function(
        "finish", "Ends the request with a short summary for the user.",
        Json{{"summary", prop("string", "One or two plain sentences of what was done or found.")},
             {"success", prop("boolean", "False when the request could not be carried out.")},
             {"details", prop("string", "Longer output to show below the summary, e.g. a listing.")},
             {"card", cardSchema()}},
        Json::array({"summary", "success"})));
    return tools;
}

} // namespace

// The first call builds both variants, whichever is asked for. Initialization of the local statics
// is thread-safe, and the returned reference stays valid until the program ends.
const Json &toolSchemas(bool screenControl)
{
    // Built once: every model call of every session offers them.
    static const Json withScreen = buildToolSchemas(true);
    static const Json withoutScreen = buildToolSchemas(false);
    return screenControl ? withScreen : withoutScreen;
}

// Keeps the serialized form too, so that the schemas are not dumped again for each use. It goes
// through toolSchemas, so text and JSON value cannot differ.
const QByteArray &toolSchemasText(bool screenControl)
{
    static const QByteArray withScreen = json::dump(toolSchemas(true));
    static const QByteArray withoutScreen = json::dump(toolSchemas(false));
    return screenControl ? withScreen : withoutScreen;
}

// Finds the first line that begins with "Shell:" and takes the word after it: "OS: Linux\nShell:
// bash 5.2" gives "bash". Without such a line, or with an empty environment, the answer is "zsh".
QString shellOf(const QString &environment)
{
    // The multiline option lets ^ match at the start of each line; without it, only a Shell entry
    // at the very beginning of the text would be found.
    static const QRegularExpression line(QStringLiteral("^Shell:\\s*(\\S+)"), QRegularExpression::MultilineOption);
    const QRegularExpressionMatch match = line.match(environment);
    return match.hasMatch() ? match.captured(1) : QStringLiteral("zsh");
}

// Collects paragraphs and joins them with blank lines. Four are always there and the options add
// up to four more: answer buttons and follow-ups without screen control make 6 paragraphs.
QString systemPrompt(const PromptOptions &options)
{
    const QString shell = shellOf(options.environment);
    QStringList parts;
    parts << QStringLiteral(
        "You are Tarnbolt, an assistant that carries out requests on the user's Linux desktop. You act only through "
        "the tools given to you; the program on the user's computer runs them and sends you their results.");
    // The environment is appended with + and never passes through arg(), so a "%1" within it
    // reaches the model unchanged.
    parts << QStringLiteral("The user's computer:\n") + options.environment.trimmed();
    // The arg() call applies to this literal alone, before << appends it, and puts the shell's
    // name in place of %1.
    parts << QStringLiteral(
                 "Commands: write every command for %1 on this system. Never use sudo or anything that needs the "
                 "administrator: the program runs as the user and refuses it. Set destructive to true for any command "
                 "that deletes, moves, overwrites or changes settings; the user is asked before it runs. Give an "
                 "undo command whenever one exists (for example moving a file back). Prefer moving to the trash "
                 "(gio trash) over deleting. Keep each command short; use find_files and list_directory to look "
                 "before you act.")
                 .arg(shell);
    if (options.screenControl) {
        parts << QStringLiteral(
            "You may see and control the screen with the computer tool. Take a screenshot before acting on what is "
            "shown, and another one to check the result.");
        // Matters only with screen control, hence the nesting: a model that gets no pictures has
        // to know that a screenshot will come back as words.
        if (!options.imagesShown)
            parts << QStringLiteral("Screenshots cannot be shown to you; you are told when one was taken.");
    }
    parts << QStringLiteral(
        "Answer formats: always end with exactly one call of finish (a short summary, success, optional details and "
        "an optional card), ask_user (when you need the user to choose or confirm), type_text (when the request "
        "is to write text for the selected text box) or scan_images. Do not answer with plain text alone.");
    if (options.answerButtons)
        parts << QStringLiteral("ask_user may offer up to 4 short options the user can pick with a click.");
    if (options.followUps)
        parts << QStringLiteral(
            "After finish the user may send a follow-up in the same conversation; use what you already know.");
    return parts.join(QStringLiteral("\n\n"));
}

} // namespace tarnbolt::server
