/*
 * Keeps the table of known browsers and finds the one that an identifier belongs to. Callers hand
 * over either a bundle identifier or a Linux desktop id; from() turns a desktop id into a bundle
 * identifier through the application catalogue and then searches the table. resolve() applies that
 * lookup to two candidates in turn. desktopIds() goes the other way, from a table entry back to
 * desktop ids, and from() leans on it for entries reached through accessibility alone.
 */
#include "tarnbolt/forms/WebBrowser.h"

#include "platform/applications/ApplicationCatalogue.h"

namespace tarnbolt {

namespace {

// The desktop ids of the browsers the application catalogue does not name
// (those reached through their accessibility tree alone).
QStringList ownDesktopIds(const QString &bundleID)
{
    if (bundleID == QLatin1String("org.mozilla.firefox"))
        return {QStringLiteral("firefox-esr.desktop"), QStringLiteral("firefox.desktop"),
                QStringLiteral("org.mozilla.firefox.desktop")};
    return {};
}

} // namespace

QStringList WebBrowser::desktopIds() const
{
    // The catalogue's answer wins outright; the local list is used when the catalogue has nothing,
    // and the two are never merged.
    const QStringList known = platform::desktopIdsForIdentifier(bundleID);
    return known.isEmpty() ? ownDesktopIds(bundleID) : known;
}

const QList<WebBrowser> &WebBrowser::all()
{
    // Built once, on the first call, so the returned reference stays valid. Values follow the
    // member order of the struct: the two flags are isSafari and tellsTab, and the trailing true
    // on Firefox is accessibilityOnly.
    static const QList<WebBrowser> table = {
        {QStringLiteral("Safari"), QStringLiteral("com.apple.Safari"), true, false, {}},
        {QStringLiteral("Safari Technology Preview"), QStringLiteral("com.apple.SafariTechnologyPreview"), true, false, {}},
        {QStringLiteral("Google Chrome"), QStringLiteral("com.google.Chrome"), false, false, QStringLiteral("google-chrome")},
        {QStringLiteral("Google Chrome Canary"), QStringLiteral("com.google.Chrome.canary"), false, false,
         QStringLiteral("google-chrome-canary")},
        {QStringLiteral("Microsoft Edge"), QStringLiteral("com.microsoft.edgemac"), false, false, QStringLiteral("microsoft-edge")},
        {QStringLiteral("Brave Browser"), QStringLiteral("com.brave.Browser"), false, false, QStringLiteral("brave-browser")},
        {QStringLiteral("Vivaldi"), QStringLiteral("com.vivaldi.Vivaldi"), false, false, QStringLiteral("vivaldi")},
        {QStringLiteral("Arc"), QStringLiteral("company.thebrowser.Browser"), false, true, {}},
        {QStringLiteral("Dia"), QStringLiteral("company.thebrowser.dia"), false, true, {}},
        {QStringLiteral("Chromium"), QStringLiteral("org.chromium.Chromium"), false, false, QStringLiteral("chromium")},
        {QStringLiteral("Firefox"), QStringLiteral("org.mozilla.firefox"), false, false, QStringLiteral("firefox-esr"), true},
    };
    return table;
}

std::optional<WebBrowser> WebBrowser::from(const std::optional<QString> &bundleID)
{
    if (!bundleID || bundleID->isEmpty())
        return std::nullopt;
    const QString identifier =
        bundleID->endsWith(QLatin1String(".desktop")) ? platform::identifierForDesktopId(*bundleID) : *bundleID;
    for (const WebBrowser &browser : all()) {
        // An entry that is accessibilityOnly also matches when the catalogue's result is itself
        // one of its desktop ids, such as firefox-esr.desktop.
        if (browser.bundleID == identifier || (browser.accessibilityOnly && browser.desktopIds().contains(identifier)))
            return browser;
    }
    return std::nullopt;
}

std::optional<WebBrowser> WebBrowser::resolve(const std::optional<QString> &capturedBundleID,
                                              const std::optional<QString> &lastActiveBundleID)
{
    if (auto browser = from(capturedBundleID))
        return browser;
    return from(lastActiveBundleID);
}

} // namespace tarnbolt
