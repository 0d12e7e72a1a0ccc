/*
 * Hides passwords in text before it is shown. SecretSpans finds where passwords sit, both in URL
 * userinfo and in password= keyword values, and MaskSpans replaces those ranges with "***". The
 * two-argument MaskSecrets also collects the passwords found in a location, both raw and
 * percent-decoded. It then replaces every occurrence of them, longest first, in text that has
 * already been masked.
 */
#include "records/secret_mask.h"

#include <algorithm>
#include <cctype>
#include <vector>

namespace dorvel {
namespace {

constexpr const char* kMask = "***";

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// Returns 0 to 15 for a hex digit in either case and -1 otherwise, so callers test for >= 0.
int HexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    const int lower = std::tolower(static_cast<unsigned char>(c));
    return lower >= 'a' && lower <= 'f' ? lower - 'a' + 10 : -1;
}

// Percent-decoded as far as it decodes; a malformed escape stays as written.
std::string Decoded(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        // Two characters must follow the percent sign: "a%2Fb" becomes "a/b", while a trailing
        // "%4" is copied as written.
        if (text[i] == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 &&
            HexValue(text[i + 2]) >= 0) {
            out += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// A half-open range [begin, end) of positions in the text.
struct Span {
    size_t begin;
    size_t end;
};

// Where the passwords of a text are: after "user:" in the userinfo of each "scheme://", and the
// value of each "password=".
std::vector<Span> SecretSpans(const std::string& text) {
    std::vector<Span> spans;
    for (size_t scheme = text.find("://"); scheme != std::string::npos;
         scheme = text.find("://", scheme + 3)) {
        const size_t start = scheme + 3;
        // The authority ends at the first character that cannot be in it; a password written
        // with a raw '/' or '?' would end it early, and its '@' is the last one before a space.
        const size_t stop = std::min(text.find_first_of(" \t\r\n\"'", start), text.size());
        const size_t at = text.rfind('@', stop == 0 ? 0 : stop - 1);
        // No '@' after the scheme means no userinfo; an '@' found before start belongs to earlier
        // text.
        if (at == std::string::npos || at < start) {
            continue;
        }
        const size_t colon = text.find(':', start);
        // A colon after the '@', such as one before a port, adds no span, and neither does a user
        // name with no colon.
        if (colon != std::string::npos && colon < at) {
            spans.push_back({colon + 1, at});
        }
    }
    const std::string lower = Lower(text);
    // The search runs on a lowered copy, whose positions match text because tolower keeps one
    // character per character; "password" is skipped unless '=' follows it after optional spaces.
    for (size_t key = lower.find("password"); key != std::string::npos;
         key = lower.find("password", key + 8)) {
        size_t value = key + 8;
        while (value < text.size() && text[value] == ' ') {
            ++value;
        }
        if (value >= text.size() || text[value] != '=') {
            continue;
        }
        ++value;
        while (value < text.size() && text[value] == ' ') {
            ++value;
        }
        size_t end = value;
        // The span keeps the quotes; a backslash skips the next character, so password='a\'b' is
        // covered whole, and an unterminated quote runs to the end of the text.
        if (value < text.size() && text[value] == '\'') {
            // A quoted keyword value, with \' and \\ inside it.
            end = value + 1;
            while (end < text.size() && text[end] != '\'') {
                end += text[end] == '\\' ? 2 : 1;
            }
            end = std::min(end + 1, text.size());
        } else {
            // An unquoted value ends at &, whitespace, a double quote, # or the end of the text.
            end = std::min(text.find_first_of("& \t\r\n\"#", value), text.size());
        }
        if (end > value) {
            spans.push_back({value, end});
        }
    }
    return spans;
}

std::string MaskSpans(const std::string& text, std::vector<Span> spans) {
    std::sort(spans.begin(), spans.end(),
              [](const Span& a, const Span& b) { return a.begin < b.begin; });
    std::string out;
    size_t done = 0;
    for (const Span& span : spans) {
        // Spans are sorted by their start; one lying wholly inside what is already masked is
        // skipped, e.g. [3,4) after [2,5).
        if (span.end <= done) {
            continue;
        }
        out += text.substr(done, span.begin > done ? span.begin - done : 0);
        out += kMask;
        done = span.end;
    }
    return out + text.substr(std::min(done, text.size()));
}

void ReplaceAll(std::string& text, const std::string& secret) {
    for (size_t at = text.find(secret); at != std::string::npos;
         at = text.find(secret, at + std::char_traits<char>::length(kMask))) {
        text.replace(at, secret.size(), kMask);
    }
}

}  // namespace

std::string MaskSecrets(const std::string& text) {
    return MaskSpans(text, SecretSpans(text));
}

std::string MaskSecrets(const std::string& text, const std::string& location) {
    std::vector<std::string> secrets;
    for (const Span& span : SecretSpans(location)) {
        std::string value = location.substr(span.begin, span.end - span.begin);
        if (value.size() >= 2 && value.front() == '\'' && value.back() == '\'') {
            value = value.substr(1, value.size() - 2);
        }
        // Both spellings are kept, with any surrounding quotes stripped, so the password is caught
        // in the text whether it appears percent-escaped or decoded.
        secrets.push_back(Decoded(value));
        secrets.push_back(std::move(value));
    }
    // Longest first, so that a password that holds another is masked whole.
    std::sort(secrets.begin(), secrets.end(),
              [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
    // Spans found in the text itself are masked first, then the location's known secrets wherever
    // else they appear.
    std::string masked = MaskSecrets(text);
    for (const std::string& secret : secrets) {
        // An empty secret would match at every position, and a secret equal to the mask would mask
        // the masks already placed.
        if (!secret.empty() && secret != kMask) {
            ReplaceAll(masked, secret);
        }
    }
    return masked;
}

}  // namespace dorvel
