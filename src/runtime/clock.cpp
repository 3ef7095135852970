#include "runtime/clock.h"

#include <ctime>

namespace taotu::runtime
{

LocalDateTime LocalNow()
{
    const std::time_t now = std::time(nullptr);
    std::tm parts{};
#ifdef _WIN32
    localtime_s(&parts, &now);
#else
    localtime_r(&now, &parts);
#endif
    LocalDateTime when;
    when.year = parts.tm_year + 1900;
    when.month = parts.tm_mon + 1;
    when.day = parts.tm_mday;
    when.hour = parts.tm_hour;
    when.minute = parts.tm_min;
    when.second = parts.tm_sec;
    return when;
}

GbkText ClockDigits(const LocalDateTime& when)
{
    return TxtJoin(IntToTxt(when.year), IntToTxt(when.month), IntToTxt(when.day),
                   IntToTxt(when.hour), IntToTxt(when.minute), IntToTxt(when.second));
}

} // namespace taotu::runtime
