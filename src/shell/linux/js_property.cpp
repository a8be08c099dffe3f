#include "shell/linux/js_property.hpp"

#include "shell/linux/glib_handle.hpp"

namespace shell::linux_shell {

std::optional<std::string> text_property(JSCValue* object, const char* name, gsize max_bytes)
{
    auto value = adopt(jsc_value_object_get_property(object, name));
    if (!value || !jsc_value_is_string(value.get())) return std::nullopt;
    GBytesPtr bytes(jsc_value_to_string_as_bytes(value.get()));
    if (!bytes) return std::nullopt;
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(bytes.get(), &size));
    if (size > max_bytes) return std::nullopt;
    return std::string(data ? data : "", size);
}

std::optional<bool> boolean_property(JSCValue* object, const char* name)
{
    auto value = adopt(jsc_value_object_get_property(object, name));
    if (!value || !jsc_value_is_boolean(value.get())) return std::nullopt;
    return bool(jsc_value_to_boolean(value.get()));
}

}  // namespace shell::linux_shell
