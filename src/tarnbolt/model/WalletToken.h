#pragma once

// TarnboltModel::withWalletToken: the one wrapper through which every
// authenticated backend call gets its bearer token. Included at the end of
// TarnboltModel.h.
//
// The token lives in the model's memory only. It is never written to the
// settings or any file and never logged, so each launch registers again at
// its first backend call.

#include "tarnbolt/model/TarnboltModel.h"
#include "tarnbolt/backend/BackendAPI.h"
#include "util/coro/KeptTask.h"

#include <QDateTime>
#include <QPointer>
#include <QString>

namespace tarnbolt {

namespace ActiveDay {

// The UTC day ("yyyy-MM-dd") of the last activity ping the backend accepted.
inline const QString kSettingsKey = QStringLiteral("tarnbolt.activeDay");

// The UTC calendar day of `moment` as "yyyy-MM-dd", in Gregorian dates and
// ASCII digits whatever the user's locale.
QString utcDay(const QDateTime &moment);

} // namespace ActiveDay

// Runs `body` with the token held, registering first when there is none. When
// the body fails with `TarnboltError::unauthorized` the device registers once
// more, the new token replaces the old and the body runs a second time; what
// that second run gives or throws is the outcome. A failed registration
// throws its own error (the token held before stays). Every other failure of
// the body passes through unchanged, without a repeat.
//
// Two calls that start while no token is held each register and each use
// their own token; the one stored last stays.
template <typename Body>
auto TarnboltModel::withWalletToken(Body body) -> decltype(body(QString()))
{
    // The model may go while a call is under way; the call then finishes
    // without touching it.
    const QPointer<TarnboltModel> self(this);

    QString token;
    if (const std::optional<QString> &held = walletToken()) {
        token = *held;
    } else {
        QCoro::Task<BackendAPI::RegisterResponse> registering = BackendAPI::registerDevice();
        BackendAPI::RegisterResponse registration = co_await kept(registering);
        token = std::move(registration.token);
        if (self)
            self->setWalletToken(token);
    }

    // Every call goes into a named task before it is awaited: GCC 12 may
    // destroy temporaries of an awaited expression twice.
    try {
        auto first = body(token);
        co_return co_await kept(first);
    } catch (const TarnboltError &error) {
        if (error.kind() != TarnboltError::Kind::unauthorized)
            throw;
    }

    // The token was refused: register anew and try once more.
    QCoro::Task<BackendAPI::RegisterResponse> registering = BackendAPI::registerDevice();
    BackendAPI::RegisterResponse registration = co_await kept(registering);
    if (self)
        self->setWalletToken(registration.token);
    auto second = body(std::move(registration.token));
    co_return co_await kept(second);
}

} // namespace tarnbolt
