#pragma once

#include "tarnbolt/forms/WebBrowser.h"

#include <QString>
#include <QStringList>

namespace tarnbolt {

// What a fill request does with the window it was made in, from what the
// two roads to its page found. A browser's own page in front (its new tab,
// its settings, an error) is never filled and never goes to the agent. A Chromium-family browser shows its pages
// over the accessibility bus only when it was started with its renderer's
// accessibility forced on (the desktop's switch alone shows its frames and
// no page): the user is asked to let it restart that way; any other program
// shows its page once it starts again with the switch on.
namespace PageReach {

enum class Step {
    fill,          // fields were found on one road
    askToRestart,  // ask to restart the browser with form filling on
    restartHint,   // the switch went on: restart the program, then ask again
    noPageAdvice,  // a browser whose front tab shows no page: where the form must be
    notAForm,      // the agent takes the request
};

struct Facts {
    // A browser of the Chromium family (its page scripts are the DevTools road).
    bool chromiumFamily = false;
    // The page scripts reached the page.
    bool scriptsReach = false;
    // The desktop's accessibility switch was on when the request came.
    bool switchOn = false;
    // Either road found fields.
    bool fieldsFound = false;
    // The accessibility road read the window: a browser's frame with no
    // page in it, and whether it held any document at all.
    bool showedNoPage = false;
    bool heldDocument = false;
    // The browser was started with form filling on (`kRendererFlag`).
    bool startedWithFlag = false;
    // The program is one of the browsers (not any other program's window).
    bool browser = false;
    // Its front tab shows one of its own pages (its new tab, its settings,
    // an error page), or no page at all, as its page scripts or its
    // accessibility tree tell it.
    bool ownPage = false;
    // The accessibility road found the window's frame (a window that has
    // just mapped may not show it for a while).
    bool windowShown = true;
};

Step step(const Facts &facts);

// The flag that shows a Chromium-family browser's pages over the
// accessibility bus, and the one that opens its last session's tabs again.
inline constexpr const char *kRendererFlag = "--force-renderer-accessibility";
inline constexpr const char *kRestoreFlag = "--restore-last-session";

bool isChromiumFamily(const WebBrowser &browser);
// Whether a command line (its arguments after the program) has `kRendererFlag`.
bool hasRendererFlag(const QStringList &arguments);
// The arguments a browser started with `arguments` restarts with: every
// switch kept (its profile folder, its sandbox, its debugging port, ...),
// the pages it was given to open left out (its restored session has them),
// and form filling on and the last session restored, once each.
QStringList restartArguments(const QStringList &arguments);

// The question, and what the request says when the answer is No.
QString restartQuestion(const QString &browserName);
QString leftAsItIs(const QString &browserName);

} // namespace PageReach

} // namespace tarnbolt
