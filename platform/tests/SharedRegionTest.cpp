// The shared word that processes wait on: a raise wakes a waiter in another process at once, the
// waiter counting itself while it waits, and a raise with nobody waiting still changes the word.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

#include "platform/File.h"
#include "platform/SharedRegion.h"
#include "platform/tests/support/TestFiles.h"

using namespace ostra::platform;
using ostra::platform::test::Child;
using ostra::platform::test::TempDir;

namespace {

constexpr std::size_t Length = 4096;

// The word at offset 0 and its waiter count at offset 4 of a zeroed shared file.
struct SharedWords {
    File Handle;
    SharedRegion Map;
    explicit SharedWords(const std::string& Path) {
        EXPECT_TRUE(Handle.Open(Path, FileAccess::ReadWrite, FileShare::DenyNone, FileCreate::OpenAlways));
        EXPECT_TRUE(Map.Map(Handle, Length));
    }
    uint32_t* Word() { return static_cast<uint32_t*>(Map.Base()); }
    uint32_t* Waiters() { return Word() + 1; }
    uint32_t Read(uint32_t* At) { return std::atomic_ref<uint32_t>(*At).load(); }
};

TEST(SharedWord, ARaiseWakesAWaiterInAnotherProcessAtOnce) {
    TempDir dir;
    const std::string path = dir.File("words");
    {
        File f;
        ASSERT_TRUE(f.Open(path, FileAccess::ReadWrite, FileShare::DenyNone, FileCreate::CreateNew));
        ASSERT_EQ(f.Write(0, std::string(Length, '\0').data(), Length), int64_t(Length));
    }
    SharedWords here(path);

    // Nobody waits: the raise still changes the word.
    RaiseAndWake(here.Word(), here.Waiters());
    EXPECT_EQ(here.Read(here.Word()), 1u);
    EXPECT_EQ(here.Read(here.Waiters()), 0u);

    // A waiter in another process, with a time-out far beyond what the test waits for.
    Child waiter([&](Child& Self) {
        SharedWords there(path);
        const uint32_t seen = there.Read(there.Word());
        Self.Send('w');
        const auto start = std::chrono::steady_clock::now();
        WaitWhileWordIs(there.Word(), there.Waiters(), seen, 20000);
        const auto waited = std::chrono::steady_clock::now() - start;
        return waited < std::chrono::seconds(5) && there.Read(there.Word()) != seen ? 0 : 1;
    });
    ASSERT_EQ(waiter.Receive(), 'w');
    // Raised only once the waiter counts itself: the raise must then wake it.
    const auto counted = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (here.Read(here.Waiters()) == 0 && std::chrono::steady_clock::now() < counted) std::this_thread::yield();
    ASSERT_EQ(here.Read(here.Waiters()), 1u);
    RaiseAndWake(here.Word(), here.Waiters());
    EXPECT_EQ(waiter.Wait(), 0);
    EXPECT_EQ(here.Read(here.Waiters()), 0u);
}

}  // namespace
