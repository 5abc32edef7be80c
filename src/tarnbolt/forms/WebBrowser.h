#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace tarnbolt {

// One of the browsers whose pages form filling can script, found by its
// bundle identifier. The bundle identifiers name the browsers everywhere in
// the program; the application catalogue's table gives their desktop ids on
// this system. A browser with no Linux counterpart stays in the table and is
// never found running.
struct WebBrowser {
    QString appName;
    QString bundleID;
    bool isSafari = false;
    bool tellsTab = false;
    // The program that starts it on this system; empty when it has none.
    QString executable;
    // Its pages are reached through its accessibility tree alone: no page
    // scripts are tried. Also any other application the user fills a form
    // in, named after itself.
    bool accessibilityOnly = false;

    bool operator==(const WebBrowser &) const = default;

    // The desktop ids of the browser on this system, the most likely first.
    QStringList desktopIds() const;

    // Every browser, in search order.
    static const QList<WebBrowser> &all();
    // The browser of a bundle identifier (compared exactly, case included),
    // or of a desktop id that the catalogue maps to one; none otherwise.
    static std::optional<WebBrowser> from(const std::optional<QString> &bundleID);
    // The browser of the application captured for a request, else the one of
    // the last active application; none when neither is a browser.
    static std::optional<WebBrowser> resolve(const std::optional<QString> &capturedBundleID,
                                             const std::optional<QString> &lastActiveBundleID);
};

} // namespace tarnbolt
