// Clock and sleep on POSIX: a monotonic tick counter and local time from the C library.
#include "platform/Clock.h"

#include <chrono>
#include <ctime>
#include <thread>
#include <utility>

namespace ostra::platform {

uint32_t GetTickCount() {
    // The coarse clock is the kernel's last tick, read without the time counter (which a
    // virtual machine may make dear): cursors ask for it at every step of a walk.
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
    return static_cast<uint32_t>(uint64_t(now.tv_sec) * 1000 + uint64_t(now.tv_nsec) / 1000000);
}

void Sleep(uint32_t milliseconds) {
    if (milliseconds == 0)
        std::this_thread::yield();
    else
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

namespace {

TLocalTimeSource& InstalledTimeSource() {
    static TLocalTimeSource source;
    return source;
}

}  // namespace

TLocalTimeSource SetLocalTimeSource(TLocalTimeSource NewSource) { return std::exchange(InstalledTimeSource(), std::move(NewSource)); }

LocalTime GetLocalTime() {
    if (InstalledTimeSource()) return InstalledTimeSource()();
    using namespace std::chrono;
    auto now = system_clock::now();
    std::time_t t = system_clock::to_time_t(now);
    auto ms = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm tm{};
    localtime_r(&t, &tm);
    return LocalTime{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
                     tm.tm_min,         tm.tm_sec,     static_cast<int>(ms)};
}

}  // namespace ostra::platform
