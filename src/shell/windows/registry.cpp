#include "shell/windows/registry.hpp"

#include <utility>

#include "shell/windows/os_failure.hpp"
#include "shell/windows/wide_text.hpp"
#include "shell/windows/win32.hpp"
#include "shell/windows/win_handle.hpp"

namespace shell::windows {
namespace {

HKEY root_of(Hive hive)
{
    return hive == Hive::LocalMachine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
}

class SystemKey final : public RegistryKey {
public:
    SystemKey(UniqueKey key, std::string name) : key_(std::move(key)), name_(std::move(name)) {}

    Result<RegistryValue> read(std::string_view value_name) override
    {
        const std::wstring wide_name = widen(value_name);
        RegistryValue value;
        DWORD type = 0;
        DWORD size = 0;
        LSTATUS status = ::RegQueryValueExW(key_.get(), wide_name.c_str(), nullptr, &type, nullptr, &size);
        // The value can grow between the two calls; then the second one reports the new size.
        while (status == ERROR_SUCCESS && size > 0) {
            value.data.resize(size);
            status = ::RegQueryValueExW(key_.get(), wide_name.c_str(), nullptr, &type, value.data.data(), &size);
            if (status == ERROR_MORE_DATA) {
                if (size <= value.data.size()) size = DWORD(value.data.size() * 2);
                status = ERROR_SUCCESS;
                continue;
            }
            if (status == ERROR_SUCCESS) value.data.resize(size);
            break;
        }
        if (status != ERROR_SUCCESS) return failure("cannot read", value_name, status);
        value.type = type;
        return value;
    }

    Status write(std::string_view value_name, std::uint32_t type, std::span<const std::uint8_t> data) override
    {
        const LSTATUS status =
            ::RegSetValueExW(key_.get(), widen(value_name).c_str(), 0, type, data.data(), DWORD(data.size()));
        if (status != ERROR_SUCCESS) return failure("cannot write", value_name, status);
        return {};
    }

    Status remove(std::string_view value_name) override
    {
        const LSTATUS status = ::RegDeleteValueW(key_.get(), widen(value_name).c_str());
        if (status != ERROR_SUCCESS) return failure("cannot delete", value_name, status);
        return {};
    }

private:
    std::unexpected<Error> failure(std::string_view what, std::string_view value_name, LSTATUS status) const
    {
        return os_failure(std::string(what) + " the value \"" + std::string(value_name) + "\" of " + name_,
                          DWORD(status));
    }

    UniqueKey key_;
    std::string name_;
};

class SystemRegistry final : public Registry {
public:
    Result<std::unique_ptr<RegistryKey>> open(Hive hive, std::string_view path, std::uint32_t access,
                                              bool create) override
    {
        const std::wstring wide_path = widen(path);
        UniqueKey key;
        const LSTATUS status = create ? ::RegCreateKeyExW(root_of(hive), wide_path.c_str(), 0, nullptr, 0, access,
                                                          nullptr, &key.reset(), nullptr)
                                      : ::RegOpenKeyExW(root_of(hive), wide_path.c_str(), 0, access, &key.reset());
        std::string name = key_name(hive, path);
        if (status != ERROR_SUCCESS)
            return os_failure((create ? "cannot create " : "cannot open ") + name, DWORD(status));
        return std::make_unique<SystemKey>(std::move(key), std::move(name));
    }
};

}  // namespace

std::string key_name(Hive hive, std::string_view path)
{
    std::string name = hive == Hive::LocalMachine ? "HKEY_LOCAL_MACHINE\\" : "HKEY_CURRENT_USER\\";
    name += path;
    return name;
}

Registry& system_registry()
{
    static SystemRegistry registry;
    return registry;
}

}  // namespace shell::windows
