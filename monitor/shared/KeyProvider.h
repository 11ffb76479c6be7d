// The one key provider of every stored password of the monitor, the report
// generator and the FTP module: a per-user key of 32 random bytes in a 0600
// file of the settings folder, made on first use. Sealed bytes are a marker
// byte, a 12-byte nonce, the AES-256-GCM cipher text and its 16-byte tag.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kirva::monitor {

inline constexpr unsigned char kSealedMarker = 0xA5;

// The key file's path (in the current settings folder).
std::string PasswordKeyFile();

// The sealed form of the bytes; nothing when no key can be made or read.
std::optional<std::string> SealSecret(std::string_view plain);

// The plain bytes of a sealed form; nothing when the bytes are not sealed
// with this user's key (another form, damaged, or no key).
std::optional<std::string> OpenSealedSecret(std::string_view sealed);

// Whether the bytes carry the sealed form's marker and room for its parts.
bool LooksSealed(std::string_view bytes);

}  // namespace kirva::monitor
