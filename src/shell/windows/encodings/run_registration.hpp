#pragma once
// The Windows program's start-at-login registration as bytes and strings: what its registry code
// writes under the Run and StartupApproved\Run keys and how it reads them back. Pure functions,
// unit-tested on Linux and not part of the Linux program. The constants mirror Win32's values so
// that no Windows header is needed here.
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "shell/result.hpp"

namespace shell::windows {

// Both keys sit under HKEY_LOCAL_MACHINE (machine-wide) or HKEY_CURRENT_USER (per-user).
inline constexpr std::string_view RunKeyPath = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
inline constexpr std::string_view StartupApprovedRunKeyPath =
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run";

// Registry value types.
inline constexpr std::uint32_t RegSz = 1;
inline constexpr std::uint32_t RegExpandSz = 2;
inline constexpr std::uint32_t RegBinary = 3;

// Access masks for opening the keys.
inline constexpr std::uint32_t KeyRead = 0x20019;
inline constexpr std::uint32_t KeyWrite = 0x20006;
inline constexpr std::uint32_t KeyReadWrite = 0x2001F;

// Win32 error codes the registration distinguishes.
inline constexpr int ErrorFileNotFound = 2;  // missing key or value: never an error
inline constexpr int ErrorAccessDenied = 5;  // machine-wide refused: fall back to per-user
inline constexpr int ErrorInvalidData = 13;
inline constexpr int ErrorNoUnicodeTranslation = 1113;

// The switched-on form of the approval value (REG_BINARY).
inline constexpr std::array<std::uint8_t, 12> ApprovedValueData{0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};

// The quoted program path, a space, then the arguments separated by single spaces.
std::string run_command_line(std::string_view program_path, std::span<const std::string> arguments);

// REG_SZ data of the command value: UTF-16LE with its terminating NUL. Fails with
// ErrorNoUnicodeTranslation when the text is not valid UTF-8.
Result<std::vector<std::uint8_t>> command_value_data(std::string_view command_line);

// Whether an approval value counts as switched on in the system's start-up settings.
bool is_approved(std::span<const std::uint8_t> data);

// The text of a command value as read back, in UTF-8. Only string types count
// (ErrorInvalidData otherwise) and the text must be valid UTF-16 (ErrorNoUnicodeTranslation).
Result<std::string> read_command_value(std::uint32_t type, std::span<const std::uint8_t> data);

}  // namespace shell::windows
