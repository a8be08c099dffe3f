/*
 * Stores bytes under the user's cache folder and hands back their path, touching the disk only
 * when the content differs. The folder is created first, then the present file is compared, then
 * replaced if needed.
 */
#include "shell/linux/cache_file.hpp"

#include <cerrno>
#include <cstring>

#include "shell/linux/glib_handle.hpp"

namespace shell::linux_shell {

Result<std::string> keep_cache_file(std::string_view identifier, std::string_view folder, std::string_view name,
                                    std::span<const std::uint8_t> bytes)
{
    GCharPtr directory(g_build_filename(g_get_user_cache_dir(), std::string(identifier).c_str(),
                                        std::string(folder).c_str(), nullptr));
    if (g_mkdir_with_parents(directory.get(), 0700) != 0) {
        // Taken before the message is built, since the string work below may change errno.
        const int code = errno;
        return fail(std::string("cannot create the folder ") + directory.get() + ": " + std::strerror(code), code);
    }
    GCharPtr path(g_build_filename(directory.get(), std::string(name).c_str(), nullptr));

    GCharPtr existing;
    gsize size = 0;
    // The sizes are compared first, so memcmp stays inside both buffers. A missing or unreadable
    // file fails the first test and is simply written anew.
    if (g_file_get_contents(path.get(), &existing.reset(), &size, nullptr) && size == bytes.size() &&
        std::memcmp(existing.get(), bytes.data(), size) == 0)
        return std::string(path.get());

    // A temporary file beside it, then a rename over it.
    GErrorPtr error;
    if (!g_file_set_contents_full(path.get(), reinterpret_cast<const gchar*>(bytes.data()), gssize(bytes.size()),
                                  G_FILE_SET_CONTENTS_CONSISTENT, 0644, &error.reset()))
        return fail("cannot write " + std::string(path.get()) + ": " + error_text(error.get()));
    return std::string(path.get());
}

}  // namespace shell::linux_shell
