#pragma once

#include "util/Shared.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

// Contained runs of shell commands: a command runs first in mount, user and
// process namespaces of its own, where the places the user writes to (the
// home folder, /tmp, /var/tmp, /dev/shm) are overlays whose upper layer is a
// scratch folder of the program's, the rest of the system is read-only and
// the command's processes see (and can signal) only each other. It reaches
// nothing outside: a network of its own with only its own loopback, none of
// the desktop's sockets (the buses, the display, the agents, the sound
// server); every attempt is refused and noted (ContainedReach.h). A run the
// user allowed to reach out (`reachesOutside`) has the network and the
// desktop as the user has them, and is contained for files only. What the
// command wrote stays in the upper layer until the program applies it to
// the real files (ContainedLayer.h) or discards it.
//
// The namespaces are made by the `tarnbolt-contain` helper that the program
// ships beside itself (ContainHelper.cpp): the kernel's overlay file system
// in a user namespace (`userxattr`), or fuse-overlayfs where the kernel
// refuses. Where neither works for a command, that command's run says why
// and runs no further; the next command is tried contained again.
namespace tarnbolt::platform {

// One place a contained command may write, and where its writes went.
struct ContainedPlace {
    QString real;  // the real folder, without links ("/home/ann")
    QString upper; // the upper layer that holds what the command wrote there
};

// One contained run's scratch.
struct ContainedRun {
    QString id;
    QString folder; // the run's scratch folder, holding every upper layer
    QList<ContainedPlace> places;
    // The wall clock before the command started, in nanoseconds since the
    // epoch: a real file whose status changed after it changed meanwhile.
    qint64 startedNs = 0;
    // The network and the desktop as the user has them (after the user's yes).
    bool reachesOutside = false;
    // The pipes of other programs (FIFOs) the user allowed it to reach: the
    // cut-off run's attempts. Only a run that reaches outside has them.
    QStringList passed;
    // The most it may write (0: no cap); a run that writes more is stopped.
    qint64 cap = 0;

    // Where the helper notes each attempt to reach out.
    QString outsideReport() const { return folder + QStringLiteral("/outside"); }

    // The place holding `realPath` (the innermost), or nullptr.
    const ContainedPlace *placeOf(const QString &realPath) const;
};

class Containment {
public:
    virtual ~Containment() = default;

    static std::unique_ptr<Containment> makeDefault(); // the Linux containment
    static Containment &shared() { return Shared<Containment>::get(); }

    // The exit status of the helper when it could not contain the command
    // (nothing ran), with a line on standard error starting with kFailureLine.
    static constexpr int kSetUpFailed = 125;
    static inline const QString kFailureLine = QStringLiteral("tarnbolt-contain: cannot contain: ");

    // A new run's scratch folder and places; nullopt when containment is
    // unavailable here (`unavailableReason` says why) or no scratch folder
    // could be made (`kNoScratch`).
    virtual std::optional<ContainedRun> prepare() = 0;
    static inline const QString kNoScratch = QStringLiteral("its scratch folder could not be made");
    // The program and the arguments to put in front of the shell's own so
    // that it runs contained for `run`.
    virtual QStringList launcher(const ContainedRun &run) const = 0;

    // Reads a finished run's exit status and standard error: the reason the
    // helper gave when the containment could not be set up for this command
    // (nothing ran), else nullopt. A failure is this command's only: a mount
    // that fails for one command's places says nothing of the next.
    static std::optional<QString> setUpFailure(int exitCode, const QString &error);
    // Why no command can run contained here (a containment known to be
    // missing); nullopt while commands are tried.
    std::optional<QString> unavailableReason() const { return m_unavailable; }

    // The folder that holds every run's scratch ("contain" in the data folder).
    static QString scratchRoot();
    // The places overlaid: $HOME, /tmp, /var/tmp and /dev/shm, as real paths,
    // without one that lies inside another, each existing.
    static QStringList writablePlaces();
    // The cap on what one run may write: the lesser of 2 GiB and a tenth of
    // the space free where the scratch lies, so that a run that would fill
    // the disk stops before it does. TARNBOLT_CONTAIN_CAP (bytes) sets it
    // for tests.
    static qint64 upperCap();

protected:
    // Makes a run's scratch folder for `places` under `root`.
    static std::optional<ContainedRun> makeRun(const QString &root, const QStringList &places);

    void markUnavailable(const QString &reason) { m_unavailable = reason; }

private:
    std::optional<QString> m_unavailable;
};

// The Linux containment through the `tarnbolt-contain` helper.
class LinuxContainment final : public Containment {
public:
    // The helper: TARNBOLT_CONTAIN_HELPER, else found as the modules are
    // (beside the running program, else in the installed lib/tarnbolt).
    static QString helperPath();
    // TARNBOLT_CONTAIN_FUSE=1 makes the helper use fuse-overlayfs always.
    // The first call also removes the scratch that runs of an earlier
    // process left (the program ended while their card waited).
    std::optional<ContainedRun> prepare() override;
    QStringList launcher(const ContainedRun &run) const override;

private:
    bool m_leftoversCleared = false;
};

// For tests: prepares scratch folders like the real one, runs the command
// uncontained (an empty launcher) unless given a launcher, or is unavailable.
class FakeContainment final : public Containment {
public:
    explicit FakeContainment(std::optional<QString> unavailable = std::nullopt)
    {
        if (unavailable)
            markUnavailable(*unavailable);
    }
    std::optional<ContainedRun> prepare() override;
    QStringList launcher(const ContainedRun &) const override { return m_launcher; }

    QStringList m_launcher;
    int prepared = 0;
};

} // namespace tarnbolt::platform
