// Asks the compositor for an xdg-activation token, as a launcher or a panel does before it starts or
// activates a program, and prints it. Tests hand it over to check that the program's window may
// take the focus with it.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include <wayland-client.h>

#include "xdg-activation-v1-client-protocol.h"

namespace {

struct Globals {
    xdg_activation_v1* activation = nullptr;
};

struct DisplayClose {
    void operator()(wl_display* display) const { wl_display_disconnect(display); }
};
struct RegistryDestroy {
    void operator()(wl_registry* registry) const { wl_registry_destroy(registry); }
};
struct ActivationDestroy {
    void operator()(xdg_activation_v1* activation) const { xdg_activation_v1_destroy(activation); }
};
struct TokenDestroy {
    void operator()(xdg_activation_token_v1* token) const { xdg_activation_token_v1_destroy(token); }
};

void on_global(void* data, wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t)
{
    if (std::strcmp(interface, xdg_activation_v1_interface.name) == 0)
        static_cast<Globals*>(data)->activation =
            static_cast<xdg_activation_v1*>(wl_registry_bind(registry, name, &xdg_activation_v1_interface, 1));
}

void on_global_remove(void*, wl_registry*, std::uint32_t) {}

constexpr wl_registry_listener RegistryListener{on_global, on_global_remove};

void on_done(void* data, xdg_activation_token_v1*, const char* token)
{
    *static_cast<std::string*>(data) = token;
}

constexpr xdg_activation_token_v1_listener TokenListener{on_done};

}  // namespace

int main(int argc, char** argv)
{
    std::unique_ptr<wl_display, DisplayClose> display{wl_display_connect(nullptr)};
    if (!display) {
        std::fputs("activation_token: cannot connect to the Wayland display\n", stderr);
        return 1;
    }
    Globals globals;
    std::unique_ptr<wl_registry, RegistryDestroy> registry{wl_display_get_registry(display.get())};
    wl_registry_add_listener(registry.get(), &RegistryListener, &globals);
    wl_display_roundtrip(display.get());
    std::unique_ptr<xdg_activation_v1, ActivationDestroy> activation{globals.activation};
    if (!activation) {
        std::fputs("activation_token: the compositor offers no xdg_activation_v1\n", stderr);
        return 1;
    }
    std::unique_ptr<xdg_activation_token_v1, TokenDestroy> request{
        xdg_activation_v1_get_activation_token(activation.get())};
    std::string token;
    xdg_activation_token_v1_add_listener(request.get(), &TokenListener, &token);
    if (argc > 1) xdg_activation_token_v1_set_app_id(request.get(), argv[1]);
    xdg_activation_token_v1_commit(request.get());
    while (token.empty())
        if (wl_display_dispatch(display.get()) < 0) {
            std::fputs("activation_token: the connection to the compositor failed\n", stderr);
            return 1;
        }
    std::puts(token.c_str());
    return 0;
}
