// The file-backed registry: names without regard to case, enumeration order, refused deletes,
// handles of deleted keys, the text form, saves that fail or meet a damaged file, the fault hook,
// and processes that change one registry at the same time.
#include <gtest/gtest.h>
#include <pthread.h>
#include <stdlib.h>

#include <algorithm>
#include <functional>

#include <string>
#include <vector>

#include "platform/FileFault.h"
#include "platform/LastError.h"
#include "platform/Machine.h"
#include "platform/Registry.h"
#include "platform/tests/support/TestFiles.h"

using namespace ostra::platform;
using ostra::platform::test::Child;
using ostra::platform::test::ReadAll;
using ostra::platform::test::TempDir;
using ostra::platform::test::WriteAll;

namespace {

// Points the machine (and so the registry) at a fresh temporary folder for one test.
class MachineFixture : public ::testing::Test {
protected:
    void SetUp() override { setenv("OSTRA_MACHINE", FDir.Path().c_str(), 1); }
    void TearDown() override { unsetenv("OSTRA_MACHINE"); }

    HKEY Create(HKEY parent, const std::string& path) {
        HKEY key = 0;
        EXPECT_EQ(RegistryCreateKey(parent, path, key), regOk) << path;
        return key;
    }
    std::string Dump(int root, const std::string& path) {
        std::string text;
        EXPECT_EQ(RegistryDump(text, root, path), regOk);
        return text;
    }
    std::vector<std::string> Subkeys(HKEY key) {
        std::vector<std::string> names;
        EXPECT_EQ(RegistryKeyNames(key, names), regOk);
        return names;
    }

    TempDir FDir;
};

using Registry = MachineFixture;

// Runs body on a new thread with a 256 KB stack and waits for it.
void OnSmallStack(const std::function<void()>& body) {
    pthread_attr_t attributes;
    ASSERT_EQ(pthread_attr_init(&attributes), 0);
    ASSERT_EQ(pthread_attr_setstacksize(&attributes, 256 * 1024), 0);
    pthread_t thread;
    auto run = [](void* argument) -> void* {
        (*static_cast<const std::function<void()>*>(argument))();
        return nullptr;
    };
    ASSERT_EQ(pthread_create(&thread, &attributes, run, const_cast<std::function<void()>*>(&body)), 0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attributes);
}

}  // namespace

