// Small helpers shared by the stages: randomness, encodings, hashes and time.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vx::base {
std::string random_bytes(size_t n);
/** Random text over [A-Za-z0-9] of the given length. */
std::string random_token(size_t length);
std::string base64url_encode(std::string_view data);
std::optional<std::string> base64url_decode(std::string_view text);
std::string hex(std::string_view data);
std::string sha256(std::string_view data);
std::string hmac_sha256(std::string_view key, std::string_view data);
/** Constant-time equality for secrets. */
bool secure_equal(std::string_view a, std::string_view b);
int64_t unix_now();
std::string lower(std::string_view s);
bool iequals(std::string_view a, std::string_view b);
std::string_view trim(std::string_view s);
/** Valid UTF-8 without control characters (C0, DEL, C1): what a typed e-mail or password may hold. */
bool is_plain_text(std::string_view s);
bool read_file(const std::string& path, std::string& out);
}  // namespace vx::base
