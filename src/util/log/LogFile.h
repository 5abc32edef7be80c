#pragma once

#include <QString>

namespace tarnbolt::platform {

// While it lives, every message of the process (the "Tarnbolt: " lines of
// logLine and Qt's own warnings) also goes, with its local time, to a log
// file readable by the user alone: started from the desktop's menu or at
// login, the program's standard error often goes nowhere. When the file
// reaches `maxBytes` (also at the start) it is moved aside to "<file>.old",
// replacing the one before, and begun anew, so the two hold the latest
// lines and never much more than twice `maxBytes`. Messages still go to
// standard error as before. One at a time; a thread that logs while it ends
// is safe (its line goes to standard error alone).
class LogFile {
public:
    explicit LogFile(const QString &path, qint64 maxBytes = 1024 * 1024);
    ~LogFile();
    LogFile(const LogFile &) = delete;
    LogFile &operator=(const LogFile &) = delete;
};

} // namespace tarnbolt::platform
