#include "shell/timings.hpp"

#include <charconv>
#include <cmath>
#include <string>

#ifdef ZELMORA_TEST_TIMINGS
#include <cstdlib>

#include "shell/log.hpp"
#endif

namespace shell {
namespace {

#ifdef ZELMORA_TEST_TIMINGS
// Read once: the waits of one run all keep the same proportions.
double read_time_scale()
{
    const char* text = std::getenv("ZELMORA_TEST_TIME_SCALE");
    if (!text || !*text) return 1.0;
    if (const auto factor = parse_time_scale(text)) return *factor;
    log_warning("reading ZELMORA_TEST_TIME_SCALE",
                Error{"\"" + std::string(text) + "\" is no factor above 0 and at most 1; the waits keep their length"});
    return 1.0;
}
#endif

}  // namespace

std::optional<double> parse_time_scale(std::string_view text)
{
    double factor = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), factor, std::chars_format::fixed);
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(factor) || factor <= 0.0 ||
        factor > 1.0)
        return std::nullopt;
    return factor;
}

std::optional<std::string> test_stand_in([[maybe_unused]] const char* name)
{
#ifdef ZELMORA_TEST_TIMINGS
    if (const char* value = std::getenv(name); value && *value) return std::string(value);
#endif
    return std::nullopt;
}

std::chrono::milliseconds waited(std::chrono::milliseconds length)
{
#ifdef ZELMORA_TEST_TIMINGS
    static const double factor = read_time_scale();
    return std::chrono::milliseconds(std::llround(double(length.count()) * factor));
#else
    return length;
#endif
}

}  // namespace shell
