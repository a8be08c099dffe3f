#pragma once
// A script of ours in an isolated script world of its own, and the message handler it posts to in
// that world: the page can reach neither. While the channel is open, the script is in the view's
// user content (its WebKitUserContentManager) and the handler is registered and heard; once it is
// destroyed (or assigned a closed one), all of it is gone again. Its messages go to one receiver.
#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <string>

#include "shell/result.hpp"

namespace shell::linux_shell {

// The names are constants: the channel keeps them.
struct PageScript {
    const char* world;    // the isolated script world the script runs in
    const char* handler;  // window.webkit.messageHandlers.<handler> in that world
    std::string source;
    WebKitUserContentInjectedFrames frames;
    WebKitUserScriptInjectionTime time;
};

// Each message the script posts, on the main thread. Called from a C frame: it must not throw.
using PageScriptReceiver = std::function<void(JSCValue* message)>;

class PageScriptChannel {
public:
    PageScriptChannel() noexcept;  // closed
    PageScriptChannel(PageScriptChannel&&) noexcept;
    PageScriptChannel& operator=(PageScriptChannel&&) noexcept;  // closes what this one had open
    ~PageScriptChannel();

    // `name` says which channel it is when another script of the view already has the handler.
    static Result<PageScriptChannel> open(WebKitUserContentManager* content, const PageScript& script,
                                          PageScriptReceiver receiver, const std::string& name);

private:
    struct Open;
    std::unique_ptr<Open> open_;
};

}  // namespace shell::linux_shell
