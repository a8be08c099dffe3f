#include "shell/windows/webview2/message_wait.hpp"

#include "shell/windows/win32.hpp"

namespace shell::windows {

bool dispatch_messages_until(const std::function<bool()>& done)
{
    MSG message{};
    while (!done()) {
        const BOOL got = ::GetMessageW(&message, nullptr, 0, 0);
        if (got == 0) {
            ::PostQuitMessage(int(message.wParam));
            return false;
        }
        if (got < 0) return false;
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
    }
    return true;
}

}  // namespace shell::windows
