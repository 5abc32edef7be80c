// Where the window manager names no active window, the window that holds
// the X input focus is the active one: one table of focus chains.

#include "platform/workspace/X11Workspace.h"

#include <gtest/gtest.h>

using tarnbolt::platform::X11Workspace;

namespace {

struct Case {
    const char *what;
    std::vector<quint32> ancestry; // the focus window up to the root's child
    std::vector<quint32> clients;  // the window manager's list
    std::optional<quint32> owner;
};

TEST(FocusOwner, TheFocusWindowOrItsNearestManagedAncestorIsTheActiveWindow)
{
    const Case cases[] = {
        {"the focus is on a managed window", {0x400001}, {0x200001, 0x400001}, 0x400001},
        {"the focus is on a child of one", {0x400007, 0x400003, 0x400001, 0x100010}, {0x400001, 0x500001}, 0x400001},
        {"a window the window manager does not list", {0x600001, 0x100020}, {0x400001}, std::nullopt},
        {"no window manager: the top-level window", {0x400007, 0x400001}, {}, 0x400001},
        {"no focus window", {}, {0x400001}, std::nullopt},
    };
    for (const Case &one : cases)
        EXPECT_EQ(X11Workspace::focusOwner(one.ancestry, one.clients), one.owner) << one.what;
}

} // namespace
