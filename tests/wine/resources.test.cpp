// The program file's resources as Explorer and the system read them: icon, version, manifest.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "context/app_identity.hpp"
#include "program.hpp"
#include "shell/windows/wide_text.hpp"

#ifndef ZELMORA_PROGRAM
#define ZELMORA_PROGRAM L"RadioZelmora.exe"
#endif

namespace {

using shell::windows::widen;

#pragma pack(push, 2)
struct IconGroupEntry {
    BYTE width, height, colors, reserved;
    WORD planes, bit_count;
    DWORD bytes;
    WORD id;
};
#pragma pack(pop)

class ProgramFile : public testing::Test {
protected:
    void SetUp() override
    {
        module_ = ::LoadLibraryExW(wine_test::beside_this_program(ZELMORA_PROGRAM).c_str(), nullptr,
                                   LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
        ASSERT_TRUE(module_) << "error " << ::GetLastError();
    }
    void TearDown() override
    {
        if (module_) ::FreeLibrary(module_);
    }

    std::string_view resource(const wchar_t* type, const wchar_t* name, WORD language)
    {
        HRSRC found = ::FindResourceExW(module_, type, name, language);
        if (!found) return {};
        const auto* data = static_cast<const char*>(::LockResource(::LoadResource(module_, found)));
        return {data, ::SizeofResource(module_, found)};
    }

    HMODULE module_ = nullptr;
};

TEST_F(ProgramFile, CarriesItsIconGroupWithSixPngImages)
{
    const auto group = resource(RT_GROUP_ICON, MAKEINTRESOURCEW(32512), MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US));
    ASSERT_GE(group.size(), 6u);
    const auto count = *reinterpret_cast<const WORD*>(group.data() + 4);
    ASSERT_EQ(count, 6);
    ASSERT_EQ(group.size(), 6 + count * sizeof(IconGroupEntry));
    std::vector<int> sizes;
    for (WORD i = 0; i < count; ++i) {
        const auto* entry = reinterpret_cast<const IconGroupEntry*>(group.data() + 6 + i * sizeof(IconGroupEntry));
        sizes.push_back(entry->width == 0 ? 256 : entry->width);
        EXPECT_EQ(entry->bit_count, 32);
        const auto image = resource(RT_ICON, MAKEINTRESOURCEW(entry->id), MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US));
        EXPECT_EQ(image.substr(0, 4), "\x89PNG") << "image " << i;
    }
    EXPECT_EQ(sizes, (std::vector<int>{16, 24, 32, 48, 64, 256}));
}

TEST_F(ProgramFile, CarriesItsVersionFromTheProjectVersion)
{
    const std::wstring path = wine_test::beside_this_program(ZELMORA_PROGRAM);
    DWORD ignored = 0;
    std::vector<char> info(::GetFileVersionInfoSizeW(path.c_str(), &ignored));
    ASSERT_FALSE(info.empty());
    ASSERT_TRUE(::GetFileVersionInfoW(path.c_str(), 0, DWORD(info.size()), info.data()));

    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(::VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
    const DWORD high = MAKELONG(context::VersionMinor, context::VersionMajor);
    const DWORD low = MAKELONG(0, context::VersionPatch);
    EXPECT_EQ(fixed->dwFileVersionMS, high);
    EXPECT_EQ(fixed->dwFileVersionLS, low);
    EXPECT_EQ(fixed->dwProductVersionMS, high);
    EXPECT_EQ(fixed->dwProductVersionLS, low);
    EXPECT_EQ(fixed->dwFileFlags, 0u);
    EXPECT_EQ(fixed->dwFileOS, DWORD(VOS_NT_WINDOWS32));
    EXPECT_EQ(fixed->dwFileType, DWORD(VFT_APP));

    DWORD* translation = nullptr;
    ASSERT_TRUE(::VerQueryValueW(info.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translation),
                                 &length));
    ASSERT_EQ(length, 4u);
    EXPECT_EQ(*translation, DWORD(MAKELONG(0, 1200)));

    const std::string version_text(context::VersionText);
    const std::pair<const wchar_t*, std::string> strings[] = {
        {L"CompanyName", "Zelmora Media LLC"},
        {L"FileDescription", std::string(context::Identity.product_name)},
        {L"FileVersion", version_text},
        {L"ProductName", std::string(context::Identity.product_name)},
        {L"ProductVersion", version_text},
    };
    for (const auto& [name, expected] : strings) {
        wchar_t* text = nullptr;
        const std::wstring query = std::wstring(L"\\StringFileInfo\\000004b0\\") + name;
        ASSERT_TRUE(::VerQueryValueW(info.data(), query.c_str(), reinterpret_cast<void**>(&text), &length)) << expected;
        EXPECT_EQ(std::wstring(text), widen(expected));
    }
    wchar_t* copyright = nullptr;
    EXPECT_TRUE(::VerQueryValueW(info.data(), L"\\StringFileInfo\\000004b0\\LegalCopyright",
                                 reinterpret_cast<void**>(&copyright), &length));
}

TEST_F(ProgramFile, AsksForCommonControlsSixInItsManifest)
{
    const auto manifest =
        std::string(resource(RT_MANIFEST, MAKEINTRESOURCEW(1), MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US)));
    EXPECT_NE(manifest.find("name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\""), std::string::npos);
    EXPECT_NE(manifest.find("processorArchitecture=\"*\""), std::string::npos);
    EXPECT_NE(manifest.find("PerMonitorV2"), std::string::npos);
}

}  // namespace
