/*
 * Finds a web asset by its key and unpacks its Brotli stream into memory. get_asset searches the
 * bundle and passes the stored bytes to decompress, which returns the whole content or an error
 * text; get_asset then puts the key in front of that text. No state outlives a call, since each
 * one creates its own decoder.
 */
#include "context/asset_bundle.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <memory>

namespace context {
namespace {

struct DecoderDeleter {
    void operator()(BrotliDecoderState* state) const { BrotliDecoderDestroyInstance(state); }
};
using Decoder = std::unique_ptr<BrotliDecoderState, DecoderDeleter>;

std::expected<std::vector<std::uint8_t>, std::string> decompress(std::span<const std::uint8_t> stream)
{
    Decoder decoder(BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
    if (!decoder) return std::unexpected(std::string("cannot create a Brotli decoder"));

    std::vector<std::uint8_t> out;
    const std::uint8_t* next_in = stream.data();
    std::size_t available_in = stream.size();
    for (;;) {
        // No output buffer of our own: the decoder keeps what it produced until we take it.
        std::size_t available_out = 0;
        const BrotliDecoderResult result = BrotliDecoderDecompressStream(
            decoder.get(), &available_in, &next_in, &available_out, nullptr, nullptr);
        while (BrotliDecoderHasMoreOutput(decoder.get())) {
            // Zero on entry asks for all the output that is ready. The chunk belongs to the
            // decoder and lasts only until its next call, so it is copied at once.
            std::size_t size = 0;
            const std::uint8_t* chunk = BrotliDecoderTakeOutput(decoder.get(), &size);
            out.insert(out.end(), chunk, chunk + size);
        }
        switch (result) {
        case BROTLI_DECODER_RESULT_SUCCESS:
            // An entry is exactly one stream; anything after it means the entry is damaged.
            if (available_in != 0) return std::unexpected(std::string("bytes after the end of the Brotli stream"));
            return out;
        case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
            continue;
        // The first call was already given the whole stream, so there is nothing left to feed; an
        // empty stream ends here too.
        case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:
            return std::unexpected(std::string("truncated Brotli stream"));
        // Leaves only the switch, to reach the return below it.
        case BROTLI_DECODER_RESULT_ERROR:
            break;
        }
        return std::unexpected(std::string("corrupt Brotli stream: ") +
                               BrotliDecoderErrorString(BrotliDecoderGetErrorCode(decoder.get())));
    }
}

}  // namespace

AssetLookup get_asset(const AssetBundle& bundle, std::string_view key)
{
    const auto entry = std::ranges::find(bundle.entries, key, &AssetEntry::key);
    if (entry == bundle.entries.end()) return std::optional<std::vector<std::uint8_t>>();
    auto content = decompress(entry->data);
    if (!content) return std::unexpected("asset " + std::string(key) + ": " + content.error());
    // An empty file gives an optional that holds an empty vector, unlike the absent key above.
    return std::optional(std::move(*content));
}

}  // namespace context
