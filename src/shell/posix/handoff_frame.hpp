#pragma once
// The hand-off as it travels on the single-instance socket: the payload of the Windows message,
// framed with its tag and the launcher's activation token.
#include <sys/un.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "shell/timings.hpp"

namespace shell::posix {

inline constexpr std::string_view LockFileName = "lock";
inline constexpr std::string_view SocketFileName = "socket";
inline constexpr std::size_t MaxActivationTokenSize = 4096;
// How long a second launch waits for its answer; the running instance gives a connection no
// longer to deliver its frame.
inline constexpr auto AnswerLimit = timings::HandoffAnswerLimit;

// Tag (u32 LE), payload length (u32 LE), payload, token length (u32 LE), activation token. The
// running instance answers with one byte once it is handled.
std::string frame_handoff(std::uint32_t tag, std::string_view payload, std::string_view activation_token);

struct ParsedFrame {
    std::uint32_t tag;
    std::string_view payload;
    std::string_view token;
};

enum class FrameState { Incomplete, Complete, Invalid };

// Reads a frame from the bytes received so far; lengths over the caps make it invalid at once.
FrameState parse_frame(std::string_view bytes, ParsedFrame& frame);

// Empty when the path does not fit an AF_UNIX address.
std::optional<sockaddr_un> socket_address(const std::string& path);

}  // namespace shell::posix
