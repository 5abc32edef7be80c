#pragma once

#include <QObject>
#include <QString>
#include <QUrl>
#include <QVariantList>

#include <qcoro/qcorotask.h>

#include <functional>

namespace tarnbolt {

namespace platform {
class Opener;
}

namespace HelpWindow {

// The support address and the maker's pages. TARNBOLT_SUPPORT_EMAIL,
// TARNBOLT_WEBSITE_URL and TARNBOLT_PRIVACY_URL point them elsewhere.
inline constexpr const char *kDefaultSupportAddress = "support@tarnbolt.app";
inline constexpr const char *kDefaultWebsiteUrl = "https://tarnbolt.app";
inline constexpr const char *kDefaultPrivacyUrl = "https://tarnbolt.app/privacy";
QString supportAddress();
QUrl websiteURL();
QUrl privacyURL();

// Opens the window titled "Tarnbolt Help", or brings the one kept forward.
void show();
// Starts a mail to support with the program and system versions; without a
// mail application the address goes to the clipboard and an alert says so.
void contactSupport();

// The mail's body: three empty lines, "—", "Tarnbolt <version> (<build>)"
// ("?" for either one missing) and the operating system's name and version.
QString mailBody(const QString &version, const QString &build, const QString &system);
// "mailto:<address>?subject=Tarnbolt%20support&body=…".
QUrl mailUrl(const QString &body);

// What the fallback shows: the alert's message and informative text.
using Alert = std::function<void(const QString &message, const QString &detail)>;
// The support mail with this opener: asks for a mail handler first and opens
// the mail only when there is one. Answers whether a mail application took
// it; otherwise the clipboard holds the address and `alert` was called once.
QCoro::Task<bool> contactSupport(platform::Opener &opener, Alert alert);

} // namespace HelpWindow

// What the Help window shows, and its buttons.
class HelpContent : public QObject {
    Q_OBJECT
    // Maps of symbol, tint (a Brand colour's name), title, detail.
    Q_PROPERTY(QVariantList gettingStarted READ gettingStarted CONSTANT)
    // Maps of question, answer.
    Q_PROPERTY(QVariantList faq READ faq CONSTANT)
    Q_PROPERTY(QString supportAddress READ supportAddress CONSTANT)
public:
    using QObject::QObject;

    static QVariantList gettingStarted();
    static QVariantList faq();
    static QString supportAddress() { return HelpWindow::supportAddress(); }

    Q_INVOKABLE void contactSupport();
    Q_INVOKABLE void openWebsite();
    Q_INVOKABLE void openPrivacy();
};

} // namespace tarnbolt
