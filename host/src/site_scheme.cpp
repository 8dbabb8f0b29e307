/*
 * Answers every request for the host's own URI scheme from an EmbeddedSite. install registers
 * onRequest as the scheme handler, passes the site's address as its callback data, and marks the
 * scheme secure and CORS-enabled. onRequest picks one of three replies: a 405 for methods other
 * than GET and HEAD, the site's reply for an empty path when the host or port is not the host's
 * own, or the site's reply for the requested path. It then builds the WebKit response with status,
 * content type, body and the site's headers. The context holds only the site's address.
 */
#include "site_scheme.h"

#include <libsoup/soup.h>

#include <string>

#include "identity.h"

namespace voxamel {

void SiteScheme::install(WebKitWebContext* context, const EmbeddedSite& site) {
  const std::string scheme(HostOrigin::kScheme);
  // No destroy function is given, so the context never frees the site; the const is cast away only
  // to fit gpointer, and onRequest casts it back to const.
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), &SiteScheme::onRequest,
                                         const_cast<EmbeddedSite*>(&site), nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

void SiteScheme::onRequest(WebKitURISchemeRequest* request, gpointer data) {
  const auto* site = static_cast<const EmbeddedSite*>(data);
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  // A null method is neither HEAD nor refused by the check below, so it is handled like GET.
  const bool head = method && g_strcmp0(method, "HEAD") == 0;

  EmbeddedSite::Response answer;
  g_autoptr(GUri) uri = g_uri_parse(webkit_uri_scheme_request_get_uri(request), G_URI_FLAGS_NONE, nullptr);
  const bool ours = uri && g_strcmp0(g_uri_get_host(uri), HostOrigin::kHost.data()) == 0 && g_uri_get_port(uri) == -1;
  const std::string path = uri ? g_uri_get_path(uri) : "";

  // This check comes before the host check, so a POST to any host gets 405 with an Allow header
  // added after the path's hosting headers.
  if (method && !head && g_strcmp0(method, "GET") != 0) {
    answer.status = 405;
    answer.contentType = "text/plain; charset=utf-8";
    answer.body = "Method Not Allowed\n";
    answer.headers = site->hostingHeaders().forPath(path);
    answer.headers.emplace_back("Allow", "GET, HEAD");
  } else if (!ours) {
    answer = site->respond("");  // not this site: 404
  } else {
    answer = site->respond(path);
  }

  // HEAD keeps status, type and headers but sends no body, and the declared length of 0 matches
  // the empty stream.
  const gsize length = head ? 0 : answer.body.size();
  g_autoptr(GBytes) bytes = head ? g_bytes_new(nullptr, 0) : g_bytes_new(answer.body.data(), answer.body.size());
  g_autoptr(GInputStream) stream = g_memory_input_stream_new_from_bytes(bytes);
  g_autoptr(WebKitURISchemeResponse) response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(length));
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(answer.status),
                                        soup_status_get_phrase(static_cast<guint>(answer.status)));
  webkit_uri_scheme_response_set_content_type(response, answer.contentType.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : answer.headers) soup_message_headers_append(headers, name.c_str(), value.c_str());
  // Replace rather than append, so a Content-Type or Cache-Control line from the headers file does
  // not appear twice, and no-cache wins over it.
  soup_message_headers_replace(headers, "Content-Type", answer.contentType.c_str());
  soup_message_headers_replace(headers, "Cache-Control", "no-cache");
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, response);
}

}  // namespace voxamel