TEST_F(Registry, NamesMatchWithoutRegardToCaseAndKeepTheirSpelling) {
    HKEY key = Create(HKEY_LOCAL_MACHINE, "\\Software\\Ostra\\");
    bool created = true;
    HKEY again = 0;
    ASSERT_EQ(RegistryCreateKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\\\ostra", again, &created), regOk);
    EXPECT_FALSE(created);
    ASSERT_EQ(RegistrySetValue(key, "Path", RegistryValue::String("C:\\x")), regOk);
    ASSERT_EQ(RegistrySetValue(again, "PATH", RegistryValue::String("C:\\y")), regOk);
    // Windows-1252 letters fold too: é matches É.
    ASSERT_EQ(RegistrySetValue(key, "caf\xE9", RegistryValue::Integer(7)), regOk);
    RegistryValue value;
    ASSERT_EQ(RegistryQueryValue(key, "CAF\xC9", value), regOk);
    EXPECT_EQ(value.Type, regInteger);
    EXPECT_EQ(value.AsInteger(), 7u);
    EXPECT_EQ(Dump(4, "software"),
              "key HKEY_LOCAL_MACHINE\\Software\n"
              "key HKEY_LOCAL_MACHINE\\Software\\Ostra\n"
              "  sz \"Path\" \"C:\\\\y\"\n"
              "  dword \"caf\\xE9\" 7\n");
    EXPECT_EQ(RegistryQueryValue(key, "Missing", value), regNotFound);
    HKEY missing = 0;
    EXPECT_EQ(RegistryOpenKey(HKEY_LOCAL_MACHINE, "Software\\Other", RegistryAccess::Read, missing), regNotFound);
    EXPECT_EQ(RegistryCreateKey(HKEY_LOCAL_MACHINE, std::string(256, 'k'), missing), regInvalidParameter);
    RegistryCloseKey(key);
    RegistryCloseKey(again);
}

TEST_F(Registry, EnumerationOrderIsDocumented) {
    HKEY key = Create(HKEY_CURRENT_USER, "List");
    for (const char* name : {"b", "File10", "A", "File2", "file1"}) RegistryCloseKey(Create(key, name));
    EXPECT_EQ(Subkeys(key), (std::vector<std::string>{"A", "b", "file1", "File10", "File2"}));

    // Values: in the order first written; writing again keeps the place, deleting and writing
    // again moves to the end.
    for (const char* name : {"File1", "File2", "File10", "Entries"})
        ASSERT_EQ(RegistrySetValue(key, name, RegistryValue::String("x")), regOk);
    ASSERT_EQ(RegistrySetValue(key, "file2", RegistryValue::String("y")), regOk);
    ASSERT_EQ(RegistryDeleteValue(key, "FILE1"), regOk);
    ASSERT_EQ(RegistrySetValue(key, "File1", RegistryValue::String("z")), regOk);
    std::vector<std::string> names;
    ASSERT_EQ(RegistryValueNames(key, names), regOk);
    EXPECT_EQ(names, (std::vector<std::string>{"File2", "File10", "Entries", "File1"}));
    // All values at once, in the same order.
    std::vector<std::pair<std::string, RegistryValue>> values;
    ASSERT_EQ(RegistryValues(key, values), regOk);
    ASSERT_EQ(values.size(), 4u);
    EXPECT_EQ(values[0].first, "File2");
    EXPECT_EQ(values[0].second.Data, "y");
    EXPECT_EQ(values[3].first, "File1");
    EXPECT_EQ(values[3].second.Data, "z");
    RegistryCloseKey(key);
}

TEST_F(Registry, DeletesAreRefusedForKeysWithSubkeysAndRoots) {
    HKEY parent = Create(HKEY_LOCAL_MACHINE, "A");
    HKEY child = Create(parent, "B");
    EXPECT_EQ(RegistryDeleteKey(HKEY_LOCAL_MACHINE, "A"), regAccessDenied);
    EXPECT_EQ(RegistryDeleteKey(HKEY_LOCAL_MACHINE, ""), regAccessDenied);
    EXPECT_EQ(RegistryDeleteKey(parent, "Nothing"), regNotFound);

    // A key may go while a handle has it open; the handle then reports it.
    ASSERT_EQ(RegistryDeleteKey(parent, "b"), regOk);
    RegistryValue value;
    EXPECT_EQ(RegistrySetValue(child, "x", RegistryValue::String("1")), regKeyDeleted);
    EXPECT_EQ(RegistryQueryValue(child, "x", value), regKeyDeleted);
    ASSERT_EQ(RegistryDeleteKey(HKEY_LOCAL_MACHINE, "A"), regOk);
    EXPECT_EQ(Subkeys(HKEY_LOCAL_MACHINE), std::vector<std::string>{});
    RegistryCloseKey(child);
    RegistryCloseKey(parent);
    EXPECT_EQ(RegistryCloseKey(parent), regInvalidHandle);
    EXPECT_EQ(RegistrySetValue(parent, "x", RegistryValue::String("1")), regInvalidHandle);
}

TEST_F(Registry, ReadHandlesCannotChangeTheirKey) {
    RegistryCloseKey(Create(HKEY_USERS, "K"));
    HKEY reader = 0;
    ASSERT_EQ(RegistryOpenKey(HKEY_USERS, "K", RegistryAccess::Read, reader), regOk);
    EXPECT_EQ(RegistrySetValue(reader, "v", RegistryValue::String("1")), regAccessDenied);
    EXPECT_EQ(RegistryDeleteValue(reader, "v"), regAccessDenied);
    RegistryCloseKey(reader);
}

TEST_F(Registry, TextFormRoundTripsEveryByte) {
    HKEY key = Create(HKEY_CLASSES_ROOT, "100%\x01\xFF name");
    std::string all;
    for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
    ASSERT_EQ(RegistrySetValue(key, "", RegistryValue::String("default \"quoted\" \\ text")), regOk);
    ASSERT_EQ(RegistrySetValue(key, "all", RegistryValue::String(all)), regOk);
    ASSERT_EQ(RegistrySetValue(key, "bin", RegistryValue::Binary(std::string("\x00\x7F\xFF", 3))), regOk);
    ASSERT_EQ(RegistrySetValue(key, "empty", RegistryValue::Binary("")), regOk);
    ASSERT_EQ(RegistrySetValue(key, "max", RegistryValue::Integer(0xFFFFFFFFu)), regOk);
    std::string text = Dump(0, "100%\x01\xFF name");
    EXPECT_EQ(text.substr(0, text.find('\n')), "key HKEY_CLASSES_ROOT\\100%25%01%FF name");
    EXPECT_NE(text.find("  sz \"\" \"default \\\"quoted\\\" \\\\ text\"\n"), std::string::npos);
    EXPECT_NE(text.find("  binary \"bin\" 007fff\n  binary \"empty\" \n  dword \"max\" 4294967295\n"), std::string::npos);
    RegistryCloseKey(key);

    // Another process reads every byte back from the file.
    Child reader([&](Child&) {
        HKEY k = 0;
        RegistryValue v;
        if (RegistryOpenKey(HKEY_CLASSES_ROOT, "100%\x01\xFF NAME", RegistryAccess::Read, k) != regOk) return 1;
        if (RegistryQueryValue(k, "ALL", v) != regOk || v.Data != all || v.Type != regString) return 2;
        if (RegistryQueryValue(k, "bin", v) != regOk || v.Data != std::string("\x00\x7F\xFF", 3)) return 3;
        return 0;
    });
    EXPECT_EQ(reader.Wait(), 0);
}

TEST_F(Registry, ItsLocationComesFromTheEnvironment) {
    RegistryCloseKey(Create(HKEY_LOCAL_MACHINE, "First"));
    TempDir other;
    setenv("OSTRA_MACHINE", other.Path().c_str(), 1);
    EXPECT_EQ(Subkeys(HKEY_LOCAL_MACHINE), std::vector<std::string>{});
    RegistryCloseKey(Create(HKEY_LOCAL_MACHINE, "Second"));
    EXPECT_NE(ReadAll(other.File("registry")).find("key HKEY_LOCAL_MACHINE\\Second\n"), std::string::npos);
    setenv("OSTRA_MACHINE", FDir.Path().c_str(), 1);
    EXPECT_EQ(Subkeys(HKEY_LOCAL_MACHINE), std::vector<std::string>{"First"});
}

TEST_F(Registry, AFailedSaveKeepsTheRegistryAsItWas) {
    HKEY key = Create(HKEY_LOCAL_MACHINE, "Saved");
    ASSERT_EQ(RegistrySetValue(key, "a", RegistryValue::String("1")), regOk);
    std::string before = ReadAll(FDir.File("registry"));
    for (FileOp op : {FileOp::Write, FileOp::Flush}) {
        // A write cut short (a full disk) or a flush that fails.
        NthCallFault fault(FileOps(op), 1, FileFault{ENOSPC, 10}, false, "registry.new");
        ScopedFileFaultInjector scope(fault);
        EXPECT_EQ(RegistrySetValue(key, "b", RegistryValue::String("2")), regIoFailed);
        EXPECT_EQ(fault.Injected(), 1);
    }
    EXPECT_EQ(ReadAll(FDir.File("registry")), before);
    RegistryValue value;
    EXPECT_EQ(RegistryQueryValue(key, "b", value), regNotFound);
    ASSERT_EQ(RegistrySetValue(key, "b", RegistryValue::String("2")), regOk);
    EXPECT_EQ(RegistryQueryValue(key, "b", value), regOk);
    RegistryCloseKey(key);
}

TEST_F(Registry, ADamagedFileFailsEveryCallAndStaysAsItIs) {
    RegistryCloseKey(Create(HKEY_LOCAL_MACHINE, "Before"));
    std::string damaged = "OSTRA-REGISTRY 1\nkey HKEY_LOCAL_MACHINE\n  sz \"unterminated\n";
    WriteAll(FDir.File("registry"), damaged);
    // Another process changes the registry's counter, as a writer of the damaged file would have.
    Child writer([](Child&) {
        HKEY k = 0;
        return RegistryCreateKey(HKEY_LOCAL_MACHINE, "After", k) == regCorrupt ? 0 : 1;
    });
    EXPECT_EQ(writer.Wait(), 0);
    WriteAll(FDir.File("registry.lock"), std::string(8, '\x7F'));
    HKEY key = 0;
    EXPECT_EQ(RegistryOpenKey(HKEY_LOCAL_MACHINE, "Before", RegistryAccess::Read, key), regCorrupt);
    EXPECT_EQ(RegistryCreateKey(HKEY_LOCAL_MACHINE, "After", key), regCorrupt);
    EXPECT_EQ(ReadAll(FDir.File("registry")), damaged);
}

// A key as deep as a key may be is loaded, dumped, changed, saved and freed without a walk by
// recursion (the calls run on a thread with a small stack). A planted or damaged file holding a
// key deeper than that (20,000 levels in 40 KB, which a save would write as hundreds of
// megabytes) is refused as a damaged file is: every call fails with its own error and the file
// stays as it is.
TEST_F(Registry, AKeyDeeperThanAKeyMayBeMakesTheFileUnreadable) {
    auto levels = [](size_t n) {
        std::string path = "k";
        for (size_t i = 1; i < n; ++i) path += "\\k";
        return path;
    };
    const std::string path = levels(MaxKeyDepth);
    WriteAll(FDir.File("registry"), "OSTRA-REGISTRY 1\nkey HKEY_LOCAL_MACHINE\\" + path + "\n  dword \"Deep\" 1\n");
    OnSmallStack([&] {
        std::string text;
        ASSERT_EQ(RegistryDump(text), regOk);
        EXPECT_NE(text.find("key HKEY_LOCAL_MACHINE\\" + path + "\n  dword \"Deep\" 1\n"), std::string::npos);
        ASSERT_EQ(RegistryDump(text, 4, path.substr(0, path.size() - 2)), regOk);
        EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 3);
        HKEY key = 0;
        ASSERT_EQ(RegistryOpenKey(HKEY_LOCAL_MACHINE, path, RegistryAccess::ReadWrite, key), regOk);
        ASSERT_EQ(RegistrySetValue(key, "More", RegistryValue::String("x")), regOk);
        RegistryCloseKey(key);
        ASSERT_EQ(RegistryDeleteKey(HKEY_LOCAL_MACHINE, path), regOk);
    });
    // Saved whole: every level but the deleted last one, each once.
    std::string saved = ReadAll(FDir.File("registry"));
    EXPECT_EQ(std::count(saved.begin(), saved.end(), '\n'), static_cast<long>(1 + 6 + (MaxKeyDepth - 1)));

    for (size_t depth : {MaxKeyDepth + 1, size_t(20000)}) {
        SCOPED_TRACE(depth);
        const std::string planted =
            "OSTRA-REGISTRY 1\nkey HKEY_LOCAL_MACHINE\\Kept\n  sz \"a\" \"1\"\nkey HKEY_LOCAL_MACHINE\\" + levels(depth) + "\n";
        WriteAll(FDir.File("registry"), planted);
        // The change counter moves, as a writer of the planted file would have moved it.
        WriteAll(FDir.File("registry.lock"), std::string(8, char(depth % 100 + 1)));
        HKEY key = 0;
        EXPECT_EQ(RegistryOpenKey(HKEY_LOCAL_MACHINE, "Kept", RegistryAccess::ReadWrite, key), regCorrupt);
        EXPECT_EQ(SysErrorMessage(GetLastError()),
                  "The registry file cannot be read: it is damaged, or holds a key more than 512 levels below its root");
        EXPECT_EQ(RegistryCreateKey(HKEY_LOCAL_MACHINE, "Kept\\New", key), regCorrupt);
        EXPECT_EQ(RegistrySetValue(HKEY_LOCAL_MACHINE, "b", RegistryValue::String("2")), regCorrupt);
        EXPECT_EQ(RegistryDeleteKey(HKEY_LOCAL_MACHINE, "Kept"), regCorrupt);
        EXPECT_EQ(ReadAll(FDir.File("registry")), planted);
    }
}

