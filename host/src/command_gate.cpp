/*
 * Decides whether a host command call may run, and derives origins from addresses for that
 * decision and its error text. decide checks in order: the window label, that both the sending
 * document and the window's current page belong to the host's own origin, the command name, a text
 * path, and finally ExternalAddress::check. The first check that fails becomes the refusal text.
 * All parsing goes through GLib's GUri.
 */
#include "command_gate.h"

#include <glib.h>

#include "external_address.h"
#include "identity.h"

namespace voxamel {
namespace {

Verdict refuse(std::string why) {
  Verdict v;
  v.error = std::move(why);
  return v;
}

}  // namespace

std::string OriginRule::originOf(std::string_view uri) {
  const std::string text(uri);
  g_autoptr(GUri) parsed = g_uri_parse(text.c_str(), G_URI_FLAGS_NONE, nullptr);
  if (!parsed) return "";
  std::string origin;
  const char* host = g_uri_get_host(parsed);
  if (host && *host) {
    g_autofree gchar* scheme = g_ascii_strdown(g_uri_get_scheme(parsed), -1);
    origin.append(scheme).append("://").append(host);
    if (g_uri_get_port(parsed) != -1) origin.append(":").append(std::to_string(g_uri_get_port(parsed)));
  }
  return origin;
}

bool OriginRule::isHostOrigin(std::string_view uri) {
  const std::string text(uri);
  g_autoptr(GUri) parsed = g_uri_parse(text.c_str(), G_URI_FLAGS_NONE, nullptr);
  if (!parsed) return false;
  const char* host = g_uri_get_host(parsed);
  // The scheme compare ignores case, but the host must match exactly. An explicit port or a user
  // part makes the address a different origin.
  return g_ascii_strcasecmp(g_uri_get_scheme(parsed), HostOrigin::kScheme.data()) == 0 && host &&
         HostOrigin::kHost == host && g_uri_get_port(parsed) == -1 && g_uri_get_userinfo(parsed) == nullptr;
}

Verdict CommandGate::decide(const HostCall& call) {
  if (call.window != MainWindowConfig::kLabel) return refuse("host commands are not allowed in window " + call.window);
  // Both checks are needed: a host-origin frame inside a foreign page is refused, and so is a
  // foreign document inside a host page.
  if (!OriginRule::isHostOrigin(call.senderUri) || !OriginRule::isHostOrigin(call.viewUri)) {
    const std::string origin = OriginRule::originOf(call.senderUri);
    // An address that fails to parse or has no host gives "", which is reported as "null".
    return refuse("host commands are not allowed from origin " + (origin.empty() ? std::string("null") : origin));
  }
  if (call.command != kOpenCommand) return refuse("unknown host command: " + call.command);
  if (!call.path) return refuse(std::string(kOpenCommand) + " needs a text argument \"path\"");
  const ExternalAddress::Checked checked = ExternalAddress::check(*call.path);
  if (!checked.ok) return refuse(checked.error);
  Verdict v;
  v.allowed = true;
  v.address = checked.address;
  return v;
}

}  // namespace voxamel
