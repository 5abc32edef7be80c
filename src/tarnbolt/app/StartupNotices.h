#pragma once

// What the program tells the user once at start, at the top of its panels
// (TarnboltModel::startupNotice), rather than only on standard error:
//
// - "Tarnbolt runs as root: …" when it does (the agent's commands would too);
// - a settings file that could not be read and was set aside;
// - "No server is set up — open Settings › Server" when the backend's
//   address answers nothing (no HTTP answer at all: no such host, nothing
//   listening, no answer in time) and the user set none; "The server at
//   <address> does not answer — open Settings › Server" when the address
//   the user set (the Server row or TARNBOLT_BASE_URL) is silent. Any HTTP
//   answer counts as a server.

#include <QString>

#include <qcoro/qcorotask.h>

namespace tarnbolt {

class TarnboltModel;

namespace StartupNotices {

inline const QString kNoServer = QStringLiteral("No server is set up — open Settings › Server");
inline const QString kRunningAsRoot =
    QStringLiteral("Tarnbolt runs as root: the commands it runs for you run as root too.");
QString settingsSetAside(const QString &keptAs);
// The line for a backend that gives no answer, at the address the user set
// (blank: none set).
QString noServer(const QString &setAddress);
// The address the user set: TARNBOLT_BASE_URL, else the Server row's; blank
// when neither is (the built-in address applies).
QString setAddress();

// Adds the lines that apply to the model's notice; the server's line comes
// once the address has answered or failed.
void gather(TarnboltModel &model);

// Whether the backend's address gives any HTTP answer within a few seconds.
QCoro::Task<bool> serverAnswers();

} // namespace StartupNotices
} // namespace tarnbolt