// Keys are created at most 512 levels deep, as on Windows: a deeper one (whole, or below a handle,
// in one call or level by level) fails at once with its own error and leaves nothing behind.
TEST_F(Registry, KeysAreCreatedAtMost512LevelsDeep) {
    auto levels = [](size_t n) {
        std::string path = "k";
        for (size_t i = 1; i < n; ++i) path += "\\k";
        return path;
    };
    HKEY key = 0;
    EXPECT_EQ(RegistryCreateKey(HKEY_LOCAL_MACHINE, levels(20000), key), regKeyTooDeep);
    EXPECT_EQ(GetLastError(), ErrorRegistryKeyTooDeep);
    EXPECT_EQ(SysErrorMessage(GetLastError()), "A registry key cannot be created more than 512 levels below its root");
    EXPECT_EQ(RegistryOpenKey(HKEY_LOCAL_MACHINE, "k", RegistryAccess::Read, key), regNotFound);

    HKEY deepest = Create(HKEY_LOCAL_MACHINE, levels(MaxKeyDepth));
    EXPECT_EQ(RegistryCreateKey(deepest, "one\\more", key), regKeyTooDeep);
    EXPECT_EQ(RegistryCreateKey(deepest, "", key), regOk);
    RegistryCloseKey(key);
    RegistryCloseKey(deepest);
    HKEY middle = Create(HKEY_LOCAL_MACHINE, levels(MaxKeyDepth - 1));
    EXPECT_EQ(RegistryCreateKey(middle, "k\\k", key), regKeyTooDeep);
    RegistryCloseKey(middle);
    std::string text;
    ASSERT_EQ(RegistryDump(text, 4, ""), regOk);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), static_cast<long>(1 + MaxKeyDepth));
}

