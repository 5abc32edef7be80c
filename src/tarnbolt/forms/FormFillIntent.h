#pragma once

#include <QRegularExpression>
#include <QString>

namespace tarnbolt::FormFillIntent {

// The three patterns that make a text a form-fill request, each compiled
// once, case-insensitive, with Unicode word boundaries.
const QRegularExpression &fillVerbs();
const QRegularExpression &doVerbs();
const QRegularExpression &formNouns();

// `fillVerbs` matches anywhere in the text.
bool hasFillVerb(const QString &text);
// `doVerbs` and `formNouns` both match.
bool hasDoVerbAndFormNoun(const QString &text);
// Either of the two: the text asks for a form fill.
bool isFillRequest(const QString &text);

// The request asks for every page of the form ("all pages", "whole form"...).
bool wantsEveryPage(const QString &text);
// The message reads like details for the form just filled ("my ", "use ", ...).
bool soundsLikeDetails(const QString &text);
// The message asks, on its own, for the form's next page ("Next page",
// "continue", "go on").
bool asksForNextPage(const QString &text);

// The prompt of the built-in "Fill Job Form" quick action.
inline const QString kQuickActionPrompt = QStringLiteral(
    "Fill in the job application form on this page using my attached CV and details. Ask me for anything you can't find.");

} // namespace tarnbolt::FormFillIntent
