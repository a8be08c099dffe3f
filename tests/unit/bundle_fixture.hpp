#pragma once
// A small asset bundle made in the test, compressed the way the build compresses the web content.
#include <brotli/encode.h>

#include <deque>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "context/asset_bundle.hpp"

namespace fixture {

inline std::vector<std::uint8_t> bytes(std::string_view text)
{
    return {text.begin(), text.end()};
}

inline std::vector<std::uint8_t> brotli(std::string_view raw)
{
    std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(raw.size()) + 64);
    std::size_t size = out.size();
    if (!BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, raw.size(),
                               reinterpret_cast<const std::uint8_t*>(raw.data()), &size, out.data()))
        throw std::runtime_error("Brotli compression failed");
    out.resize(size);
    return out;
}

class Bundle {
public:
    Bundle() = default;
    Bundle(std::initializer_list<std::pair<std::string_view, std::string_view>> files)
    {
        for (const auto& [key, content] : files) add(key, content);
    }
    Bundle(const Bundle&) = delete;
    Bundle& operator=(const Bundle&) = delete;

    void add(std::string_view key, std::string_view content) { add_stored(key, brotli(content)); }

    // Stores the bytes as they are, for damaged entries.
    void add_stored(std::string_view key, std::vector<std::uint8_t> stored)
    {
        keys_.emplace_back(key);
        data_.push_back(std::move(stored));
        entries_.push_back({keys_.back(), data_.back()});
    }

    context::AssetBundle bundle() const { return {entries_}; }

private:
    std::deque<std::string> keys_;  // a deque keeps the entries' views valid as it grows
    std::deque<std::vector<std::uint8_t>> data_;
    std::vector<context::AssetEntry> entries_;
};

}  // namespace fixture
