// Fuzz target: the hand-off message a second launch sends to the running instance.
// The first byte picks the tag (the current form, the bar-separated form, or four bytes of an
// arbitrary tag); the rest is the message.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz_check.hpp"
#include "shell/handoff_payload.hpp"

namespace {

void check_repair(std::string_view bytes)
{
    const std::string repaired = shell::to_valid_utf8(bytes);
    FUZZ_CHECK(fuzz::is_valid_utf8(repaired));
    FUZZ_CHECK((repaired == bytes) == fuzz::is_valid_utf8(bytes));
    // The decoder splits after repairing, so every ASCII byte must survive in order.
    std::string ascii_before, ascii_after;
    for (char c : bytes)
        if (static_cast<unsigned char>(c) < 0x80) ascii_before += c;
    for (char c : repaired)
        if (static_cast<unsigned char>(c) < 0x80) ascii_after += c;
    FUZZ_CHECK(ascii_before == ascii_after);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) return 0;
    std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    std::uint32_t tag;
    switch (data[0] % 3) {
    case 0: tag = shell::HandoffTag; break;
    case 1: tag = shell::BarSeparatedHandoffTag; break;
    default:
        if (bytes.size() < sizeof tag) return 0;
        std::memcpy(&tag, bytes.data(), sizeof tag);
        bytes.remove_prefix(sizeof tag);
    }
    check_repair(bytes);

    const auto handoff = shell::decode_handoff_message(tag, bytes);
    if ((tag != shell::HandoffTag && tag != shell::BarSeparatedHandoffTag) ||
        bytes.size() > shell::MaxHandoffMessageSize) {
        FUZZ_CHECK(!handoff);
        return 0;
    }
    FUZZ_CHECK(handoff);

    const bool bar_form = tag == shell::BarSeparatedHandoffTag;
    auto field_ok = [&](const std::string& field) {
        return fuzz::is_valid_utf8(field) && field.find('\0') == std::string::npos &&
               (!bar_form || field.find('|') == std::string::npos);
    };
    FUZZ_CHECK(field_ok(handoff->working_directory));
    for (const auto& argument : handoff->arguments) FUZZ_CHECK(field_ok(argument));

    const std::string encoded = shell::encode_handoff_payload(handoff->working_directory, handoff->arguments);
    FUZZ_CHECK(shell::decode_handoff_message(shell::HandoffTag, encoded) == handoff);
    if (bar_form) {
        const std::string_view text = bytes.substr(0, bytes.find('\0'));
        const std::string repaired = shell::to_valid_utf8(text);
        FUZZ_CHECK(handoff->arguments.size() == static_cast<std::size_t>(std::count(repaired.begin(), repaired.end(), '|')));
    } else {
        // The current form is its own encoding, up to the repaired bytes.
        FUZZ_CHECK(encoded == shell::to_valid_utf8(bytes));
    }
    return 0;
}
