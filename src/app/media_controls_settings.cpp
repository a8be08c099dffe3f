#include "app/media_controls_settings.hpp"

#include <string>
#include <utility>
#include <vector>

#include "app/media_controls.hpp"
#include "context/app_identity.hpp"
#include "context/asset_bundle.hpp"
#include "shell/log.hpp"

namespace host {
namespace {

constexpr std::string_view ArtKey = "/logo.png";

// The station's logo from the bundle; a player without a picture is still a player.
std::vector<std::uint8_t> player_art()
{
    auto art = context::get_asset(context::Bundle, ArtKey);
    if (art && *art) return std::move(**art);
    shell::log_warning("reading the media controls' picture",
                       shell::Error{art ? std::string(ArtKey) + " is not in the bundle" : art.error()});
    return {};
}

}  // namespace

std::unique_ptr<shell::Facility> make_media_controls_facility()
{
    const auto& identity = context::Identity;
    return shell::make_media_controls(shell::MediaControlsSettings{
        .identity = std::string(identity.product_name),
        .desktop_entry = std::string(identity.identifier),
        .default_title = std::string(identity.product_name),
        .art_png = player_art(),
        .on_command = handle_media_command,
    });
}

}  // namespace host
