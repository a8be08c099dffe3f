// serve_local_request per call: what the engine waits for on every local page request
// (address to key, Brotli decompression of the entry, media type).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>

#include "context/asset_bundle.hpp"
#include "context/local_origin.hpp"

namespace {

// Returns 0 for a key the bundle lacks, so a mistyped path shows up as a zero counter, not a
// crash.
std::size_t compressed_size(std::string_view key)
{
    const auto entry = std::ranges::find(context::Bundle.entries, key, &context::AssetEntry::key);
    return entry == context::Bundle.entries.end() ? 0 : entry->data.size();
}

// The path serves as both address suffix and bundle key, so it must match an entry's key exactly,
// leading slash included, for compressed_bytes to be right.
void serve(benchmark::State& state, const std::string& path)
{
    // Built before the timed loop, so its string allocations are not measured.
    const context::LocalRequest request{std::string(context::LocalOrigin) + path,
                                        {{"Accept", "*/*"}, {"User-Agent", "bench"}}};
    std::size_t body = 0;
    for (auto _ : state) {
        auto response = context::serve_local_request(context::Bundle, request);
        body = response.body.size();
        benchmark::DoNotOptimize(response);
    }
    if (body == 0) state.SkipWithError("empty answer");
    // Throughput counts decompressed bytes: 1000 iterations of a 2048-byte body give 2,048,000.
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(body));
    state.counters["body_bytes"] = double(body);
    state.counters["compressed_bytes"] = double(compressed_size(path));
}

}  // namespace

BENCHMARK_CAPTURE(serve, index_html, std::string("/index.html"));
BENCHMARK_CAPTURE(serve, logo_png, std::string("/logo.png"));

BENCHMARK_MAIN();
