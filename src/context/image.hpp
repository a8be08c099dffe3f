#pragma once
#include <cstdint>
#include <vector>

namespace context {

// 8 bits per channel, red-green-blue-alpha, rows top to bottom.
struct RgbaImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgba;
};

}  // namespace context
