#pragma once

// The texts the remote sends to the phone and the rules that shape them:
// messages cut to Telegram's size, the help text and the yes and no words.
// (Quotes and button labels are cut with platform::leadingCharacters.)

#include <QString>
#include <QStringList>

namespace tarnbolt::PhoneText {

// The longest piece of one message, counted the way Telegram counts: in
// UTF-16 code units (its limit is 4096).
inline constexpr int kMessagePieceLength = 4000;

// `text` cut into consecutive pieces of at most `limit` UTF-16 code units,
// never between the two halves of a surrogate pair. An empty text gives one
// empty piece.
QStringList splitMessage(const QString &text, int limit = kMessagePieceLength);

// The answer to anything but Yes or No while a question waits.
inline const QString kAnswerFirst = QStringLiteral("Tap Yes or No above first, or send /stop.");

// The answer to /start and /help.
QString helpText();

// A whole message, lower-cased, that answers a waiting question Yes or No.
bool isYesWord(const QString &lowered);
bool isNoWord(const QString &lowered);

} // namespace tarnbolt::PhoneText
