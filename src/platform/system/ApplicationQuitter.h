#pragma once

#include <QList>
#include <QString>
#include <QtGlobal>

#include <memory>

namespace tarnbolt::platform {

// Quits an application the polite way, as its close buttons would: every
// window of its process is asked to close, and the application may still
// ask to save its work.
class ApplicationQuitter {
public:
    virtual ~ApplicationQuitter() = default;

    // Asks the application `name` running as process `pid` to quit. Nothing
    // when no application runs as `pid`, or when that process number now
    // belongs to another program (the application ended and the number was
    // given out again). Answers whether a request went out.
    virtual bool quit(qint64 pid, const QString &name) = 0;

    static ApplicationQuitter &shared();
    static std::unique_ptr<ApplicationQuitter> makeDefault();
};

// Checks the process against the desktop's running applications
// (RunningApplications::shared()) and sends `_NET_CLOSE_WINDOW` to the
// window manager for each of its windows in `_NET_CLIENT_LIST`.
class X11ApplicationQuitter final : public ApplicationQuitter {
public:
    bool quit(qint64 pid, const QString &name) override;
};

// For tests: records the requests and answers `answer`.
class FakeApplicationQuitter final : public ApplicationQuitter {
public:
    struct Request {
        qint64 pid = 0;
        QString name;
        bool operator==(const Request &) const = default;
    };
    bool quit(qint64 pid, const QString &name) override
    {
        requests.append({pid, name});
        return answer;
    }
    QList<Request> requests;
    bool answer = true;
};

} // namespace tarnbolt::platform
