#include "shell/windows/webview2/local_requests.hpp"

#include <shlwapi.h>

#include <string>
#include <utility>
#include <vector>

#include "context/asset_bundle.hpp"
#include "context/local_origin.hpp"
#include "shell/page_commands.hpp"
#include "shell/windows/encodings/local_origin_address.hpp"
#include "shell/windows/encodings/web_resource_response.hpp"
#include "shell/windows/webview2/co_task_memory.hpp"
#include "shell/windows/webview2/com_object.hpp"

namespace shell::windows {
namespace {

// The engine matches filters by wildcard only, so "nest.*" also catches other hosts.
constexpr wchar_t LocalFilter[] = L"http://nest.*";

std::vector<std::pair<std::string, std::string>> headers_of(ICoreWebView2WebResourceRequest* request)
{
    std::vector<std::pair<std::string, std::string>> headers;
    ComPtr<ICoreWebView2HttpRequestHeaders> all;
    ComPtr<ICoreWebView2HttpHeadersCollectionIterator> it;
    if (FAILED(request->get_Headers(&all.reset())) || !all || FAILED(all->GetIterator(&it.reset())) || !it)
        return headers;
    BOOL more = FALSE;
    for (it->get_HasCurrentHeader(&more); more; it->MoveNext(&more)) {
        CoTaskText name, value;
        if (SUCCEEDED(it->GetCurrentHeader(&name.reset(), &value.reset())))
            headers.emplace_back(narrow(name), narrow(value));
    }
    return headers;
}

HRESULT answer(ICoreWebView2Environment* environment, ICoreWebView2WebResourceRequestedEventArgs* args)
{
    ComPtr<ICoreWebView2WebResourceRequest> request;
    CoTaskText uri;
    if (FAILED(args->get_Request(&request.reset())) || !request || FAILED(request->get_Uri(&uri.reset())))
        return E_FAIL;
    std::string address = narrow(uri);
    // Another "nest." host: left to the network, like any address that is not ours.
    if (!is_on_origin(address, LocalOrigin)) return S_OK;
    const context::LocalRequest local{std::move(address), headers_of(request.get()), std::string(LocalOrigin)};

    const context::LocalResponse reply = context::serve_local_request(context::Bundle, local);
    // The stream holds a copy of the body.
    ComPtr<IStream> body = ComPtr<IStream>::adopt(
        ::SHCreateMemStream(reply.body.empty() ? nullptr : reply.body.data(), UINT(reply.body.size())));
    if (!body) return E_OUTOFMEMORY;
    ComPtr<ICoreWebView2WebResourceResponse> response;
    const HRESULT made =
        environment->CreateWebResourceResponse(body.get(), reply.status, widen(reason_phrase(reply.status)).c_str(),
                                               widen(response_header_lines(reply.media_type, reply.headers)).c_str(),
                                               &response.reset());
    if (FAILED(made)) return made;
    return args->put_Response(response.get());
}

}  // namespace

Status serve_local_origin(ICoreWebView2* view, const ComPtr<ICoreWebView2Environment>& environment)
{
    auto handler = make_handler<ICoreWebView2WebResourceRequestedEventHandler>(
        "answering a local page request",
        [environment](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) {
            return answer(environment.get(), args);
        });
    EventRegistrationToken token{};
    if (const HRESULT added = view->add_WebResourceRequested(handler.get(), &token); FAILED(added))
        return fail("cannot receive the local page requests", int(added));

    // Where the engine offers it, workers' requests come to us as well as the documents'.
    HRESULT filtered = E_NOINTERFACE;
    if (auto view22 = ComPtr<ICoreWebView2>::retain(view).query<ICoreWebView2_22>())
        filtered = view22->AddWebResourceRequestedFilterWithRequestSourceKinds(
            LocalFilter, COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL, COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_ALL);
    if (filtered == E_NOINTERFACE)
        filtered = view->AddWebResourceRequestedFilter(LocalFilter, COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
    if (FAILED(filtered)) return fail("cannot route the local origin's requests to the program", int(filtered));
    return {};
}

}  // namespace shell::windows
