#pragma once

#include "tools/backend-standin/RecordedRequest.h"
#include "tools/backend-standin/Scenario.h"

#include <QMap>
#include <QString>

#include <optional>

namespace tarnbolt::standin {

// A stand-in answer to a form fill on /v1/generate: every empty field line of
// the request's FORM FIELDS block gets a made-up value that fits its kind
// (names, an email, a phone number, dates, the first real option of a list,
// "true" for a box and for the first option of each radio question), and an
// open question gets a draft with a bracketed placeholder, marked drafted.
// Fields that already show a value and password fields are left out.
Reply formAnswersReply(const RecordedRequest &request);

// An answer to a form fill that gives each field line whose label (as the
// line shows it, before its notes) is a key of `values` that value, as a
// hostile or careless backend might; with `everyOther`, every other field
// number below `numbers` gets that text too, whether the request named it
// or not.
Reply formAnswersByLabel(const RecordedRequest &request, const QMap<QString, QString> &values,
                         const std::optional<QString> &everyOther = std::nullopt, int numbers = 20);

} // namespace tarnbolt::standin
