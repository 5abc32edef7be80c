#pragma once

#include <QObject>
#include <QString>

namespace tarnbolt::platform {

// The program's in-process broadcasts: one signal per name, posted with no
// sender and no payload. Observers connect to the signal; posters call it or
// `post` with the broadcast's name.
class Broadcasts final : public QObject {
    Q_OBJECT
public:
    static Broadcasts &shared();

    // The names, each equal to its signal's name.
    static inline const QString RunPrompt = QStringLiteral("tarnboltRunPrompt");
    static inline const QString BubbleStyleChanged = QStringLiteral("tarnboltBubbleStyleChanged");
    static inline const QString CommandShortcutChanged = QStringLiteral("tarnboltCommandShortcutChanged");
    static inline const QString PromptLayoutChanged = QStringLiteral("tarnboltPromptLayoutChanged");
    static inline const QString OpenCommandFinder = QStringLiteral("tarnboltOpenCommandFinder");
    static inline const QString ShowOnboarding = QStringLiteral("tarnboltShowOnboarding");

    // Emits the signal of that name; returns false for an unknown name.
    bool post(const QString &name);

Q_SIGNALS:
    void tarnboltRunPrompt();
    void tarnboltBubbleStyleChanged();
    void tarnboltCommandShortcutChanged();
    void tarnboltPromptLayoutChanged();
    void tarnboltOpenCommandFinder();
    void tarnboltShowOnboarding();

private:
    Broadcasts() = default;
};

} // namespace tarnbolt::platform
