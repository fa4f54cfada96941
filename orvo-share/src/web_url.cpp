// The address check of resource links and reply links: the part of the WHATWG URL parsing
// that decides whether an http or https address parses, what its host is and whether it
// carries credentials. Domains go to ASCII through ICU's UTS 46 processing, set as the URL
// rules set it: non-transitional, bidi and joiner checks on, hyphen and DNS-length checks off.

#include "orvo_share/page.hpp"

#include <algorithm>

#include "orvo_core/utf8.hpp"

#include <unicode/uidna.h>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvo::share {
namespace {

bool is_ascii_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
int hex_value(char c) {
    if (is_ascii_digit(c)) return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}
char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = ascii_lower(c);
    return out;
}

bool valid_scheme(std::string_view s) {
    if (s.empty() || !is_ascii_alpha(s[0])) return false;
    for (char c : s) {
        if (!is_ascii_alpha(c) && !is_ascii_digit(c) && c != '+' && c != '-' && c != '.') return false;
    }
    return true;
}

// Beyond any IPv4 value, so that long digit runs stay bounded.
constexpr std::uint64_t kTooBig = std::uint64_t{1} << 33;

// One dotted part of an IPv4 address in decimal, octal ("0" prefix) or hexadecimal ("0x").
std::optional<std::uint64_t> ipv4_number(std::string_view s) {
    if (s.empty()) return std::nullopt;
    int radix = 10;
    if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        s.remove_prefix(2);
        radix = 16;
    } else if (s.size() >= 2 && s[0] == '0') {
        s.remove_prefix(1);
        radix = 8;
    }
    std::uint64_t value = 0;
    for (char c : s) {
        const int digit = hex_value(c);
        if (digit < 0 || digit >= radix) return std::nullopt;
        value = value * static_cast<std::uint64_t>(radix) + static_cast<std::uint64_t>(digit);
        if (value > kTooBig) value = kTooBig;
    }
    return value;
}

std::vector<std::string_view> dotted_parts(std::string_view s) {
    std::vector<std::string_view> parts;
    for (;;) {
        const auto dot = s.find('.');
        parts.push_back(s.substr(0, dot));
        if (dot == std::string_view::npos) break;
        s.remove_prefix(dot + 1);
    }
    // One trailing dot is allowed.
    if (parts.size() > 1 && parts.back().empty()) parts.pop_back();
    return parts;
}

bool ends_in_number(std::string_view host) {
    const auto parts = dotted_parts(host);
    const std::string_view last = parts.back();
    if (last.empty()) return false;
    bool digits = true;
    for (char c : last) digits = digits && is_ascii_digit(c);
    return digits || ipv4_number(last).has_value();
}

bool valid_ipv4(std::string_view host) {
    const auto parts = dotted_parts(host);
    if (parts.size() > 4) return false;
    std::vector<std::uint64_t> numbers;
    for (auto part : parts) {
        const auto n = ipv4_number(part);
        if (!n) return false;
        numbers.push_back(*n);
    }
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
        if (numbers[i] > 255) return false;
    }
    return numbers.back() < (std::uint64_t{1} << (8 * (5 - numbers.size())));
}

// The text between the brackets of an IPv6 host.
bool valid_ipv6(std::string_view s) {
    std::size_t p = 0;
    const auto at = [&](std::size_t i) -> int { return i < s.size() ? static_cast<unsigned char>(s[i]) : -1; };
    int piece = 0;
    bool compressed = false;
    if (at(p) == ':') {
        if (at(p + 1) != ':') return false;
        p += 2;
        ++piece;
        compressed = true;
    }
    while (at(p) != -1) {
        if (piece == 8) return false;
        if (at(p) == ':') {
            if (compressed) return false;
            ++p;
            ++piece;
            compressed = true;
            continue;
        }
        int length = 0;
        while (length < 4 && at(p) != -1 && hex_value(s[p]) >= 0) {
            ++p;
            ++length;
        }
        if (at(p) == '.') {
            // An IPv4 address in the last two pieces.
            if (length == 0) return false;
            p -= static_cast<std::size_t>(length);
            if (piece > 6) return false;
            int numbers_seen = 0;
            while (at(p) != -1) {
                if (numbers_seen > 0) {
                    if (at(p) == '.' && numbers_seen < 4) {
                        ++p;
                    } else {
                        return false;
                    }
                }
                if (at(p) == -1 || !is_ascii_digit(s[p])) return false;
                int value = -1;
                while (at(p) != -1 && is_ascii_digit(s[p])) {
                    const int digit = s[p] - '0';
                    if (value == -1) {
                        value = digit;
                    } else if (value == 0) {
                        return false;
                    } else {
                        value = value * 10 + digit;
                    }
                    if (value > 255) return false;
                    ++p;
                }
                ++numbers_seen;
                if (numbers_seen == 2 || numbers_seen == 4) ++piece;
            }
            if (numbers_seen != 4) return false;
            break;
        }
        if (at(p) == ':') {
            ++p;
            if (at(p) == -1) return false;
        } else if (at(p) != -1) {
            return false;
        }
        ++piece;
    }
    return compressed || piece == 8;
}

