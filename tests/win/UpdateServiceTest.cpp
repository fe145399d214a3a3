// Where the update service lives: the built-in address, or a valid one from the settings.
#include "online/UpdateService.h"

#include <gtest/gtest.h>
#include <windows.h>

namespace {

// The override lives as a value under this key in HKEY_CURRENT_USER.
const wchar_t kSettingsKey[] = L"SOFTWARE\\tessamir";
const wchar_t kValue[] = L"UpdateServiceBaseUrl";

class UpdateServiceBaseUrlTest : public ::testing::Test {
protected:
    // Removing the value both before and after each test stops a value left by an earlier or
    // failed run from changing the result.
    void SetUp() override { Remove(); }
    void TearDown() override { Remove(); }

    static void Remove() {
        HKEY k = nullptr;
        // A missing key means there is no value to delete. KEY_SET_VALUE is the access
        // RegDeleteValueW needs.
        if (RegOpenKeyExW(HKEY_CURRENT_USER, kSettingsKey, 0, KEY_SET_VALUE, &k) != ERROR_SUCCESS) return;
        RegDeleteValueW(k, kValue);
        RegCloseKey(k);
    }
    static void Set(DWORD type, const void* data, DWORD bytes) {
        HKEY k = nullptr;
        // ASSERT_EQ may appear here because Set returns void, but a failure ends only Set, not the
        // calling test.
        ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, kSettingsKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &k, nullptr),
                  ERROR_SUCCESS);
        RegSetValueExW(k, kValue, 0, type, static_cast<const BYTE*>(data), bytes);
        RegCloseKey(k);
    }
    static void SetString(const std::wstring& s) {
        // The size counts the terminating null: a 21-character string gives (21 + 1) * 2 = 44
        // bytes, and an empty string gives 2.
        Set(REG_SZ, s.c_str(), static_cast<DWORD>((s.size() + 1) * sizeof(wchar_t)));
    }
};

}  // namespace

TEST_F(UpdateServiceBaseUrlTest, TheBuiltInAddressServesWithoutASetting) {
    EXPECT_EQ(kv::UpdateServiceBaseUrl(), kv::kDefaultUpdateServiceBaseUrl);
}

TEST_F(UpdateServiceBaseUrlTest, AValidSettingOverridesTheBuiltInAddress) {
    // Both accepted forms have an http or https scheme and no trailing slash; one carries a port,
    // the other a path.
    for (const wchar_t* url : {L"http://127.0.0.1:8080", L"https://rules.example.org/kestrevo"}) {
        SetString(url);
        EXPECT_EQ(kv::UpdateServiceBaseUrl(), url);
    }
}

TEST_F(UpdateServiceBaseUrlTest, AnInvalidSettingIsIgnored) {
    // The rejected forms are an empty value, an address with a trailing slash, a scheme other than
    // http or https, and no scheme at all.
    for (const wchar_t* url : {L"", L"http://127.0.0.1:8080/", L"ftp://rules.example.org", L"rules.example.org"}) {
        SetString(url);
        EXPECT_EQ(kv::UpdateServiceBaseUrl(), kv::kDefaultUpdateServiceBaseUrl)
            << testing::PrintToString(std::wstring(url));
    }
    // Only a string counts.
    DWORD number = 8080;
    Set(REG_DWORD, &number, sizeof number);
    EXPECT_EQ(kv::UpdateServiceBaseUrl(), kv::kDefaultUpdateServiceBaseUrl);
    const wchar_t expand[] = L"http://127.0.0.1:8080";
    // The text is one the REG_SZ test accepts, so the rejection comes from the value type alone.
    // sizeof also counts the terminating null here.
    Set(REG_EXPAND_SZ, expand, sizeof expand);
    EXPECT_EQ(kv::UpdateServiceBaseUrl(), kv::kDefaultUpdateServiceBaseUrl);
}
