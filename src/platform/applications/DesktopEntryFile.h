#pragma once

#include "platform/applications/ApplicationCatalogue.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

namespace tarnbolt::platform::desktopentry {

// Reads one .desktop file. None when it is no Application entry or it is
// Hidden (a deleted entry). `locale` as in LC_MESSAGES ("de_DE.UTF-8@euro");
// `currentDesktops` the names of $XDG_CURRENT_DESKTOP, for OnlyShowIn and
// NotShowIn.
std::optional<Application> read(const QString &path, const QString &id, const QString &locale,
                                 const QStringList &currentDesktops);

// The value of a string key with its escapes (\s \n \t \r \\) undone.
QString unescaped(const QString &value);

// Splits an Exec value (string escapes already undone) into its arguments
// by the quoting rules of Exec: double quotes group, and inside them a
// backslash takes the next of " ` $ \ literally. None when a quote is not
// closed or the line is empty.
std::optional<QStringList> splitExec(const QString &exec);

// The command lines that start `application` with `targets`: its Exec
// arguments with the field codes put in (%f %F %u %U %i %c %k %%; the
// deprecated ones dropped). An entry that takes one file or URL at a time
// (%f, %u) gives one line per target. Files are handed over as local paths
// for %f/%F, as URLs for %u/%U; a remote URL is left out of %f/%F. Empty
// when the Exec line cannot be read.
QList<QStringList> commandLines(const Application &application, const QList<QUrl> &targets);

} // namespace tarnbolt::platform::desktopentry
