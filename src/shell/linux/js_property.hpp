#pragma once
// Reading what a page sent: properties of a plain JavaScript object, checked for their type.
#include <jsc/jsc.h>

#include <optional>
#include <string>

namespace shell::linux_shell {

// A string property, byte for byte (a NUL in it stays in it); empty when it is missing, not a
// string, or longer than `max_bytes`.
std::optional<std::string> text_property(JSCValue* object, const char* name, gsize max_bytes);

// A boolean property; empty when it is missing or not a boolean.
std::optional<bool> boolean_property(JSCValue* object, const char* name);

}  // namespace shell::linux_shell