TEST_F(Registry, TheFaultHookFailsTheCallsItChooses) {
    HKEY key = Create(HKEY_LOCAL_MACHINE, "Software\\Tegu\\Install0");
    ScopedRegistryFaultHook hook([](RegistryOp op, int root, const std::string& path, const std::string& value) -> long {
        if (op == RegistryOp::OpenKey && root == 4 && path == "Software\\Tegu\\Install0") return regAccessDenied;
        if (op == RegistryOp::SetValue && value == "Size") return regIoFailed;
        return regOk;
    });
    HKEY opened = 0;
    EXPECT_EQ(RegistryOpenKey(HKEY_LOCAL_MACHINE, "Software\\Tegu\\Install0", RegistryAccess::Read, opened), regAccessDenied);
    EXPECT_EQ(RegistrySetValue(key, "Size", RegistryValue::Integer(1)), regIoFailed);
    EXPECT_EQ(RegistrySetValue(key, "Path", RegistryValue::String("p")), regOk);
    RegistryCloseKey(key);
}

TEST_F(Registry, ProcessesChangingItTogetherLoseNothing) {
    // Each process writes its own values while the other does; every save rewrites the whole
    // file, so a save from a stale copy would drop the other's values.
    constexpr int PerProcess = 40;
    auto body = [](const std::string& prefix) {
        return [prefix](Child& self) {
            self.Receive();
            HKEY key = 0;
            if (RegistryCreateKey(HKEY_LOCAL_MACHINE, "Shared", key) != regOk) return 1;
            for (int i = 0; i < PerProcess; ++i)
                if (RegistrySetValue(key, prefix + std::to_string(i), RegistryValue::Integer(i)) != regOk) return 2;
            return 0;
        };
    };
    Child first(body("a")), second(body("b"));
    first.Send('g');
    second.Send('g');
    EXPECT_EQ(first.Wait(), 0);
    EXPECT_EQ(second.Wait(), 0);
    HKEY key = 0;
    ASSERT_EQ(RegistryOpenKey(HKEY_LOCAL_MACHINE, "shared", RegistryAccess::Read, key), regOk);
    std::vector<std::string> names;
    ASSERT_EQ(RegistryValueNames(key, names), regOk);
    EXPECT_EQ(names.size(), 2u * PerProcess);
    RegistryCloseKey(key);
}

TEST_F(Registry, RootHandlesAndIndexes) {
    EXPECT_EQ(RegistryRootKey(4), HKEY_LOCAL_MACHINE);
    EXPECT_EQ(RegistryRootKey(6), 0u);
    EXPECT_EQ(RegistryRootIndex(HKEY_DYN_DATA), 3);
    EXPECT_EQ(RegistryRootIndex(12), -1);
    EXPECT_EQ(RegistryRootName(1), "HKEY_CURRENT_CONFIG");
}
