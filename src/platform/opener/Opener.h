#pragma once

#include <QList>
#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace tarnbolt::platform {

// Opens links and files the way the desktop does, and shows files in the
// file manager.
class Opener {
public:
    virtual ~Opener() = default;

    // Opens `url` with the application the desktop picks for it: for a file,
    // the default application of its type (or of a type it is a kind of);
    // for a link, the handler of its scheme ("mailto:" goes to the mail
    // application). Answers true once that application was started; false
    // when nothing installed takes it, the file does not exist, or the start
    // failed. A program, a script with the executable bit or a desktop entry
    // file is never run: it is revealed in the file manager instead (and the
    // answer is the reveal's).
    virtual QCoro::Task<bool> open(QUrl url) = 0;

    // Shows the file or folder selected in the file manager; when no file
    // manager answers for that, opens the folder that holds it. False when
    // the path does not exist or neither worked.
    virtual QCoro::Task<bool> reveal(QString path) = 0;

    // The desktop id of the application that would open `url`; none when
    // nothing installed takes it.
    virtual std::optional<QString> handlerFor(const QUrl &url) = 0;

    static Opener &shared();
    static std::unique_ptr<Opener> makeDefault();
};

// Whether opening this local file must not run it: a regular file with an
// executable bit, a desktop entry, or a program or installer by its type.
bool mustOnlyBeRevealed(const QString &path);

// For tests: records what was asked; answers `succeeds`.
class FakeOpener final : public Opener {
public:
    QCoro::Task<bool> open(QUrl url) override;
    QCoro::Task<bool> reveal(QString path) override;
    std::optional<QString> handlerFor(const QUrl &url) override;

    QList<QUrl> opened;
    QStringList revealed;
    bool succeeds = true;
    std::optional<QString> handler;
};

} // namespace tarnbolt::platform
