#include "context/local_origin.hpp"

#include <array>
#include <exception>
#include <optional>

#include "context/media_type.hpp"
#include "context/utf8.hpp"

namespace context {
namespace {

constexpr std::string_view AllowOriginHeader = "Access-Control-Allow-Origin";
constexpr std::string_view StartPage = "index.html";

// Whatever the scheme and host, only the path counts: both "nest://localhost/x" and
// "http://nest.localhost/x" reach us, and the engine has already chosen this handler by them.
std::string_view path_after_origin(std::string_view address)
{
    address = address.substr(0, address.find_first_of("?#"));
    if (const auto scheme_end = address.find("://"); scheme_end != std::string_view::npos) {
        const std::string_view rest = address.substr(scheme_end + 3);
        const auto slash = rest.find('/');
        return slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
    }
    const auto colon = address.find(':');
    if (colon != std::string_view::npos && colon < address.find('/')) return address.substr(colon + 1);
    return address;
}

int hex_digit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A "%" that does not start two hex digits stays as it is. Empty when the result is not UTF-8.
std::optional<std::string> percent_decode_utf8(std::string_view text)
{
    std::string decoded;
    decoded.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            const int high = hex_digit(text[i + 1]), low = hex_digit(text[i + 2]);
            if (high >= 0 && low >= 0) {
                decoded += static_cast<char>(high << 4 | low);
                i += 2;
                continue;
            }
        }
        decoded += text[i];
    }
    if (!utf8::is_valid(decoded)) return std::nullopt;
    return decoded;
}

// "/" followed by the path's non-empty components; ".." is a component like any other, so it
// can only ever name a key that is not in the bundle.
std::string key_for(std::string_view path)
{
    std::string key;
    while (!path.empty()) {
        const auto slash = path.find('/');
        const std::string_view component = path.substr(0, slash);
        if (!component.empty()) {
            key += '/';
            key += component;
        }
        if (slash == std::string_view::npos) break;
        path.remove_prefix(slash + 1);
    }
    return key.empty() ? std::string("/") : key;
}

std::vector<std::pair<std::string, std::string>> allow_origin_headers(const LocalRequest& request)
{
    return {{std::string(AllowOriginHeader), request.origin}};
}

LocalResponse failure(const LocalRequest& request)
{
    return {500, "text/plain", allow_origin_headers(request), {}};
}

}  // namespace

LocalResponse serve_local_request(const AssetBundle& bundle, const LocalRequest& request)
try {
    std::string_view raw_path = path_after_origin(request.uri);
    if (raw_path.ends_with('/')) raw_path.remove_suffix(1);
    const std::optional<std::string> requested = percent_decode_utf8(raw_path);
    if (!requested) return failure(request);

    const std::string path = requested->empty() ? std::string(StartPage) : *requested;
    const std::array candidates{path, path + ".html", path + "/index.html", std::string(StartPage)};
    for (const std::string& candidate : candidates) {
        auto asset = get_asset(bundle, key_for(candidate));
        if (!asset) return failure(request);
        if (!*asset) continue;
        std::vector<std::uint8_t> body = std::move(**asset);
        const std::string_view media_type = media_type_for(body, *requested);
        return {200, std::string(media_type), allow_origin_headers(request), std::move(body)};
    }
    // Only a bundle without a start page gets here.
    return failure(request);
} catch (const std::exception&) {
    return failure(request);
}

}  // namespace context
