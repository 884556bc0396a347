// The one display format of win probabilities and counts.
#include "app/session/formatting.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>

using lanzhou::app::group_digits;
using lanzhou::app::win_rate;

// Numbers and numeric text must give the same result, spaces around the text included, while null,
// non-finite and non-numeric input gives the dash. The rounding rows sit on both sides of a step:
// 0.5234 is 52.34 percent and goes down to 52.3, and 0.52351 is 52.351 percent and goes up to
// 52.4.
TEST(Formatting, WinRateShowsOneDecimalOrADash) {
    const struct {
        QVariant value;
        const char* expected;
    } cases[] = {
        {0.5, "50.0%"},
        {QStringLiteral("0.25"), "25.0%"},
        {QStringLiteral(" 0.5234 "), "52.3%"},
        {0.5234, "52.3%"},
        {0.52351, "52.4%"},  // rounded, not cut
        {0.99996, "100.0%"},
        {1, "100.0%"},
        {QVariant(), "—"},
        {QVariant::fromValue(nullptr), "—"},
        {std::nan(""), "—"},
        {std::numeric_limits<double>::infinity(), "—"},
        {QStringLiteral("abc"), "—"},
        {QStringLiteral(""), "—"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value.toString().toStdString());
        EXPECT_EQ(win_rate(c.value).toStdString(), c.expected);
    }
    EXPECT_EQ(win_rate(std::optional<double>()).toStdString(), "—");
    EXPECT_EQ(win_rate(std::optional<double>(0.125)).toStdString(), "12.5%");
}

// The sign must not count as a digit, or -999 would gain a comma. LLONG_MIN has no positive
// counterpart in long long, so code that negates first would overflow on that row.
TEST(Formatting, GroupDigitsInThrees) {
    const struct {
        long long value;
        const char* expected;
    } cases[] = {
        {0, "0"},          {999, "999"},           {1000, "1,000"}, {12345, "12,345"},
        {-1000, "-1,000"}, {1234567, "1,234,567"}, {-999, "-999"},  {LLONG_MIN, "-9,223,372,036,854,775,808"},
    };
    for (const auto& c : cases) EXPECT_EQ(group_digits(c.value).toStdString(), c.expected) << c.value;
}
