// The registry settings store against the real registry, under a key of each test's own
// (HKCU\Software\KestrevoTest\<unique>), removed afterwards.
#include "common/RegInfo.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

#include "support/TestSupport.h"

using namespace kv;
using namespace kvtest;

namespace {

// Parent of every test's key; the RegDeleteKeyW call on it in TearDown fails while any other test
// key is still there, so parallel runs leave each other's keys alone.
const std::wstring kParent = L"Software\\KestrevoTest";

// Casts each byte through unsigned char so a byte of 0x80 or more becomes U+0080..U+00FF rather
// than a sign-extended value; the text is correct only for ASCII, which test names are.
std::wstring Widen(const char* ascii) {
    std::wstring out;
    for (; *ascii; ++ascii) out += static_cast<wchar_t>(static_cast<unsigned char>(*ascii));
    return out;
}

class RegInfoTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Process id, tick count and test name together give each run its own key, e.g.
        // Software\KestrevoTest\4120_98765_FloatsRoundTripBitForBit, so parallel processes and
        // reruns never share values.
        path_ = kParent + L"\\" + std::to_wstring(GetCurrentProcessId()) + L"_" + std::to_wstring(GetTickCount64()) +
                L"_" + Widen(::testing::UnitTest::GetInstance()->current_test_info()->name());
    }
    void TearDown() override {
        // The store is destroyed first, so nothing writes to the key after it has been removed.
        store_.reset();
        // Errors are ignored here, since a test may never have created its key.
        RegDeleteTreeW(HKEY_CURRENT_USER, path_.c_str());
        RegDeleteKeyW(HKEY_CURRENT_USER, path_.c_str());
        RegDeleteKeyW(HKEY_CURRENT_USER, kParent.c_str());  // only goes when empty
    }

    // Built on first use, so a test can change path_ or check KeyExists before the store opens or
    // creates its key.
    TRegSoftInfo& Store() {
        if (!store_) store_ = std::make_unique<TRegSoftInfo>(HKEY_CURRENT_USER, path_);
        return *store_;
    }

    // Writes a raw value the way another program would, through a handle of its own.
    void SetRaw(const std::wstring& name, DWORD type, const void* data, DWORD size) {
        unique_hkey key;
        // A failed ASSERT here records the failure and returns from SetRaw only; the calling test
        // goes on.
        ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, path_.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, key.put(),
                                  nullptr),
                  ERROR_SUCCESS);
        ASSERT_EQ(RegSetValueExW(key.get(), name.c_str(), 0, type, static_cast<const BYTE*>(data), size),
                  ERROR_SUCCESS);
    }
    // The size is in bytes and is given separately, so a test can store text without its
    // terminator or with a NUL in the middle.
    void SetRawString(const std::wstring& name, DWORD type, const std::wstring& bytesAsText, DWORD size) {
        SetRaw(name, type, bytesAsText.data(), size);
    }
    void SetRawDword(const std::wstring& name, DWORD v) { SetRaw(name, REG_DWORD, &v, sizeof(v)); }

    // Asks once with no buffer to learn the size, then reads into a buffer of that size; false
    // when the key or the value is missing.
    bool GetRaw(const std::wstring& name, DWORD& type, std::vector<BYTE>& data) {
        unique_hkey key;
        if (RegOpenKeyExW(HKEY_CURRENT_USER, path_.c_str(), 0, KEY_READ, key.put()) != ERROR_SUCCESS) return false;
        DWORD size = 0;
        if (RegQueryValueExW(key.get(), name.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS) return false;
        data.resize(size);
        return RegQueryValueExW(key.get(), name.c_str(), nullptr, &type, data.data(), &size) == ERROR_SUCCESS;
    }

    // Opens for reading only, so the check never creates the key.
    bool KeyExists() {
        unique_hkey key;
        return RegOpenKeyExW(HKEY_CURRENT_USER, path_.c_str(), 0, KEY_READ, key.put()) == ERROR_SUCCESS;
    }

    // Relative to HKEY_CURRENT_USER; a test may change it before Store() is called, and TearDown
    // deletes whatever it holds at the end.
    std::wstring path_;
    std::unique_ptr<TRegSoftInfo> store_;
};

}  // namespace

