// The main window's browser view on WebView2. The runtime is looked for once, at start-up, with the
// options the environment is made with; the environment and the view are created while the window
// is still hidden, waiting for the engine with a bounded nested message loop, so that a failure
// ends start-up before anything is shown. Later failures of the engine are recovered from
// (browser_engine.hpp).
#include <memory>

#include "shell/fatal_error.hpp"
#include "shell/log.hpp"
#include "shell/windows/browser_view.hpp"
#include "shell/windows/webview2/browser_engine.hpp"
#include "shell/windows/webview2/environment.hpp"
#include "shell/windows/webview2/loader.hpp"
#include "shell/windows/webview2/missing_runtime.hpp"

namespace shell::windows {
namespace {

class WebView2View final : public BrowserView {
public:
    explicit WebView2View(std::shared_ptr<BrowserEngine> engine) : engine_(std::move(engine)) {}
    WebView2View(const WebView2View&) = delete;
    WebView2View& operator=(const WebView2View&) = delete;
    // The engine lets go of the window and its handlers here, before the window is destroyed.
    ~WebView2View() override { engine_->close(); }

    void set_bounds(const RECT& bounds) override { engine_->set_bounds(bounds); }
    Status eval(std::string_view script) override { return engine_->eval(script); }
    Status load_start_page() override { return engine_->load_start_page(); }
    void focus() override { engine_->focus(); }
    void notify_moved() override { engine_->notify_moved(); }

private:
    std::shared_ptr<BrowserEngine> engine_;
};

std::unexpected<Error> missing_runtime()
{
    show_missing_runtime_dialog();
    // The user has just been told, in the dialog: start-up ends without a second message box.
    set_fatal_error_presenter(nullptr);
    return fail("Could not find the webview runtime, make sure it is installed");
}

}  // namespace

Result<std::unique_ptr<BrowserView>> create_browser_view(HWND parent, const context::Context& app_context,
                                                        PlaybackSink report)
{
    const auto loader = load_loader();
    if (!loader) return missing_runtime();
    // The same options for the check and the creation: a runtime older than the target version
    // counts as none.
    auto options = program_environment_options();
    if (!runtime_available(*loader, options.get())) return missing_runtime();

    auto folder = user_data_folder(*app_context.identity);
    if (!folder) return std::unexpected(folder.error());
    auto engine = std::make_shared<BrowserEngine>(parent, app_context, *loader, std::move(*folder), std::move(options),
                                                  std::move(report));
    if (auto ok = engine->create_environment_now(); !ok) {
        // The runtime can also be found wanting only here (removed meanwhile, or an older loader
        // that could not check the target version).
        if (means_no_runtime(HRESULT(ok.error().os_code))) {
            log_warning("starting the browser environment", ok.error());
            return missing_runtime();
        }
        return std::unexpected(ok.error());
    }
    if (auto ok = engine->create_view_now(); !ok) return std::unexpected(ok.error());
    return std::make_unique<WebView2View>(std::move(engine));
}

}  // namespace shell::windows
