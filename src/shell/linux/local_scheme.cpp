#include "shell/linux/local_scheme.hpp"

#include <memory>

#include "context/asset_bundle.hpp"
#include "context/local_origin.hpp"
#include "shell/callback_guard.hpp"
#include "shell/linux/glib_handle.hpp"
#include "shell/linux/webkit_handle.hpp"

namespace shell::linux_shell {
namespace {

context::LocalRequest local_request(WebKitURISchemeRequest* request)
{
    context::LocalRequest local;
    local.uri = webkit_uri_scheme_request_get_uri(request);
    if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request)) {
        SoupMessageHeadersIter it;
        soup_message_headers_iter_init(&it, headers);
        const char *name = nullptr, *value = nullptr;
        while (soup_message_headers_iter_next(&it, &name, &value)) local.headers.emplace_back(name, value);
    }
    return local;
}

void respond(WebKitURISchemeRequest* request, const context::LocalRequest& local)
{
    auto reply = std::make_shared<context::LocalResponse>(context::serve_local_request(context::Bundle, local));
    // The stream reads straight from the response body; the bytes keep it alive.
    auto* holder = new std::shared_ptr<context::LocalResponse>(reply);
    GBytesPtr bytes(g_bytes_new_with_free_func(
        reply->body.data(), reply->body.size(),
        [](gpointer p) { delete static_cast<std::shared_ptr<context::LocalResponse>*>(p); }, holder));
    auto stream = adopt(g_memory_input_stream_new_from_bytes(bytes.get()));

    auto response = adopt(webkit_uri_scheme_response_new(stream.get(), gint64(reply->body.size())));
    webkit_uri_scheme_response_set_status(response.get(), guint(reply->status), nullptr);
    webkit_uri_scheme_response_set_content_type(response.get(), reply->media_type.c_str());
    SoupHeadersPtr headers(soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE));
    for (const auto& [name, value] : reply->headers)
        soup_message_headers_append(headers.get(), name.c_str(), value.c_str());
    webkit_uri_scheme_response_set_http_headers(response.get(), headers.release());  // takes ownership
    webkit_uri_scheme_request_finish_with_response(request, response.get());
}

void answer(WebKitURISchemeRequest* request, gpointer)
{
    const bool answered =
        guard_callback("answering a local page request", [&] { respond(request, local_request(request)); });
    if (answered) return;
    GErrorPtr error(g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, "the local page request failed"));
    webkit_uri_scheme_request_finish_error(request, error.get());
}

}  // namespace

// The scheme's name, and why it is one short word, is explained beside context::LocalScheme.
void register_local_scheme(WebKitWebContext* web_context)
{
    const std::string scheme(context::LocalScheme);
    webkit_web_context_register_uri_scheme(web_context, scheme.c_str(), answer, nullptr, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context);
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

}  // namespace shell::linux_shell