TEST_F(RegInfoTest, FirstStartCreatesTheKeyAndEveryReadGivesItsDefault) {
    ASSERT_FALSE(KeyExists());
    TRegSoftInfo& s = Store();
    EXPECT_TRUE(KeyExists());
    // A fresh key has no values, so each read returns the default it was given, true or false
    // alike.
    EXPECT_TRUE(s.ReadBool(L"FirstTimeRun", true));
    EXPECT_FALSE(s.ReadBool(L"bBallowShown", false));
    EXPECT_EQ(s.ReadString(L"s", L"def"), L"def");
    EXPECT_EQ(s.ReadInteger(L"i", -7), -7);
    EXPECT_EQ(s.ReadFloat(L"f", 2.5), 2.5);
}

TEST_F(RegInfoTest, LeadingBackslashIsIgnoredAndParentsAreCreated) {
    path_ += L"\\deeper\\still";
    // path_ already holds the deeper path, so the store must create two missing levels below the
    // test key.
    TRegSoftInfo s(HKEY_CURRENT_USER, L"\\" + path_);
    s.WriteInteger(L"x", 3);
    DWORD type = 0;
    std::vector<BYTE> data;
    ASSERT_TRUE(GetRaw(L"x", type, data));
    EXPECT_EQ(type, static_cast<DWORD>(REG_DWORD));
    // Removes the whole test key, not just the deepest part.
    path_.resize(path_.size() - std::wstring(L"\\deeper\\still").size());
}

TEST_F(RegInfoTest, WritesUseTheDocumentedTypesAndSizes) {
    TRegSoftInfo& s = Store();
    s.WriteBool(L"b", true);
    s.WriteInteger(L"i", -2);
    s.WriteString(L"s", L"拦截ab");
    s.WriteFloat(L"f", 1.25);
    struct Case {
        const wchar_t* name;
        DWORD type;
        DWORD size;
    } cases[] = {{L"b", REG_DWORD, 4}, {L"i", REG_DWORD, 4}, {L"s", REG_SZ, 2 * 4 + 2}, {L"f", REG_BINARY, 8}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DWORD type = 0;
        std::vector<BYTE> data;
        ASSERT_TRUE(GetRaw(c.name, type, data));
        EXPECT_EQ(type, c.type);
        EXPECT_EQ(data.size(), c.size);
    }
    DWORD type = 0;
    std::vector<BYTE> data;
    ASSERT_TRUE(GetRaw(L"i", type, data));
    // -2 in two's complement is 0xFFFFFFFE, which a little-endian DWORD stores as FE FF FF FF.
    EXPECT_EQ(data, (std::vector<BYTE>{0xFE, 0xFF, 0xFF, 0xFF}));
}

TEST_F(RegInfoTest, BooleansAreDwordsAndAnyNonZeroIsTrue) {
    TRegSoftInfo& s = Store();
    s.WriteBool(L"b", true);
    EXPECT_EQ(s.ReadInteger(L"b", 99), 1);
    s.WriteBool(L"b", false);
    EXPECT_EQ(s.ReadInteger(L"b", 99), 0);
    EXPECT_FALSE(s.ReadBool(L"b", true));
    SetRawDword(L"five", 5);
    EXPECT_TRUE(s.ReadBool(L"five", false));
    // 0x80000000 is nonzero, so it reads as true, and as a signed 32-bit value it is INT32_MIN.
    SetRawDword(L"neg", 0x80000000u);
    EXPECT_TRUE(s.ReadBool(L"neg", false));
    EXPECT_EQ(s.ReadInteger(L"neg", 0), std::numeric_limits<int32_t>::min());
}

