// The main window's browser view on WebView2. The runtime is looked for once, at start-up; the
// environment and the view are created while the window is still hidden, waiting for the engine
// with a nested message loop, so that a failure ends start-up before anything is shown.
#include <memory>

#include "shell/fatal_error.hpp"
#include "shell/log.hpp"
#include "shell/windows/browser_view.hpp"
#include "shell/windows/encodings/local_origin_address.hpp"
#include "shell/windows/webview2/com_object.hpp"
#include "shell/windows/webview2/controller.hpp"
#include "shell/windows/webview2/environment.hpp"
#include "shell/windows/webview2/loader.hpp"
#include "shell/windows/webview2/local_requests.hpp"
#include "shell/windows/webview2/missing_runtime.hpp"
#include "shell/windows/webview2/navigation_policy.hpp"
#include "shell/windows/webview2/page_messages.hpp"
#include "shell/windows/wide_text.hpp"

namespace shell::windows {
namespace {

class WebView2View final : public BrowserView {
public:
    explicit WebView2View(ComPtr<ICoreWebView2Controller> controller) : controller_(std::move(controller)) {}
    WebView2View(const WebView2View&) = delete;
    WebView2View& operator=(const WebView2View&) = delete;
    // The engine lets go of the window and its handlers here, before the window is destroyed.
    ~WebView2View() override { controller_->Close(); }

    Status attach()
    {
        if (const HRESULT got = controller_->get_CoreWebView2(&view_.reset()); FAILED(got) || !view_)
            return fail("the browser view has no page", int(got));
        return {};
    }

    ICoreWebView2Controller* controller() const { return controller_.get(); }
    ICoreWebView2* view() const { return view_.get(); }

    void set_bounds(const RECT& bounds) override
    {
        if (const HRESULT set = controller_->put_Bounds(bounds); FAILED(set))
            log_warning("fitting the browser view to the window", Error{"put_Bounds failed", int(set)});
    }

    Status eval(std::string_view script) override
    {
        // The script's result is of no interest; the handler only lets it go.
        auto ignored = make_handler<ICoreWebView2ExecuteScriptCompletedHandler>("running a script in the page",
                                                                                [](HRESULT, LPCWSTR) { return S_OK; });
        if (const HRESULT run = view_->ExecuteScript(widen(script).c_str(), ignored.get()); FAILED(run))
            return fail("the page did not take the script", int(run));
        return {};
    }

    void focus() override
    {
        if (const HRESULT moved = controller_->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC); FAILED(moved))
            log_warning("passing the focus to the page", Error{"MoveFocus failed", int(moved)});
    }

private:
    ComPtr<ICoreWebView2Controller> controller_;
    ComPtr<ICoreWebView2> view_;
};

}  // namespace

Result<std::unique_ptr<BrowserView>> create_browser_view(HWND parent, const context::Context& app_context)
{
    const auto loader = load_loader();
    if (!loader || !runtime_available(*loader)) {
        show_missing_runtime_dialog();
        // The user has just been told, in the dialog: start-up ends without a second message box.
        set_fatal_error_presenter(nullptr);
        return fail("Could not find the webview runtime, make sure it is installed");
    }

    auto environment = create_environment(*loader, *app_context.identity);
    if (!environment) return std::unexpected(environment.error());
    auto controller = create_controller(environment->get(), parent);
    if (!controller) return std::unexpected(controller.error());
    auto view = std::make_unique<WebView2View>(std::move(*controller));
    if (auto ok = view->attach(); !ok) return std::unexpected(ok.error());

    RECT client{};
    ::GetClientRect(parent, &client);
    view->set_bounds(client);
    if (auto ok = configure_controller(view->controller(), view->view()); !ok) return std::unexpected(ok.error());
    if (auto ok = serve_local_origin(view->view(), *environment); !ok) return std::unexpected(ok.error());
    if (auto ok = attach_navigation_policy(view->view()); !ok) return std::unexpected(ok.error());
    if (auto ok = attach_page_messages(view->view(), parent, app_context); !ok) return std::unexpected(ok.error());

    const std::wstring start = widen(LocalStartAddress);
    if (const HRESULT started = view->view()->Navigate(start.c_str()); FAILED(started))
        return fail("the browser view cannot open the start page", int(started));
    return view;
}

}  // namespace shell::windows
