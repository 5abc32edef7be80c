#pragma once

#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

// The texts of one answer request for a page of a form (POST /v1/generate):
// the instruction (the user's request and the fixed form-filling rules) and
// the screen context (the fields and everything the answers may draw on).
namespace tarnbolt::FormAnswerRequest {

// The rules the backend follows when it answers a form.
const QString &rulesText();

// The request text, a blank line and the rules.
QString instruction(const QString &request);

struct Context {
    QString browserName;
    QStringList fieldLines;
    QMap<QString, QString> alreadyFilled; // label -> value, listed in label order
    std::optional<QString> savedAnswers;
    std::optional<QString> profileText;
    QString accountName;
};

QString screenContext(const Context &context);

// Caps of the screen context.
constexpr qsizetype kFilledValueCharacters = 200;
constexpr qsizetype kProfileCharacters = 8000;
constexpr int kSavedAnswerLines = 60;

} // namespace tarnbolt::FormAnswerRequest
