// The RAII owners: each handle is freed exactly once and ownership only moves.
#include "win/Handles.h"

#include <gtest/gtest.h>

#include <type_traits>
#include <vector>

using namespace kv;

namespace {

// Every value CountingTraits::Close receives, in order, so a test can check that each was closed
// exactly once and when.
std::vector<int> g_closed;

// Makes a plain int act as a handle: 0 is the empty value and is not valid, so an owner never
// closes it.
struct CountingTraits {
    static int Empty() noexcept { return 0; }
    static bool IsValid(int v) noexcept { return v != 0; }
    static void Close(int v) noexcept { g_closed.push_back(v); }
};
using unique_test = UniqueAny<int, CountingTraits>;

// These compile-time checks cover four owner types: none can be copied, and moving them never
// throws.
static_assert(!std::is_copy_constructible_v<unique_handle>);
static_assert(!std::is_copy_assignable_v<unique_hkey>);
static_assert(std::is_nothrow_move_constructible_v<unique_hwnd>);
static_assert(std::is_nothrow_move_assignable_v<unique_hfont>);

// GetHandleInformation fails on a closed handle, so success means the handle is still open.
bool IsOpenHandle(HANDLE h) {
    DWORD flags = 0;
    return GetHandleInformation(h, &flags) != FALSE;
}

}  // namespace

TEST(Handles, EachValueIsClosedExactlyOnceWhateverPathItTakes) {
    g_closed.clear();
    {
        unique_test a(1);
        unique_test b(std::move(a));  // moves, closes nothing
        EXPECT_FALSE(a);
        unique_test c(2);
        c = std::move(b);  // closes 2, takes 1
        EXPECT_EQ(c.get(), 1);
        c = std::move(c);  // self-move keeps it
        EXPECT_EQ(c.get(), 1);
        unique_test d(3);
        EXPECT_EQ(d.release(), 3);  // given up, never closed by us
        unique_test e(4);
        e.reset(4);    // the same value again is not a new handle
        e.reset(5);    // closes 4
        *e.put() = 6;  // closes 5, then owns 6
    }                  // closes 6 and 1
    // Traced: 2 when c takes b's value, then 4 and 5 by the resets, and 3 never. At scope end e
    // closes 6 before c closes 1, because locals are destroyed in reverse order.
    EXPECT_EQ(g_closed, (std::vector<int>{2, 4, 5, 6, 1}));
}

TEST(Handles, KernelHandlesAreClosedAndFailureValuesAreEmpty) {
    HANDLE raw = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ASSERT_TRUE(IsOpenHandle(raw));
    {
        unique_handle owned(raw);
        EXPECT_TRUE(owned);
    }
    // Once the owner's scope ends, the raw event handle is no longer open.
    EXPECT_FALSE(IsOpenHandle(raw));

    unique_handle none;
    EXPECT_FALSE(none);
    unique_hfile noFile(CreateFileW(L"Q:\\no\\such\\file.txt", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    EXPECT_FALSE(noFile);
    // The owner keeps the failure value CreateFileW returned but still reports itself as empty.
    EXPECT_EQ(noFile.get(), INVALID_HANDLE_VALUE);
    unique_handle pseudo(GetCurrentProcess());  // the pseudo handle -1: never closed
    EXPECT_FALSE(pseudo);
}

TEST(Handles, WindowsAndKeysAreReleasedThroughTheirOwnCalls) {
    unique_hwnd w(CreateWindowExW(0, L"STATIC", L"x", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr));
    const HWND raw = w.get();
    ASSERT_TRUE(IsWindow(raw));
    w.reset();
    // reset destroyed the window rather than just forgetting it.
    EXPECT_FALSE(IsWindow(raw));

    unique_hkey key;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, L"Software", 0, KEY_READ, key.put()), ERROR_SUCCESS);
    const HKEY rawKey = key.get();
    key.reset();
    DWORD subkeys = 0;
    // After reset the key is closed, so a query through the old raw key fails.
    EXPECT_NE(RegQueryInfoKeyW(rawKey, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, nullptr, nullptr, nullptr,
                               nullptr, nullptr),
              ERROR_SUCCESS);
}
