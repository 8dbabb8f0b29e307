// The local sign-in page (e-mail and full name) and its form post, which ends like the Google flow.
#include "auth/local_page.hpp"

#include "base/log.hpp"
#include "base/util.hpp"
#include "base/url.hpp"

namespace vx::auth {
namespace {

// The limit counts bytes of the trimmed UTF-8 text, not characters.
constexpr size_t kMaxName = 120;

std::string page(const FlowState& st, const std::string& sealed, const std::string& error, const std::string& email,
                 const std::string& name) {
  auto target = base::parse_url(st.redirect);
  // The page names only the origin of the return address. If the address does not parse, it shows
  // the text before the first slash after "://".
  std::string back = target ? target->origin() : st.redirect.substr(0, st.redirect.find('/', st.redirect.find("://") + 3));
  std::string html = R"HTML(<!doctype html>
<html lang="vi">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>Đăng nhập — Voxamel</title>
<style>
  :root { color-scheme: light dark; --accent: #6366f1; }
  body { margin: 0; min-height: 100vh; display: grid; place-items: center; font: 16px/1.5 system-ui, "Segoe UI", "Noto Sans", sans-serif; background: Canvas; color: CanvasText; }
  main { width: min(420px, calc(100vw - 32px)); padding: 28px; border: 1px solid color-mix(in srgb, CanvasText 15%, transparent); border-radius: 14px; }
  h1 { margin: 0 0 8px; font-size: 1.4rem; }
  p { margin: 0 0 16px; opacity: .8; }
  label { display: block; margin: 14px 0 4px; font-weight: 600; }
  input { box-sizing: border-box; width: 100%; padding: 10px 12px; border-radius: 8px; border: 1px solid color-mix(in srgb, CanvasText 25%, transparent); font: inherit; }
  button { margin-top: 20px; width: 100%; padding: 11px; border: 0; border-radius: 8px; background: var(--accent); color: #fff; font: inherit; font-weight: 600; cursor: pointer; }
  .error { padding: 10px 12px; border-radius: 8px; background: color-mix(in srgb, #dc2626 15%, transparent); opacity: 1; }
  .back { margin-top: 18px; font-size: .9rem; }
</style>
</head>
<body>
<main>
<h1>Đăng nhập Voxamel</h1>
<p>Máy chủ này chạy trên máy của bạn nên dùng đăng nhập tại chỗ thay cho Google. Hãy nhập email và họ tên.</p>
)HTML";
  // Every value placed in the page goes through html_escape: the error, the sealed state, the
  // entered email and name, and the return address.
  if (!error.empty()) html += "<p class=\"error\" role=\"alert\">" + html_escape(error) + "</p>\n";
  html += R"HTML(<form method="post" action="/auth/v1/local">
<input type="hidden" name="state" value=")HTML" + html_escape(sealed) + R"HTML(">
<label for="email">Email</label>
<input id="email" name="email" type="email" required maxlength="255" autocomplete="email" value=")HTML" +
          html_escape(email) + R"HTML(">
<label for="full_name">Họ và tên</label>
<input id="full_name" name="full_name" type="text" required maxlength="120" autocomplete="name" value=")HTML" +
          html_escape(name) + R"HTML(">
<button type="submit">Đăng nhập</button>
</form>
<p class="back">Sau khi đăng nhập, bạn sẽ quay lại <strong>)HTML" +
          html_escape(back) + R"HTML(</strong>.</p>
</main>
</body>
</html>
)HTML";
  return html;
}

web::Response html_response(http::status status, std::string body, const std::string& redirect) {
  web::Response res{status, 11};
  res.set(http::field::content_type, "text/html; charset=utf-8");
  res.set(http::field::cache_control, "no-store");
  res.set(http::field::x_frame_options, "DENY");
  res.set("X-Content-Type-Options", "nosniff");
  res.set("Referrer-Policy", "no-referrer");
  // The form posts here and the answer redirects to the return address, so both are allowed targets.
  auto target = base::parse_url(redirect);
  // form-action lists 'self' for the form's own post and the return origin for the redirect that
  // answers it. If the redirect does not parse, only 'self' is allowed.
  std::string form_targets = "'self'" + (target ? " " + target->origin() : std::string());
  // With default-src 'none' and only inline styles permitted, the page runs no script and loads no
  // other resource.
  res.set("Content-Security-Policy", "default-src 'none'; style-src 'unsafe-inline'; form-action " + form_targets +
                                         "; frame-ancestors 'none'; base-uri 'none'");
  res.body() = std::move(body);
  return res;
}

bool valid_email(const std::string& e) {
  auto at = e.find('@');
  // Requires exactly one '@', not in first position, and at most 255 bytes in total.
  if (at == std::string::npos || at == 0 || at != e.rfind('@') || e.size() > 255) return false;
  auto dot = e.find('.', at);
  if (dot == std::string::npos || dot == at + 1 || e.back() == '.') return false;
  // Spaces, control bytes and the listed punctuation are refused; bytes of 0x80 and above pass.
  for (unsigned char c : e)
    if (c <= 0x20 || c == '<' || c == '>' || c == '"' || c == '\'' || c == '\\' || c == ',' || c == ';') return false;
  return true;
}

}  // namespace

bool local_host_allowed(std::string_view host_header, const base::Config& cfg) {
  std::string h = base::lower(base::trim(host_header));
  if (h.empty() || !base::is_plain_text(h)) return false;
  std::string host;
  std::string port;
  // A bracketed IPv6 host such as "[::1]:8080" yields host "::1" and port "8080". Anything after
  // the bracket other than a colon fails.
  if (h.front() == '[') {
    auto close = h.find(']');
    if (close == std::string::npos) return false;
    host = h.substr(1, close - 1);
    std::string rest = h.substr(close + 1);
    if (!rest.empty() && rest.front() != ':') return false;
    if (!rest.empty()) port = rest.substr(1);
  } else {
    auto colon = h.rfind(':');
    // More than one colon without brackets is a bare IPv6 address and is refused; "localhost:8080"
    // splits at its only colon.
    if (colon != std::string::npos && h.find(':') != colon) return false;  // a bare IPv6 address
    host = h.substr(0, colon);
    if (colon != std::string::npos) port = h.substr(colon + 1);
  }
  // A port is required: a Host without one, such as "localhost", is refused, as is a port longer
  // than five digits.
  if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos) return false;
  unsigned long p = std::stoul(port);
  // The public address's host and port are accepted as they are. Otherwise the port must be the
  // listening port and the host a loopback name or the configured listen host.
  if (auto pub = base::parse_url(cfg.public_url); pub && pub->host == host && pub->port == p) return true;
  if (p != cfg.listen_port) return false;
  return base::is_loopback_host(host) || host == base::lower(cfg.listen_host);
}

web::Response local_form(const AuthContext& ctx, const std::string& redirect) {
  // Each form gets a fresh random nonce and a sealed state valid for kFlowSeconds (600 s). The
  // nonce also goes into the cookie, so the post must come from the browser that received this
  // page.
  FlowState st{redirect, base::random_token(32), base::unix_now() + kFlowSeconds, "local"};
  std::string sealed = seal_state(st, ctx.keys);
  auto res = html_response(http::status::ok, page(st, sealed, "", "", ""), redirect);
  res.set(http::field::set_cookie, nonce_cookie(ctx.config, st.nonce));
  return res;
}

awaitable<web::Response> local_submit(web::Request& req, AuthContext& ctx) {
  std::string state_text, email, name;
  // The email is trimmed and lowercased before the checks and the lookup, so case variants reach
  // one account; the name is only trimmed.
  for (auto& [k, v] : base::parse_query(req.body())) {
    if (k == "state") state_text = v;
    else if (k == "email") email = base::lower(base::trim(v));
    else if (k == "full_name") name = std::string(base::trim(v));
  }
  auto st = open_state(state_text, ctx.keys, base::unix_now());
  std::string cookie = cookie_value(req, kNonceCookie);
  // The post is refused unless the sealed state opens at the current time, was made for the local
  // provider, and the cookie matches its nonce in constant time.
  if (!st || st->provider != "local" || cookie.empty() || !base::secure_equal(cookie, st->nonce)) {
    // The refusal page links to the public site root, because the state's redirect may not have
    // opened at all.
    FlowState fallback{ctx.config.public_url + "/", "", 0, "local"};
    std::string body = "<!doctype html><html lang=\"vi\"><head><meta charset=\"utf-8\"><title>Đăng nhập — Voxamel</title></head>"
                       "<body><p>Phiên đăng nhập đã hết hạn hoặc không hợp lệ. Vui lòng bấm “Đăng nhập” lại trong ứng dụng.</p>"
                       "<p><a href=\"" + html_escape(fallback.redirect) + "\">Quay lại Voxamel</a></p></body></html>";
    co_return html_response(http::status::bad_request, body, fallback.redirect);
  }
  std::string error;
  if (!valid_email(email)) error = "Email không hợp lệ.";
  else if (name.empty()) error = "Vui lòng nhập họ và tên.";
  else if (name.size() > kMaxName) error = "Họ và tên quá dài.";
  // An invalid entry re-renders the form with the same sealed state and the entered values. The
  // retry therefore stays inside the original 600-second window and the same cookie.
  if (!error.empty()) co_return html_response(http::status::bad_request, page(*st, state_text, error, email, name), st->redirect);

  Users users(ctx.db);
  // The page opens only accounts it created itself and that have no password: any other account of
  // this e-mail (a password, Google) is not opened here and gets no identity linked.
  auto kind = co_await users.local_account(email);
  // A lookup failure leaves through the return address, with "server_error" and the error's code
  // and message in the fragment.
  if (auto* f = std::get_if<base::ApiError>(&kind))
    co_return redirect_with_error(st->redirect, "server_error", f->code, f->message, ctx.config);
  // An account of another kind gets a 403 with the form and a message, and no sign-in takes place.
  if (std::get<LocalAccount>(kind) == LocalAccount::Foreign) {
    base::log::warn("local sign-in refused for an account of another kind");
    co_return html_response(http::status::forbidden,
                            page(*st, state_text, "Email này thuộc một tài khoản đăng nhập bằng mật khẩu hoặc Google. "
                                                  "Hãy đăng nhập bằng mật khẩu trong ứng dụng.", email, name),
                            st->redirect);
  }

  // The account is created or signed into as confirmed, with provider "local" and the email as the
  // provider's id. The identity data copies the user metadata, name included.
  NewUser u;
  u.email = email;
  u.confirmed = true;
  u.provider = "local";
  u.provider_id = email;
  u.user_metadata = {{"full_name", name}, {"name", name}, {"email", email}, {"email_verified", true}};
  u.identity_data = u.user_metadata;
  auto r = co_await users.sign_in_external(u, "oauth");
  if (auto* f = std::get_if<base::ApiError>(&r))
    co_return redirect_with_error(st->redirect, "server_error", f->code, f->message, ctx.config);
  base::log::info("local sign-in");
  // The session object is built with method "oauth", the same value passed to sign_in_external
  // above, and the redirect clears the nonce cookie.
  co_return redirect_with_session(*st, session_object(std::get<SignedIn>(r), ctx.keys, ctx.config, "oauth"), ctx.config);
}

}  // namespace vx::auth
