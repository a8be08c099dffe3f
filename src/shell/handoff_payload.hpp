#pragma once
// What a second launch hands to the running instance: its working directory and its full
// argument list, as UTF-8 bytes. The same bytes travel in the Windows WM_COPYDATA message and
// over the Linux socket, so the codec is plain code over bytes.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "context/utf8.hpp"

namespace shell {

// Fields separated by NUL: working directory, then argument 0, argument 1, ...
inline constexpr std::uint32_t HandoffTag = 1543;
// Older form: text up to the first NUL, fields separated by "|". Accepted, never sent.
inline constexpr std::uint32_t BarSeparatedHandoffTag = 1542;
// A larger message is refused whole.
inline constexpr std::size_t MaxHandoffMessageSize = std::size_t{1} << 20;

struct Handoff {
    std::string working_directory;
    std::vector<std::string> arguments;
    friend bool operator==(const Handoff&, const Handoff&) = default;
};

// Replaces every maximal invalid subsequence with U+FFFD; valid UTF-8 passes unchanged.
inline std::string to_valid_utf8(std::string_view bytes)
{
    return context::utf8::replace_invalid(bytes);
}

// The working directory, then a NUL and the argument for each argument; no terminating NUL.
std::string encode_handoff_payload(std::string_view working_directory, std::span<const std::string> arguments);

// Empty for an unknown tag or a message over MaxHandoffMessageSize.
std::optional<Handoff> decode_handoff_message(std::uint32_t tag, std::string_view bytes);

}  // namespace shell
