#pragma once

// Driving the hub's panels on the test desktop as a user does: opening the
// command window with its hot key, finding what a panel shows, waiting until
// it stays put, clicking it with the pointer and typing a request.

#include "../command/XTestKeyboard.h"
#include "XTestPointer.h"

#include "support/TestSupport.h"
#include "tarnbolt/app/BubbleController.h"
#include "tarnbolt/command/KeyablePanel.h"
#include "tarnbolt/command/KeyboardShortcutOption.h"
#include "tarnbolt/command/Surface.h"
#include "tarnbolt/model/TarnboltModel.h"

#include "platform/input/GlobalHotKeys.h"

#include <gtest/gtest.h>

#include <QCursor>
#include <QQuickItem>
#include <QQuickWindow>
#include <QString>

#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <memory>

namespace tarnbolt::test {

// The one visible item named `name` under `item`, with a width.
// (The item tree is walked: a Repeater's rows are no QObject children.)
inline QQuickItem *visibleItemIn(QQuickItem *item, const QString &name)
{
    if (!item->isVisible())
        return nullptr;
    if (item->objectName() == name && item->width() > 0)
        return item;
    for (QQuickItem *child : item->childItems()) {
        if (QQuickItem *found = visibleItemIn(child, name))
            return found;
    }
    return nullptr;
}

inline QQuickItem *visibleItem(QQuickWindow &window, const char *name)
{
    return visibleItemIn(window.contentItem(), QString::fromLatin1(name));
}

// Waits until `item` stays at one place on the screen (the window manager
// may still be placing its window).
inline void settleWhere(QQuickItem &item)
{
    QPointF last(-1, -1);
    int stillFor = 0;
    waitUntil([&] {
        const QPointF now = item.mapToGlobal(QPointF(0, 0));
        stillFor = now == last && item.window()->isExposed() ? stillFor + 1 : 0;
        last = now;
        return stillFor >= 10;
    }, std::chrono::seconds(3));
}

// Waits until `panel` has taken the size its content asks for and `item` in
// it stays at one place on the screen. A frame is drawn first, so that the
// content's size counts what just appeared; the program then refits the
// panel with a short animation, and the window manager answers later still.
inline void settleFitted(QQuickView &panel, QQuickItem &item)
{
    auto frames = std::make_shared<std::atomic<int>>(0);
    const QMetaObject::Connection counting = QObject::connect(
        &panel, &QQuickWindow::frameSwapped, &panel, [frames] { ++*frames; }, Qt::DirectConnection);
    panel.update();
    waitUntil([&] { return frames->load() > 0; }, std::chrono::seconds(5));
    QObject::disconnect(counting);
    waitUntil([&] {
        const QSizeF wanted = SurfaceFrames::fittingSize(panel);
        return std::abs(panel.width() - wanted.width()) <= 1 && std::abs(panel.height() - wanted.height()) <= 1;
    }, std::chrono::seconds(5));
    settleWhere(item);
}

// Counts the mouse-button releases a window gets.
struct ReleaseCounter : QObject {
    int count = 0;
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::MouseButtonRelease)
            ++count;
        return false;
    }
};

// The pointer comes to rest over the item, then clicks.
inline void clickItem(XTestPointer &pointer, QQuickItem &item)
{
    const QPoint centre = item.mapToGlobal(QPointF(item.width() / 2, item.height() / 2)).toPoint();
    pointer.moveTo(centre.x(), centre.y());
    waitUntil([] { return QCursor::pos() == QPoint(-1, -1); }, std::chrono::milliseconds(150));
    pointer.click(centre.x(), centre.y());
}

// The prompt panel opens and the user clicks into its request field, which
// takes the keyboard; null when that fails.
inline KeyablePanel *openPromptForTyping(BubbleController &hub, XTestPointer &pointer)
{
    hub.openPrompt(false);
    if (!waitUntil([&] { return hub.isPromptPanelVisible() && hub.promptPanel()->isExposed(); }))
        return nullptr;
    KeyablePanel *panel = hub.promptPanel();
    QQuickItem *field = nullptr;
    if (!waitUntil([&] { return (field = visibleItem(*panel, "promptField")) != nullptr; }))
        return nullptr;
    // The panel first takes its content's size (the classic layout grows
    // by the line of "Try an example"), then the user clicks.
    settleFitted(*panel, *field);
    // The field has the keyboard before the click lands (each showing gives
    // it): what counts is the click having arrived. The window manager holds
    // a click on its windows until it has looked at it, while keys pass it
    // (openbox grabs the button synchronously, the keyboard not): a Tab sent
    // before then would move the focus, and the click come after it take it
    // back to the field.
    ReleaseCounter releases;
    panel->installEventFilter(&releases);
    clickItem(pointer, *field);
    EXPECT_TRUE(waitUntil([&] { return releases.count > 0 && panel->isActive() && field->hasActiveFocus(); }))
        << "the click never reached the request field, or it never took the focus";
    panel->removeEventFilter(&releases);
    return panel;
}

