#include "shell/posix/handoff_frame.hpp"

#include <sys/socket.h>

#include <cstring>

#include "shell/handoff_payload.hpp"

namespace shell::posix {
namespace {

void put_u32(std::string& out, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

std::uint32_t get_u32(std::string_view in)
{
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i) value |= std::uint32_t(static_cast<unsigned char>(in[i])) << (8 * i);
    return value;
}

}  // namespace

std::string frame_handoff(std::uint32_t tag, std::string_view payload, std::string_view activation_token)
{
    std::string frame;
    frame.reserve(12 + payload.size() + activation_token.size());
    put_u32(frame, tag);
    put_u32(frame, static_cast<std::uint32_t>(payload.size()));
    frame.append(payload);
    put_u32(frame, static_cast<std::uint32_t>(activation_token.size()));
    frame.append(activation_token);
    return frame;
}

FrameState parse_frame(std::string_view bytes, ParsedFrame& frame)
{
    if (bytes.size() < 8) return FrameState::Incomplete;
    const std::size_t payload_size = get_u32(bytes.substr(4));
    if (payload_size > MaxHandoffMessageSize) return FrameState::Invalid;
    if (bytes.size() < 8 + payload_size + 4) return FrameState::Incomplete;
    const std::size_t token_size = get_u32(bytes.substr(8 + payload_size));
    if (token_size > MaxActivationTokenSize) return FrameState::Invalid;
    if (bytes.size() < 12 + payload_size + token_size) return FrameState::Incomplete;
    frame = {get_u32(bytes), bytes.substr(8, payload_size), bytes.substr(12 + payload_size, token_size)};
    return FrameState::Complete;
}

std::optional<sockaddr_un> socket_address(const std::string& path)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) return std::nullopt;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return address;
}

}  // namespace shell::posix
