/*
 * Sends one prefixed, unquoted line through Qt's info-level message handler.
 */
#include "util/log/Log.h"

#include <QDebug>

namespace tarnbolt::platform {

void logLine(const QString &message)
{
    qInfo().noquote() << QStringLiteral("Tarnbolt: ") + message;
}

} // namespace tarnbolt::platform
