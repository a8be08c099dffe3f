#pragma once
// The media type of a local-origin answer: from the content's leading bytes, else from the path.
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace context {

// Recognises the content by its file signature; HTML and other plain text have none.
std::optional<std::string_view> media_type_from_signature(std::span<const std::uint8_t> content);

// By the text after the path's last "."; "text/html" for everything the table does not name.
std::string_view media_type_from_extension(std::string_view path);

// The signature wins unless the path asks for SVG (an SVG file reads as XML) or the signature only
// says "text/plain".
std::string_view media_type_for(std::span<const std::uint8_t> content, std::string_view requested_path);

}  // namespace context
