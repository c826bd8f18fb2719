// Test helper: the bytes the process holds on the heap now, so that a test can show that an
// operation gives back what it took. Under the address sanitizer its runtime counts them (it
// replaces the allocator); otherwise glibc's allocator does.
#pragma once
#include <cstddef>

#if defined(__SANITIZE_ADDRESS__)
#define OSTRA_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define OSTRA_ASAN 1
#endif
#endif
#if OSTRA_ASAN
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#else
#include <malloc.h>
#endif

namespace ostra::test {

// The heap bytes handed out and not yet given back.
inline std::size_t AllocatedBytes() {
#if OSTRA_ASAN
    return __sanitizer_get_current_allocated_bytes();
#else
    return mallinfo2().uordblks + mallinfo2().hblkhd;
#endif
}

}  // namespace ostra::test
