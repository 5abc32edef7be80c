/*
 * Puts the Telegram remote's state into the words and flags a settings section shows, and passes
 * the user's taps back to it. The getters read the remote at each call, and its change signal is
 * passed on so that a view reads them again. The only state kept here is the half-made disconnect
 * and the link state last seen. Once the remote is destroyed its QPointer turns null: the flags
 * read false and the actions do nothing.
 */
#include "tarnbolt/telegram/views/TelegramSection.h"

#include "tarnbolt/telegram/TelegramRemote.h"

#include "platform/opener/Opener.h"

namespace tarnbolt {

TelegramSection::TelegramSection(TelegramRemote &remote, QObject *parent)
    : QObject(parent)
    , m_remote(&remote)
    , m_lastLinked(remote.isLinked())
{
    // The signal covers busy, error and name changes too, so the link is compared with its last
    // value; otherwise an unrelated change would cancel the question between two taps.
    connect(&remote, &TelegramRemote::changed, this, [this] {
        // A pending "Disconnect?" is forgotten whenever the link changes.
        if (m_remote && m_remote->isLinked() != m_lastLinked) {
            m_lastLinked = m_remote->isLinked();
            m_confirmDisconnect = false;
        }
        Q_EMIT changed();
    });
}

bool TelegramSection::linked() const
{
    return m_remote && m_remote->isLinked();
}

bool TelegramSection::linking() const
{
    return m_remote && m_remote->isLinking();
}

bool TelegramSection::enabled() const
{
    return m_remote && m_remote->isEnabled();
}

void TelegramSection::setEnabled(bool on)
{
    if (m_remote)
        m_remote->setEnabled(on);
}

QString TelegramSection::subtitle() const
{
    // linked() is also false for a destroyed remote, so the lines below can use the pointer
    // without a test of their own.
    if (!linked())
        return QStringLiteral("Text your computer from your phone");
    if (m_remote->isBusy())
        return QStringLiteral("Working on a request…");
    return m_remote->isEnabled() ? QStringLiteral("On") : QStringLiteral("Paused");
}

QString TelegramSection::connectedText() const
{
    const QString name = m_remote ? m_remote->ownerName().value_or(QString()) : QString();
    return QStringLiteral("Connected to ") + (name.isEmpty() ? QStringLiteral("your Telegram") : name)
        + QStringLiteral(". Works while this computer is awake and Tarnbolt is open.");
}

bool TelegramSection::showsOpenChat() const
{
    return m_remote && m_remote->chatLink().has_value();
}

QString TelegramSection::disconnectLabel() const
{
    return m_confirmDisconnect ? QStringLiteral("Disconnect?") : QStringLiteral("Disconnect");
}

QString TelegramSection::errorText() const
{
    return m_remote ? m_remote->errorText() : QString();
}

bool TelegramSection::shown() const
{
    return m_remote && m_remote->isAvailable();
}

void TelegramSection::appeared()
{
    // A QCoro task starts at once and goes on after its return value is dropped, so this returns
    // without waiting for the backend.
    if (m_remote)
        m_remote->refreshStatus();
}

void TelegramSection::connectAccount()
{
    if (m_remote)
        m_remote->connectAccount();
}

void TelegramSection::cancelLinking()
{
    if (m_remote)
        m_remote->cancelLinking();
}

void TelegramSection::openChat()
{
    if (!m_remote)
        return;
    if (const std::optional<QUrl> link = m_remote->chatLink())
        platform::Opener::shared().open(*link);
}

void TelegramSection::tapDisconnect()
{
    if (!m_remote)
        return;
    if (!m_confirmDisconnect) {
        m_confirmDisconnect = true;
        Q_EMIT changed();
        return;
    }
    // Cleared before the unlink, so a change signalled during it already finds the plain label.
    m_confirmDisconnect = false;
    m_remote->unlink();
}

} // namespace tarnbolt
