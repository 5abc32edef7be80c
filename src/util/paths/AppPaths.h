#pragma once

#include <QString>
#include <QUrl>

namespace tarnbolt::platform {

// The fixed places the program uses. Each is one constant; the environment
// variable named beside it points it elsewhere for tests and local runs.
namespace AppPaths {

// The backend service's base URL. TARNBOLT_BASE_URL overrides it; without
// it, `stored` (the settings' "tarnbolt.backendURL", which a program started
// from the tray or at login sees) does, when it is not blank.
inline constexpr const char *kDefaultBaseUrl = "https://api.tarnbolt.app";
QUrl baseUrl(const QString &stored = {});

// The folder of the program's data files. TARNBOLT_DATA_DIR overrides it.
QString dataDir();
// A file in the data folder.
QString dataFile(const QString &name);

// The folder of the settings file. TARNBOLT_CONFIG_DIR overrides it.
QString configDir();
QString settingsFile();

// The shell that runs the agent's commands. TARNBOLT_SHELL overrides it.
inline constexpr const char *kDefaultShell = "/bin/zsh";
QString shell();

// The public jokes service: one plain-text GET at its root answers one
// joke. TARNBOLT_JOKES_URL overrides it.
inline constexpr const char *kDefaultJokesUrl = "https://icanhazdadjoke.com/";
QUrl jokesUrl();

// The speech command: reads a text on its standard input and speaks it.
// TARNBOLT_SPEECH_COMMAND overrides it.
inline constexpr const char *kDefaultSpeechCommand = "/usr/bin/espeak-ng";
QString speechCommand();

} // namespace AppPaths
} // namespace tarnbolt::platform
