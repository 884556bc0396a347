#pragma once
// The one display format of numbers in the interface.

#include <QString>
#include <QVariant>

#include <optional>

namespace lanzhou::app {

// A win probability as a percentage with one decimal ("52.3%" for 0.5234, rounded to
// nearest); "—" when there is no number. A text that holds a number counts as that number.
QString win_rate(const std::optional<double>& value);
QString win_rate(const QVariant& value);

// A whole number with a comma between groups of three digits ("12,345", "-1,000").
QString group_digits(long long value);

}  // namespace lanzhou::app
