// Fuzz target: serve_local_request, from the address to the bundle key and the media type.
// The first byte picks the bundle (bit 0: a small fixture or the program's own) and whether the
// rest is a whole address or a path put after "nest://localhost" (bit 1).
#include <brotli/encode.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "context/local_origin.hpp"
#include "fuzz_check.hpp"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Keys and contents chosen to reach every media type rule and every fallback candidate.
class FixtureBundle {
public:
    FixtureBundle()
    {
        add("/index.html", "<!doctype html><title>start</title>");
        add("/about.html", "<p>about</p>");
        add("/docs/index.html", "<p>docs</p>");
        add("/logo.png", std::string("\x89PNG\r\n\x1A\n\0\0\0\rIHDR", 16));
        add("/caf\xC3\xA9 menu.txt", "menu");
        add("/icons/a b.svg", "<?xml version=\"1.0\"?><svg/>");
        add("/app.js", "#!/bin/sh\n");
        add("/empty.json", "");
        // A damaged entry: the stored bytes are no Brotli stream.
        keys_.emplace_back("/broken.bin");
        data_.push_back({0xFF, 0xFF, 0xFF, 0xFF});
        entries_.push_back({keys_.back(), data_.back()});
    }
    context::AssetBundle bundle() const { return {entries_}; }

private:
    void add(std::string_view key, std::string_view content)
    {
        Bytes out(BrotliEncoderMaxCompressedSize(content.size()) + 64);
        std::size_t size = out.size();
        BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, content.size(),
                              reinterpret_cast<const std::uint8_t*>(content.data()), &size, out.data());
        out.resize(size);
        keys_.emplace_back(key);
        data_.push_back(std::move(out));
        entries_.push_back({keys_.back(), data_.back()});
    }
    std::deque<std::string> keys_;
    std::deque<Bytes> data_;
    std::vector<context::AssetEntry> entries_;
};

struct Known {
    context::AssetBundle bundle;
    std::vector<Bytes> contents;  // of every entry that decompresses
    bool has_broken_entry = false;
};

Known know(context::AssetBundle bundle)
{
    Known known{bundle, {}, false};
    for (const auto& entry : bundle.entries) {
        auto content = context::get_asset(bundle, entry.key);
        if (content && *content)
            known.contents.push_back(std::move(**content));
        else
            known.has_broken_entry = true;
    }
    return known;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const FixtureBundle fixture;
    static const Known fixture_known = know(fixture.bundle());
    static const Known program_known = know(context::Bundle);
    // The build's own bundle must always decompress whole.
    FUZZ_CHECK(!program_known.has_broken_entry);

    if (size == 0) return 0;
    const Known& known = data[0] & 1 ? program_known : fixture_known;
    const std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    const std::string uri = data[0] & 2 ? std::string(context::LocalOrigin) + std::string(rest) : std::string(rest);

    const context::LocalResponse response = context::serve_local_request(known.bundle, {uri, {}});

    FUZZ_CHECK(response.status == 200 || response.status == 500);
    FUZZ_CHECK(std::ranges::count(response.headers, std::pair<std::string, std::string>(
                                                        "Access-Control-Allow-Origin", std::string(context::LocalOrigin))) == 1);
    if (response.status == 200) {
        FUZZ_CHECK(response.media_type.find('/') != std::string::npos);
        FUZZ_CHECK(std::ranges::find(known.contents, response.body) != known.contents.end());
    } else {
        // Both bundles have a start page, so only a bad escape, text that is not UTF-8 or the
        // damaged entry may fail.
        FUZZ_CHECK(uri.find('%') != std::string::npos || !fuzz::is_valid_utf8(uri) ||
                   uri.find("broken") != std::string::npos);
    }
    return 0;
}
