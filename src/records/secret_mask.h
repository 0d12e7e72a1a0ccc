#pragma once

#include <string>

namespace dorvel {

// What a message may show of a text that names the records database: every password in it
// replaced by "***". A password is the one of a "postgresql://user:password@" location and the
// value of each "password=" (a URL parameter or a connection keyword), also where the text holds
// them percent-encoded or decoded.
std::string MaskSecrets(const std::string& text);

// The same, and every password that `location` names masked wherever else it appears in `text`:
// the client library quotes, in its own error text, the part of a location it cannot parse,
// which may be the password alone.
std::string MaskSecrets(const std::string& text, const std::string& location);

}  // namespace dorvel
