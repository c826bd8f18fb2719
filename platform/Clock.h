// Clock and sleep: the time services that retries, timing and time stamps use.
#pragma once
#include <cstdint>
#include <functional>
#include <utility>

namespace ostra::platform {

// Milliseconds since an unspecified start, at the resolution of the system's tick (a few
// milliseconds); wraps like a 32-bit tick counter.
uint32_t GetTickCount();

// Suspends the calling thread for the given number of milliseconds (0 yields).
void Sleep(uint32_t milliseconds);

// The local wall-clock time broken into its parts.
struct LocalTime {
    int Year, Month, Day;  // Month 1..12, Day 1..31
    int Hour, Minute, Second, Millisecond;
};

// The current local time, in the process's time zone, or what the installed source gives.
LocalTime GetLocalTime();

// A stand-in for the local clock (tests pin "today"); an empty one is the system's clock.
using TLocalTimeSource = std::function<LocalTime()>;
// Installs Source; returns the previous one. Not guarded: set it at start or in tests.
TLocalTimeSource SetLocalTimeSource(TLocalTimeSource Source);

// Installs a clock source for the scope and restores the previous one at its end.
class TLocalTimeSourceScope {
public:
    explicit TLocalTimeSourceScope(TLocalTimeSource Source) : FPrevious(SetLocalTimeSource(std::move(Source))) {}
    ~TLocalTimeSourceScope() { SetLocalTimeSource(std::move(FPrevious)); }
    TLocalTimeSourceScope(const TLocalTimeSourceScope&) = delete;
    TLocalTimeSourceScope& operator=(const TLocalTimeSourceScope&) = delete;

private:
    TLocalTimeSource FPrevious;
};

}  // namespace ostra::platform
