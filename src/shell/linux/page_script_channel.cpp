/*
 * Injects a script into an isolated world of a view's content manager and carries its messages to
 * a receiver. The state lives in one heap object, whose address is the signal's user data; opening
 * fills it in the order signal, handler, script, and each step leaves a mark. Destroying it undoes
 * just the marked steps, so a channel that fails halfway is taken down by the same destructor as
 * one that is closed.
 */
#include "shell/linux/page_script_channel.hpp"

#include <utility>

#include "shell/linux/glib_handle.hpp"
#include "shell/linux/webkit_handle.hpp"

namespace shell::linux_shell {

// On the heap, so that the engine's signal keeps its address while the channel moves.
struct PageScriptChannel::Open {
    Open(WebKitUserContentManager* manager, const PageScript& script, PageScriptReceiver receiver)
        : content(retain(manager)), world(script.world), handler(script.handler), receiver(std::move(receiver))
    {
    }

    ~Open()
    {
        // The signal goes first, so no message can reach the receiver while the rest is taken
        // down.
        if (signal) g_signal_handler_disconnect(content.get(), signal);
        if (registered)
            webkit_user_content_manager_unregister_script_message_handler_in_world(content.get(), handler, world);
        if (script) webkit_user_content_manager_remove_script(content.get(), script.get());
    }

    Open(const Open&) = delete;
    Open& operator=(const Open&) = delete;

    static void on_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data)
    {
        static_cast<Open*>(data)->receiver(webkit_javascript_result_get_js_value(result));
    }

    // Our own reference: the manager is still there for the destructor's calls even if the view
    // has gone.
    GObjectPtr<WebKitUserContentManager> content;
    const char* world;
    const char* handler;
    PageScriptReceiver receiver;
    gulong signal = 0;
    bool registered = false;
    UserScriptPtr script;
};

// Defaulted here, where Open is complete: unique_ptr needs that to delete it.
PageScriptChannel::PageScriptChannel() noexcept = default;
PageScriptChannel::PageScriptChannel(PageScriptChannel&&) noexcept = default;
PageScriptChannel& PageScriptChannel::operator=(PageScriptChannel&&) noexcept = default;
PageScriptChannel::~PageScriptChannel() = default;

Result<PageScriptChannel> PageScriptChannel::open(WebKitUserContentManager* content, const PageScript& script,
                                                  PageScriptReceiver receiver, const std::string& name)
{
    auto open = std::make_unique<Open>(content, script, std::move(receiver));
    // Heard before the handler exists, so no message can arrive unheard.
    const std::string signal = std::string("script-message-received::") + script.handler;
    open->signal = g_signal_connect(open->content.get(), signal.c_str(), G_CALLBACK(Open::on_message), open.get());
    open->registered = webkit_user_content_manager_register_script_message_handler_in_world(open->content.get(),
                                                                                            script.handler,
                                                                                            script.world);
    // The registered mark is still false here, so the destructor run by this return disconnects
    // our signal but does not unregister the handler that belongs to the other script.
    if (!open->registered) return fail("the " + name + " is already taken in this browser view");
    open->script.reset(webkit_user_script_new_for_world(script.source.c_str(), script.frames, script.time, script.world,
                                                        nullptr, nullptr));
    webkit_user_content_manager_add_script(open->content.get(), open->script.get());
    PageScriptChannel channel;
    channel.open_ = std::move(open);
    return channel;
}

}  // namespace shell::linux_shell
