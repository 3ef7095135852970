#pragma once

#include "runtime/text.h"

namespace taotu::runtime
{

struct LocalDateTime {
    int year = 0;
    int month = 0; // 1-12
    int day = 0;   // 1-31
    int hour = 0;  // 0-23
    int minute = 0;
    int second = 0;
};

// Current local date and time, whole seconds.
LocalDateTime LocalNow();

// Year, month, day, hour, minute and second, each in decimal without leading zeros, joined
// without separators: 2014-10-24 14:50:05 gives 2014102414505.
GbkText ClockDigits(const LocalDateTime& when);

} // namespace taotu::runtime