std::string percent_decode(std::string_view s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size() && hex_value(s[i + 1]) >= 0 && hex_value(s[i + 2]) >= 0) {
            out.push_back(static_cast<char>(hex_value(s[i + 1]) * 16 + hex_value(s[i + 2])));
            i += 2;
        } else {
            out.push_back(s[i]);
        }
    }
    return out;
}

struct IdnaCloser {
    void operator()(UIDNA* p) const { uidna_close(p); }
};

// The UTS 46 processor, opened once; ICU's instances are immutable and may be shared.
const UIDNA* idna() {
    static const std::unique_ptr<UIDNA, IdnaCloser> instance = [] {
        UErrorCode status = U_ZERO_ERROR;
        UIDNA* p = uidna_openUTS46(UIDNA_NONTRANSITIONAL_TO_ASCII | UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ, &status);
        return std::unique_ptr<UIDNA, IdnaCloser>(U_SUCCESS(status) ? p : nullptr);
    }();
    return instance.get();
}

// The errors of the checks the URL rules switch off.
constexpr std::uint32_t kIgnoredIdnaErrors = UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG |
                                             UIDNA_ERROR_DOMAIN_NAME_TOO_LONG | UIDNA_ERROR_LEADING_HYPHEN |
                                             UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;

std::optional<std::string> domain_to_ascii(const std::string& domain) {
    bool plain = true;
    for (char c : domain) plain = plain && static_cast<unsigned char>(c) < 0x80;
    if (plain) {
        std::string lowered = lower(domain);
        bool punycode = false;
        for (auto label : dotted_parts(lowered)) punycode = punycode || label.starts_with("xn--");
        if (!punycode) return lowered;
    }
    const UIDNA* processor = idna();
    if (processor == nullptr || !core::utf8::is_valid(domain)) return std::nullopt;
    std::string out(domain.size() * 4 + 64, '\0');
    for (int attempt = 0; attempt < 2; ++attempt) {
        UErrorCode status = U_ZERO_ERROR;
        UIDNAInfo info = UIDNA_INFO_INITIALIZER;
        const std::int32_t length =
            uidna_nameToASCII_UTF8(processor, domain.data(), static_cast<std::int32_t>(domain.size()), out.data(),
                                   static_cast<std::int32_t>(out.size()), &info, &status);
        if (status == U_BUFFER_OVERFLOW_ERROR) {
            out.assign(static_cast<std::size_t>(length) + 1, '\0');
            continue;
        }
        if (U_FAILURE(status) || (info.errors & ~kIgnoredIdnaErrors) != 0) return std::nullopt;
        out.resize(static_cast<std::size_t>(length));
        return out;
    }
    return std::nullopt;
}

bool forbidden_in_domain(char c) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7f) return true;
    return std::string_view(" #%/:<>?@[\\]^|").find(c) != std::string_view::npos;
}

