#pragma once

#include <QString>

// The control that moves a form of several steps on, judged by its label
// the same way on both roads to a page: a control that surely moves on
// ("Next", "Continue", "Weiter") is pressed; one that might as well send the
// form ("Continue to payment", "Next: review and pay") is not, and the
// report says the steps after it are the user's.
namespace tarnbolt::FormSteps {

enum class Kind {
    none,   // no control moves on: the form ends here
    sure,   // it moves to the next step
    unsure, // it reads like Next and like Submit
};

struct NextControl {
    Kind kind = Kind::none;
    QString label; // as cleaned for the judgement

    bool operator==(const NextControl &) const = default;
};

// The label without leading marks and trailing ones other than "&"
// ("→ Next ›" is "Next").
QString cleanLabel(const QString &label);
// A control's label as one of the kinds above. A label longer than 40
// characters is no control's.
Kind judge(const QString &label);

// What the report says when the form goes on past a control it could not
// judge: those steps are the user's.
QString stepsLeftNote(const QString &label);

} // namespace tarnbolt::FormSteps