// Types `text` (plain ASCII without capitals) and Return into the focused field.
inline void typeRequest(XTestKeyboard &keyboard, const QString &text)
{
    for (const QChar c : text)
        keyboard.chord({c.unicode()});
    keyboard.chord({0xff0d}); // Return
}

// The hot key opens the command window, whose field takes the focus once the
// window has the keyboard (keys typed before then go to the window that had
// it).
inline KeyablePanel *openCommandWindow(BubbleController &hub, platform::FakeGlobalHotKeys &hotKeys)
{
    const platform::HotKeyCombination key = KeyboardShortcutOption::option(KeyboardShortcutOption::defaultID).hotKey();
    EXPECT_TRUE(hotKeys.press(key));
    EXPECT_TRUE(waitUntil([&] { return hub.isCommandWindowVisible() && hub.commandPanel()->isExposed(); }));
    KeyablePanel *window = hub.commandPanel();
    auto *field = window->rootObject()->findChild<QQuickItem *>(QStringLiteral("promptField"));
    EXPECT_NE(field, nullptr);
    EXPECT_TRUE(field && waitUntil([&] { return window->isActive() && field->hasActiveFocus(); }))
        << "the command window never had the keyboard";
    return window;
}

// Undo clicked in the result area of `window` (and allowed when it asks
// first); the undo ends as a success. The Allow button is clicked again only
// once the program has had the last click: a click in flight would otherwise
// be followed by another, landing on whatever the shrinking window shows
// there next. A click the program has had that left the confirmation waiting
// (the card still moving into place) is tried again.
inline void clickUndo(XTestPointer &pointer, TarnboltModel &model, QQuickWindow &window)
{
    QQuickItem *button = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (button = visibleItem(window, "undoButton")) != nullptr; }));
    settleWhere(*button);
    clickItem(pointer, *button);
    ReleaseCounter releases;
    window.installEventFilter(&releases);
    int clickedAfter = -1;
    const bool ended = waitUntil([&] {
        if (releases.count <= clickedAfter)
            return false;
        if (QQuickItem *allow = visibleItem(window, "allowButton"); allow && model.pendingConfirmation()) {
            settleWhere(*allow);
            clickedAfter = releases.count;
            clickItem(pointer, *allow);
            return false;
        }
        return model.undoStatus().has_value();
    }, std::chrono::seconds(30));
    window.removeEventFilter(&releases);
    ASSERT_TRUE(ended) << model.status().toStdString();
    ASSERT_EQ(model.undoStatus(), QStringLiteral("success")) << model.status().toStdString();
}

// Waits (up to `within`) for the confirmation card in `window`, calls
// `shown` once it stands still (to look at it), then clicks its `button`
// ("allowButton" or "cancelButton") until the program has the answer; a
// click taken while the card was still moving into place is tried again.
inline void answerCard(XTestPointer &pointer, TarnboltModel &model, QQuickWindow &window, const char *button,
                       std::chrono::milliseconds within, const std::function<void()> &shown = {})
{
    ReleaseCounter releases;
    window.installEventFilter(&releases);
    int clickedAfter = -1;
    const bool answered = waitUntil([&] {
        if (!model.pendingConfirmation())
            return clickedAfter >= 0;
        if (releases.count <= clickedAfter)
            return false;
        QQuickItem *choice = visibleItem(window, button);
        if (!choice)
            return false;
        settleWhere(*choice);
        if (clickedAfter < 0 && shown)
            shown();
        clickedAfter = releases.count;
        clickItem(pointer, *choice);
        return false;
    }, within);
    window.removeEventFilter(&releases);
    ASSERT_TRUE(answered) << (clickedAfter < 0 ? "no card came: " : "the card took no click: ")
                          << model.status().toStdString();
}

} // namespace tarnbolt::test
