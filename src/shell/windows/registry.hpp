#pragma once
// The few registry operations the start-at-login registration needs. An interface, so that tests
// can provoke the refusals and failures that a real registry seldom gives.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "shell/result.hpp"

namespace shell::windows {

enum class Hive { LocalMachine, CurrentUser };

// "HKEY_LOCAL_MACHINE\<path>": how errors name a key.
std::string key_name(Hive hive, std::string_view path);

struct RegistryValue {
    std::uint32_t type = 0;
    std::vector<std::uint8_t> data;
};

// An open key; closed when destroyed. Errors carry the Win32 error code; a missing value is
// ERROR_FILE_NOT_FOUND.
class RegistryKey {
public:
    virtual ~RegistryKey() = default;
    virtual Result<RegistryValue> read(std::string_view value_name) = 0;
    virtual Status write(std::string_view value_name, std::uint32_t type, std::span<const std::uint8_t> data) = 0;
    virtual Status remove(std::string_view value_name) = 0;
};

class Registry {
public:
    virtual ~Registry() = default;
    // Opens an existing key with the access mask given; with `create`, makes it first when missing.
    // A missing key without `create` is ERROR_FILE_NOT_FOUND.
    virtual Result<std::unique_ptr<RegistryKey>> open(Hive hive, std::string_view path, std::uint32_t access,
                                                      bool create) = 0;
};

// The system's registry, through advapi32.
Registry& system_registry();

}  // namespace shell::windows
