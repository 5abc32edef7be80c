/*
 * Turns a broadcast's name into a call of the signal of that name, found by searching the class's
 * own meta-object.
 */
#include "platform/broadcasts/Broadcasts.h"

#include <QMetaMethod>

namespace tarnbolt::platform {

Broadcasts &Broadcasts::shared()
{
    static Broadcasts instance;
    return instance;
}

bool Broadcasts::post(const QString &name)
{
    const QMetaObject &meta = staticMetaObject;
    // Starting at methodOffset() leaves out what QObject declares, so "destroyed" cannot be
    // posted.
    for (int i = meta.methodOffset(); i < meta.methodCount(); ++i) {
        const QMetaMethod method = meta.method(i);
        if (method.methodType() == QMetaMethod::Signal && method.parameterCount() == 0
            && QLatin1String(method.name()) == name) {
            return method.invoke(this, Qt::DirectConnection);
        }
    }
    return false;
}

} // namespace tarnbolt::platform