TEST_F(RegInfoTest, StringsAreReadAsStored) {
    TRegSoftInfo& s = Store();
    const std::wstring expand = L"%SystemRoot%\\x";
    // 14 characters plus terminator give 30 bytes; the read returns %SystemRoot% unexpanded.
    SetRawString(L"expand", REG_EXPAND_SZ, expand, static_cast<DWORD>((expand.size() + 1) * 2));
    EXPECT_EQ(s.ReadString(L"expand", L"def"), expand);

    const std::wstring withNul(L"ab\0cd", 5);
    // 5 characters plus the terminator that std::wstring keeps after its data give 12 bytes;
    // reading stops at the first NUL, giving "ab".
    SetRawString(L"nul", REG_SZ, withNul, static_cast<DWORD>((withNul.size() + 1) * 2));
    EXPECT_EQ(s.ReadString(L"nul", L"def"), L"ab");

    // A REG_SZ of zero bytes reads as the empty string, not as the default.
    SetRaw(L"empty", REG_SZ, nullptr, 0);
    EXPECT_EQ(s.ReadString(L"empty", L"def"), L"");

    // Stored without its terminating NUL by a careless writer: still the whole text.
    SetRawString(L"unterminated", REG_SZ, L"xyz", 6);
    // 6 bytes are 3 UTF-16 units with no terminator.
    EXPECT_EQ(s.ReadString(L"unterminated", L"def"), L"xyz");

    s.WriteString(L"cn", L"弹窗拦截");
    EXPECT_EQ(s.ReadString(L"cn", L""), L"弹窗拦截");
    s.WriteString(L"blank", L"");
    EXPECT_EQ(s.ReadString(L"blank", L"def"), L"");
}

TEST_F(RegInfoTest, ValueOfAnotherKindReadsAsTheDefault) {
    TRegSoftInfo& s = Store();
    SetRawDword(L"dword", 5);
    const BYTE four[4] = {1, 0, 0, 0};
    SetRaw(L"bin4", REG_BINARY, four, 4);
    const unsigned long long q = 1;
    SetRaw(L"qword", REG_QWORD, &q, 8);
    const wchar_t multi[] = L"a\0b\0";
    // sizeof counts the literal's own final NUL as well: 5 units, 10 bytes.
    SetRaw(L"multi", REG_MULTI_SZ, multi, sizeof(multi));
    s.WriteString(L"str", L"5");
    s.WriteFloat(L"float", 5.0);

    // Each read takes only its own stored type: strings from REG_SZ and REG_EXPAND_SZ, integers
    // from REG_DWORD, and floats from an 8-byte REG_BINARY, so a 4-byte binary and a REG_QWORD
    // both fall back to the default.
    EXPECT_EQ(s.ReadString(L"dword", L"def"), L"def");
    EXPECT_EQ(s.ReadString(L"multi", L"def"), L"def");
    EXPECT_EQ(s.ReadInteger(L"str", -1), -1);
    EXPECT_EQ(s.ReadInteger(L"bin4", -1), -1);
    EXPECT_EQ(s.ReadInteger(L"qword", -1), -1);
    EXPECT_EQ(s.ReadInteger(L"float", -1), -1);
    EXPECT_TRUE(s.ReadBool(L"str", true));
    EXPECT_FALSE(s.ReadBool(L"bin4", false));
    EXPECT_EQ(s.ReadFloat(L"bin4", -1.0), -1.0);
    EXPECT_EQ(s.ReadFloat(L"qword", -1.0), -1.0);
    EXPECT_EQ(s.ReadFloat(L"dword", -1.0), -1.0);
}

TEST_F(RegInfoTest, FloatsRoundTripBitForBit) {
    TRegSoftInfo& s = Store();
    const double values[] = {0.0,
                             -0.0,
                             0.1,
                             -1234.5678e100,
                             std::numeric_limits<double>::denorm_min(),
                             std::numeric_limits<double>::infinity()};
    for (double v : values) {
        s.WriteFloat(L"f", v);
        const double back = s.ReadFloat(L"f", 42.0);
        // memcmp rather than == so that -0.0 is told apart from 0.0.
        EXPECT_EQ(std::memcmp(&back, &v, sizeof v), 0) << v;
    }
    // NaN is only checked with isnan, because NaN never compares equal to itself.
    s.WriteFloat(L"f", std::nan(""));
    EXPECT_TRUE(std::isnan(s.ReadFloat(L"f", 1.0)));
}

