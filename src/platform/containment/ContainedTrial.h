#pragma once

#include "platform/containment/Containment.h"

#include <QString>
#include <QStringList>

#include <optional>

// Whether a contained run failed because it ran contained: then what it
// wrote shows nothing true of the command, and the card must not say it
// changes nothing. Told from what the helper knows of the run's places (the
// entries it left read-only, the folders it put overlays on: "readonly
// PATH" and "part PATH" in the run's report) and from the errors the
// failing calls gave, never from the command's words alone:
//  - a write refused on a read-only place ("Read-only file system") where
//    the user may write for real (a path the error names, or the folder it
//    lies in, is writable; or it names none);
//  - the overlay's own refusals: copying up what belongs to someone outside
//    the namespace ("Value too large for defined data type"), renaming a
//    folder it holds only below ("Invalid cross-device link");
//  - a folder the helper put an overlay on, renamed or removed ("Device or
//    resource busy" naming it; a real mount point refuses that for real);
//  - a permission the namespace lacks: for root every "Operation not
//    permitted" (the namespace holds none of root's powers over the system);
//    for others a group or owner set to one of their other groups
//    ("Invalid argument" changing a group or owner: only the user's own
//    group is mapped);
//  - a run that ended in an error, and a file its line names as a write
//    target (its redirections, the operands of programs that write, move
//    or delete) lies where the run could not write (outside every place, or
//    in an entry left read-only) while the user may write there for real.
// An ordinary failure (grep finding nothing, diff, test, a missing file) is
// none of these.
namespace tarnbolt::platform::ContainedTrial {

// What the helper noted of the run's places.
struct Places {
    QStringList readOnly; // entries left read-only, with everything in them
    QStringList parts;    // folders it put an overlay of their own on
};
Places parse(const QByteArray &report);

// The containment's failure in a finished run, shortened for the card
// ("gzip: ~/victim/keep.txt.gz: Value too large for defined data type",
// "/media/stick/notes.txt is read-only in the sandbox"); nullopt when the
// run's outcome is the command's own. `exitCode` and `error` as the run
// ended (its standard error); `writeTargets` the absolute paths the line
// names as what it writes.
std::optional<QString> failure(const ContainedRun &run, int exitCode, const QString &error,
                               const QStringList &writeTargets);
// The same with the report already read (for tests).
std::optional<QString> failure(const ContainedRun &run, const Places &places, int exitCode, const QString &error,
                               const QStringList &writeTargets);

} // namespace tarnbolt::platform::ContainedTrial
