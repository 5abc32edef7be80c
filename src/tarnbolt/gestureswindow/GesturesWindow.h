#pragma once

#include <QObject>
#include <QVariantList>

class QQuickView;

namespace tarnbolt {

class GesturesPage;

namespace GesturesWindow {

// Opens the one Gestures window, or brings it to the front. The window is an
// application window titled "Gestures", kept above the program's floating
// panels it is opened from; closing it (Esc, the window manager) only hides
// it and gives the keyboard back to what had it before.
void show();

// The voice input the page's voice card shows (its `isEnabled` and `key`
// properties) and the keys it offers (maps of id and label). Set by the hub
// before the first `show`; without it the page has no voice card.
void setVoice(QObject *voice, const QVariantList &keyChoices);

// The window and its page once shown (for the hub's tests); null before.
QQuickView *window();
GesturesPage *page();
// The editor's window while the editor is open; null otherwise.
QQuickView *editorWindow();

} // namespace GesturesWindow

} // namespace tarnbolt
