/*
 * Packs a track's path, repaired title and optional picture into one dictionary through a stack
 * builder.
 */
#include "shell/linux/player_metadata.hpp"

#include <string>

#include "context/utf8.hpp"

namespace shell::linux_shell {

GVariant* player_metadata(const char* track_id, std::string_view title, std::string_view art_url)
{
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE_VARDICT);
    // `track_id` must be a valid D-Bus object path; GLib rejects others.
    g_variant_builder_add(&builder, "{sv}", "mpris:trackid", g_variant_new_object_path(track_id));
    const std::string shown = context::utf8::replace_invalid(title);
    g_variant_builder_add(&builder, "{sv}", "xesam:title", g_variant_new_string(shown.c_str()));
    // A string_view need not end in a null, hence the std::string copy; GLib copies it again.
    if (!art_url.empty())
        g_variant_builder_add(&builder, "{sv}", "mpris:artUrl", g_variant_new_string(std::string(art_url).c_str()));
    return g_variant_builder_end(&builder);
}

}  // namespace shell::linux_shell