// The host in its serialized form (a domain in ASCII lower case, an IPv6 address in
// brackets as written), or nullopt when it is not a valid host.
std::optional<std::string> serialized_host(std::string_view host) {
    if (host.empty()) return std::nullopt;
    if (host.front() == '[') {
        if (host.size() >= 2 && host.back() == ']' && valid_ipv6(host.substr(1, host.size() - 2))) return lower(host);
        return std::nullopt;
    }
    const auto ascii = domain_to_ascii(percent_decode(host));
    if (!ascii || ascii->empty()) return std::nullopt;
    for (char c : *ascii) {
        if (forbidden_in_domain(c)) return std::nullopt;
    }
    if (ends_in_number(*ascii) && !valid_ipv4(*ascii)) return std::nullopt;
    return ascii;
}

std::optional<std::uint16_t> port_number(std::string_view port) {
    std::uint32_t value = 0;
    for (char c : port) {
        if (!is_ascii_digit(c)) return std::nullopt;
        value = value * 10 + static_cast<std::uint32_t>(c - '0');
        if (value > 65535) return std::nullopt;
    }
    return static_cast<std::uint16_t>(value);
}

bool refused_character(char32_t c) {
    return core::utf8::is_white_space(c) || c < 0x20 || (c >= 0x7f && c <= 0x9f);
}

}  // namespace

std::expected<WebUrl, Fault> parse_web_url(std::string_view text) {
    const auto colon = text.find(':');
    if (colon == std::string_view::npos || !valid_scheme(text.substr(0, colon))) return std::unexpected(Fault::RelativeUrl);
    WebUrl url;
    url.scheme = lower(text.substr(0, colon));
    if (url.scheme != "http" && url.scheme != "https") return url;

    // Special schemes skip any run of slashes and backslashes before the authority, which
    // ends at the path, the query or the fragment.
    std::string_view rest = text.substr(colon + 1);
    while (!rest.empty() && (rest.front() == '/' || rest.front() == '\\')) rest.remove_prefix(1);
    const auto authority_end = std::min(rest.find_first_of("/\\?#"), rest.size());
    const std::string_view authority = rest.substr(0, authority_end);
    rest.remove_prefix(authority_end);

    std::string_view host_and_port = authority;
    if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
        const std::string_view userinfo = authority.substr(0, at);
        url.credentials = !userinfo.empty() && userinfo != ":";
        host_and_port = authority.substr(at + 1);
        if (host_and_port.empty()) return std::unexpected(Fault::InvalidHost);
    }

    // The port starts at the first colon outside brackets.
    bool in_brackets = false;
    std::size_t port_at = std::string_view::npos;
    for (std::size_t i = 0; i < host_and_port.size(); ++i) {
        const char c = host_and_port[i];
        if (c == '[') in_brackets = true;
        if (c == ']') in_brackets = false;
        if (c == ':' && !in_brackets) {
            port_at = i;
            break;
        }
    }
    if (port_at != std::string_view::npos) {
        const auto port_text = host_and_port.substr(port_at + 1);
        const auto port = port_number(port_text);
        if (!port) return std::unexpected(Fault::InvalidPort);
        if (!port_text.empty() && *port != (url.scheme == "https" ? 443 : 80)) url.port = *port;
    }
    const auto host = serialized_host(host_and_port.substr(0, port_at));
    if (!host) return std::unexpected(Fault::InvalidHost);
    url.host = *host;

    const auto query_at = rest.find_first_of("?#");
    url.path = std::string(rest.substr(0, query_at));
    std::replace(url.path.begin(), url.path.end(), '\\', '/');
    if (url.path.empty()) url.path.push_back('/');
    if (query_at != std::string_view::npos) {
        const auto fragment_at = rest.find('#');
        url.query = rest.find('?') != std::string_view::npos && rest.find('?') < fragment_at;
        url.fragment = fragment_at != std::string_view::npos;
    }
    return url;
}

std::string WebUrl::origin() const {
    std::string text = scheme;
    text.append("://").append(host);
    if (port) text.append(":").append(std::to_string(*port));
    return text;
}

bool valid_web_url(std::string_view text) {
    if (text.size() > kMaxUrlBytes || !core::utf8::is_valid(text)) return false;
    for (std::size_t at = 0; at < text.size();) {
        if (refused_character(core::utf8::next_scalar(text, at))) return false;
    }
    const auto url = parse_web_url(text);
    return url && (url->scheme == "http" || url->scheme == "https") && !url->credentials;
}

}  // namespace orvo::share
