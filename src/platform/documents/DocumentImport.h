#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace tarnbolt::platform {

// The plain text of a word-processing or marked-up document, its format
// recognised from its contents rather than its name:
//   RTF             "{\rtf" at the start
//   Word (.docx)    a ZIP archive holding word/document.xml
//   OpenDocument    a ZIP archive holding content.xml (.odt)
//   HTML            "<!DOCTYPE html" or "<html" at the start, or a .htm/.html name
//   plain text      anything else that is valid UTF-8 without NUL bytes
// Old binary Word files (.doc) and every other format give nothing.
//
// Paragraphs and line breaks become "\n", tabs and table cells "\t".
// Synchronous; any thread may call.
std::optional<QString> importDocument(const QString &path);
std::optional<QString> importDocumentData(const QByteArray &data, const QString &fileName = QString());

// The readers on their own, for data known to be of that format.
QString textOfRtf(const QByteArray &rtf);
std::optional<QString> textOfWordDocument(const QByteArray &docx);
std::optional<QString> textOfOpenDocument(const QByteArray &odt);

} // namespace tarnbolt::platform
