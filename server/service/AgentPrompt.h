#pragma once

// What the model is told: the system prompt (the client's environment, the
// safety conventions, the answer formats) and the tools it may call, as
// chat-completions function schemas.
//
// The client's own tools (find_files, list_directory, run_command,
// read_temperatures, add_note and, with screen control, the "computer" tool
// whose `action` names the client's call) come back to the client as a tool
// step; the final tools (ask_user, type_text, scan_images, finish) end the
// step with a final answer.

#include "util/json/Json.h"

#include <QString>

namespace tarnbolt::server {

struct PromptOptions {
    QString environment;   // the client's env text, its shell line included
    bool screenControl = false;
    bool answerButtons = false;
    bool followUps = false;
    bool imagesShown = false; // the model is given screenshots as pictures
};

QString systemPrompt(const PromptOptions &options);
const Json &toolSchemas(bool screenControl);
// The same written out as JSON text, once.
const QByteArray &toolSchemasText(bool screenControl);

// Whether `name` is a final tool, and the client's tool sets.
bool isFinalTool(const QString &name);
bool isClientTool(const QString &name);
inline constexpr const char *kComputerTool = "computer";

// The shell named in the client's env ("Shell: bash"), zsh when it names none.
QString shellOf(const QString &environment);

} // namespace tarnbolt::server