TEST_F(RegInfoTest, WriteReplacesAValueOfAnyType) {
    TRegSoftInfo& s = Store();
    s.WriteString(L"v", L"text");
    s.WriteInteger(L"v", 12);
    EXPECT_EQ(s.ReadInteger(L"v", 0), 12);
    // The integer write replaced the string, so a string read now finds a DWORD and returns its
    // default.
    EXPECT_EQ(s.ReadString(L"v", L"def"), L"def");
    s.WriteFloat(L"v", 0.5);
    EXPECT_EQ(s.ReadFloat(L"v", 0), 0.5);
    s.WriteString(L"V", L"again");  // names compare without regard to case
    EXPECT_EQ(s.ReadString(L"v", L"def"), L"again");
}

TEST_F(RegInfoTest, DeleteValueReportsWhetherItRemovedSomething) {
    TRegSoftInfo& s = Store();
    s.WriteInteger(L"keep", 1);
    // A missing value gives false and leaves the other values alone.
    EXPECT_FALSE(s.DeleteValue(L"missing"));
    EXPECT_EQ(s.ReadInteger(L"keep", 0), 1);
    s.WriteInteger(L"gone", 2);
    EXPECT_TRUE(s.DeleteValue(L"gone"));
    EXPECT_EQ(s.ReadInteger(L"gone", -5), -5);
    EXPECT_FALSE(s.DeleteValue(L"gone"));
}

TEST_F(RegInfoTest, ChangesByAnotherProcessAreSeenByTheNextRead) {
    TRegSoftInfo& s = Store();
    s.WriteString(L"shared", L"mine");
    EXPECT_EQ(s.ReadString(L"shared", L""), L"mine");

    const std::wstring regKey = L"HKCU\\" + path_;
    Process reg;
    // /f overwrites without asking; the next read sees the new text, so the store reads the
    // registry on every call.
    ASSERT_TRUE(reg.Start(L"reg.exe add " + QuoteArg(regKey) + L" /v shared /t REG_SZ /d theirs /f"));
    ASSERT_TRUE(reg.Wait(20000));
    ASSERT_EQ(reg.ExitCode(), 0u);
    EXPECT_EQ(s.ReadString(L"shared", L""), L"theirs");

    Process del;
    ASSERT_TRUE(del.Start(L"reg.exe delete " + QuoteArg(regKey) + L" /v shared /f"));
    ASSERT_TRUE(del.Wait(20000));
    EXPECT_EQ(s.ReadString(L"shared", L"default"), L"default");

    // A second store on the same key (another writer in this process) is seen as well.
    TRegSoftInfo other(HKEY_CURRENT_USER, path_);
    // A separate store on the same key; its write is visible at once through s.
    other.WriteInteger(L"n", 41);
    EXPECT_EQ(s.ReadInteger(L"n", 0), 41);
}

TEST_F(RegInfoTest, StoreWithoutAKeyGivesDefaultsAndDropsWrites) {
    // No hive handle at all: the key cannot be opened.
    TRegSoftInfo s(nullptr, path_);
    // With no hive handle nothing can be opened, so reads fall back to their defaults and writes
    // do nothing.
    EXPECT_FALSE(s.HasKey());
    s.WriteInteger(L"i", 5);
    s.WriteString(L"s", L"x");
    EXPECT_EQ(s.ReadInteger(L"i", -1), -1);
    EXPECT_EQ(s.ReadString(L"s", L"def"), L"def");
    EXPECT_TRUE(s.ReadBool(L"b", true));
    EXPECT_EQ(s.ReadFloat(L"f", 3.0), 3.0);
    EXPECT_FALSE(s.DeleteValue(L"i"));
    // Nothing was created, so the writes above left no trace in the registry.
    EXPECT_FALSE(KeyExists());
}

TEST_F(RegInfoTest, UsedThroughTheAbstractBase) {
    // The calls go through the TAbstractInfo interface, and the object is deleted through a
    // base-class pointer.
    std::unique_ptr<TAbstractInfo> info = std::make_unique<TRegSoftInfo>(HKEY_CURRENT_USER, path_);
    EXPECT_TRUE(info->ReadBool(L"FirstTimeRun", true));
    info->WriteBool(L"FirstTimeRun", false);
    EXPECT_FALSE(info->ReadBool(L"FirstTimeRun", true));
}
