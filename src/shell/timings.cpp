#include "shell/timings.hpp"

#ifdef ZELMORA_TEST_TIMINGS
#include <cmath>
#include <cstdlib>
#include <string>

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
    char* end = nullptr;
    const double factor = std::strtod(text, &end);
    if (*end != '\0' || !std::isfinite(factor) || factor <= 0.0 || factor > 1.0) {
        log_warning("reading ZELMORA_TEST_TIME_SCALE",
                    Error{"\"" + std::string(text) + "\" is no factor above 0 and at most 1; the waits keep their length"});
        return 1.0;
    }
    return factor;
}
#endif

}  // namespace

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
