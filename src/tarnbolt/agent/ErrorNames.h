#pragma once

#include <QString>

#include <exception>

namespace tarnbolt {

// The unqualified name of an error's type, for error reports ("Error" for
// one the program does not name).
QString errorTypeName(const std::exception &error);

// The error's own description where it has one, else its what().
QString describeError(const std::exception &error);

} // namespace tarnbolt
