// The program file's resources as Explorer and the system read them: icon, version, manifest.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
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

// The first <name ...> element of `xml` whole, up to its end tag or "/>"; empty when there is none.
std::string element(std::string_view xml, std::string_view name)
{
    std::string open = "<", end_tag = "</";
    open.append(name);
    end_tag.append(name).append(">");
    for (std::size_t at = xml.find(open); at != std::string_view::npos; at = xml.find(open, at + 1)) {
        const char next = at + open.size() < xml.size() ? xml[at + open.size()] : '\0';
        if (next != ' ' && next != '>' && next != '/' && next != '\n') continue;  // a longer name
        const auto head_end = xml.find('>', at);
        if (head_end == std::string_view::npos) return {};
        if (xml[head_end - 1] == '/') return std::string(xml.substr(at, head_end + 1 - at));
        const auto close = xml.find(end_tag, head_end);
        if (close == std::string_view::npos) return {};
        return std::string(xml.substr(at, close + end_tag.size() - at));
    }
    return {};
}

// What the manifest promises, read from the release program as the loader reads it: each setting in
// the element and namespace where Windows looks for it, or Windows ignores it.
TEST_F(ProgramFile, ItsManifestAsksForCommonControlsSixNoElevationAndWindowsTenOrLater)
{
    const auto manifest =
        std::string(resource(RT_MANIFEST, MAKEINTRESOURCEW(1), MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US)));
    ASSERT_FALSE(manifest.empty());

    const auto controls = element(manifest, "dependentAssembly");
    EXPECT_NE(controls.find("name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\""), std::string::npos)
        << controls;
    EXPECT_NE(controls.find("processorArchitecture=\"*\""), std::string::npos) << controls;

    const auto settings = element(manifest, "windowsSettings");
    EXPECT_NE(element(settings, "dpiAwareness").find("PerMonitorV2"), std::string::npos) << settings;

    // A plain user program: no elevation prompt, whatever the installer-detection heuristics think.
    const auto trust = element(manifest, "trustInfo");
    EXPECT_NE(trust.find("xmlns=\"urn:schemas-microsoft-com:asm.v3\""), std::string::npos) << trust;
    const auto level = element(element(element(trust, "security"), "requestedPrivileges"), "requestedExecutionLevel");
    EXPECT_NE(level.find("level=\"asInvoker\""), std::string::npos) << trust;
    EXPECT_NE(level.find("uiAccess=\"false\""), std::string::npos) << trust;

    // Windows 10 and 11 share one id; without it the system emulates older behaviour for the program.
    const auto compatibility = element(manifest, "compatibility");
    EXPECT_NE(compatibility.find("xmlns=\"urn:schemas-microsoft-com:compatibility.v1\""), std::string::npos)
        << compatibility;
    EXPECT_NE(element(compatibility, "application").find("<supportedOS Id=\"{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}\"/>"),
              std::string::npos)
        << compatibility;
}

}  // namespace
