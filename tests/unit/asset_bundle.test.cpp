/*
 * Checks looking up and decompressing files in an asset bundle, first with bundles built in the
 * test and then with the program's own. A lookup has three outcomes: an error for a damaged
 * stream, an empty value for an unknown key, or the bytes. The tests therefore check the outer
 * result before the inner one. Fixture bundles take either plain content, which is compressed for
 * them, or stored bytes as they are, which is how damaged streams get in.
 */
#include "context/asset_bundle.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bundle_fixture.hpp"

namespace {

using context::get_asset;
using namespace std::string_view_literals;

// Large and varied enough that the decoder hands its output over in more than one piece.
std::string large_content()
{
    std::string text;
    std::uint32_t state = 12345;
    // The seed is fixed, so each run gets the same 300,000 bytes. The unsigned arithmetic wraps at
    // 32 bits, and the top byte is taken because the low bits of such a generator repeat quickly.
    for (int i = 0; i < 300'000; ++i) {
        state = state * 1103515245u + 12345u;
        text += static_cast<char>(state >> 24);
    }
    return text;
}

TEST(AssetBundle, RoundTripsEveryEntry)
{
    // The length is given for the NUL entry, since a plain literal would end at "a".
    const std::vector<std::pair<std::string, std::string>> contents{{"/index.html", "<!doctype html><p>start"},
                                                                    {"/empty.txt", ""},
                                                                    {"/nul.bin", std::string("a\0b", 3)},
                                                                    {"/deep/dir/large.bin", large_content()}};
    fixture::Bundle files;
    for (const auto& [key, content] : contents) files.add(key, content);
    for (const auto& [key, content] : contents) {
        const auto asset = get_asset(files.bundle(), key);
        ASSERT_TRUE(asset.has_value()) << key << ": " << asset.error();
        ASSERT_TRUE(asset->has_value()) << key;
        EXPECT_EQ(**asset, fixture::bytes(content)) << key;
    }
}

TEST(AssetBundle, EachCallDecompressesAfresh)
{
    // The returned vector is overwritten before the second lookup, which would show "xxx" if both
    // shared one buffer.
    fixture::Bundle files{{"/a.txt", "original"}};
    auto first = get_asset(files.bundle(), "/a.txt");
    ASSERT_TRUE(first && *first);
    (*first)->assign(3, 'x');
    EXPECT_EQ(**get_asset(files.bundle(), "/a.txt"), fixture::bytes("original"));
}

TEST(AssetBundle, LookupIsByExactKey)
{
    fixture::Bundle files{{"/index.html", "page"}, {"/docs/index.html", "docs"}};
    // The sv suffix keeps the final NUL as part of the key, so a comparison that stops at a NUL
    // would wrongly find the page.
    for (std::string_view key : {"index.html"sv, "/Index.html"sv, "/index.html/"sv, "//index.html"sv, "/index"sv,
                                 "/docs"sv, ""sv, "/index.html\0"sv}) {
        const auto asset = get_asset(files.bundle(), key);
        ASSERT_TRUE(asset.has_value()) << key;
        EXPECT_FALSE(asset->has_value()) << key;
    }
    EXPECT_FALSE(get_asset(fixture::Bundle{}.bundle(), "/index.html").value().has_value());
    EXPECT_EQ(get_asset(files.bundle(), "/docs/index.html").value(), fixture::bytes("docs"));
}

TEST(AssetBundle, DamagedStreamIsAnErrorNotAMiss)
{
    auto good = fixture::brotli("some content that compresses into a stream of a few bytes");
    auto truncated = good;
    truncated.resize(truncated.size() / 2);
    auto trailing = good;
    trailing.push_back(0);

    fixture::Bundle files;
    files.add_stored("/garbage", fixture::bytes("this is not brotli at all"));
    files.add_stored("/truncated", truncated);
    files.add_stored("/trailing", trailing);
    // Zero stored bytes are no valid stream, unlike an empty file, whose compressed form is not
    // empty.
    files.add_stored("/empty", {});
    for (const char* key : {"/garbage", "/truncated", "/trailing", "/empty"}) {
        const auto asset = get_asset(files.bundle(), key);
        ASSERT_FALSE(asset.has_value()) << key;
        EXPECT_NE(asset.error().find(key), std::string::npos) << asset.error();
    }
}

// The program's own bundle, as the build generated it from ui/: exactly the start page and the
// logo, both decodable and what they claim to be. A test build may add files of its own (listed by
// the build in TEST_EXTRA_UI_FILES).
TEST(AssetBundle, ProgramBundleHoldsExactlyTheStartPageAndTheLogo)
{
    std::set<std::string> keys;
    for (const auto& entry : context::Bundle.entries) {
        EXPECT_TRUE(keys.emplace(entry.key).second) << "listed twice: " << entry.key;
        const auto asset = get_asset(context::Bundle, entry.key);
        EXPECT_TRUE(asset && *asset) << entry.key << ": " << (asset ? "missing" : asset.error());
    }
    const std::string extras = TEST_EXTRA_UI_FILES;
    for (std::size_t start = 0; start < extras.size();) {
        // The last name has no semicolon after it, so find gives npos and min cuts that to the
        // length. For "a.html;b.js" the ends are 6 and 11, then start becomes 12 and the loop
        // stops; empty names are skipped.
        const std::size_t end = std::min(extras.find(';', start), extras.size());
        if (end > start) {
            // Erasing proves that each extra file is in the bundle and leaves only the program's
            // own files for the comparison below.
            EXPECT_EQ(keys.erase("/" + extras.substr(start, end - start)), 1u);
        }
        start = end + 1;
    }
    EXPECT_EQ(keys, (std::set<std::string>{"/index.html", "/logo.png"}));

    const auto page = get_asset(context::Bundle, "/index.html");
    ASSERT_TRUE(page && *page);
    std::string html((*page)->begin(), (*page)->end());
    // Lower case lets any spelling of the doctype match; the unsigned parameter keeps bytes above
    // 127 from reaching tolower as negative numbers.
    std::ranges::transform(html, html.begin(), [](unsigned char c) { return std::tolower(c); });
    EXPECT_TRUE(html.starts_with("<!doctype html")) << html.substr(0, 40);

    const auto logo = get_asset(context::Bundle, "/logo.png");
    ASSERT_TRUE(logo && *logo);
    const std::vector<std::uint8_t>& png = **logo;
    // Signature, then the IHDR chunk: 240 x 240, 8 bits per channel, colour type 6 (RGBA).
    const std::vector<std::uint8_t> header{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R',
                                           0,    0,   0,   240, 0,    0,    0,    240, 8, 6};
    // Must stop the test when it fails, because the next line reads 26 bytes from the start
    // without checking.
    ASSERT_GE(png.size(), header.size());
    EXPECT_EQ(std::vector<std::uint8_t>(png.begin(), png.begin() + header.size()), header);
}

}  // namespace
