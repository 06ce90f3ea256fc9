#include "runtime/address_text.h"

namespace tarnwick {

namespace {

// Where the authority begins: after the "//" that follows the scheme ("ftp://"), or that opens the
// address; npos when the address has none. A later "//" belongs to a password or a path.
std::size_t authorityStart(std::string_view url) {
    std::size_t i = 0;
    const auto isAlpha = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
    if (!url.empty() && isAlpha(url[0])) {
        while (i < url.size() && (isAlpha(url[i]) || (url[i] >= '0' && url[i] <= '9') || url[i] == '+' ||
                                  url[i] == '-' || url[i] == '.'))
            ++i;
        i = i < url.size() && url[i] == ':' ? i + 1 : 0;
    }
    return url.substr(i, 2) == "//" ? i + 2 : std::string_view::npos;
}

}  // namespace

std::string addressShown(std::string_view url) {
    const std::size_t at = url.rfind('@');
    if (at == std::string_view::npos) return std::string(url);
    std::size_t start = 0;
    if (const std::size_t authority = authorityStart(url); authority <= at)
        start = authority;
    else if (startsWithNoCase(url, "mailto:"))
        return std::string(url);
    const std::size_t colon = url.find(':', start);
    if (colon >= at) return std::string(url);
    std::string out(url.substr(0, colon + 1));
    out += "***";
    out += url.substr(at);
    return out;
}

std::string addressSent(std::string_view typed) {
    static constexpr std::string_view kUnsafe = "\"<>\\^`{|}";
    auto isHex = [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); };
    std::string out;
    out.reserve(typed.size());
    for (std::size_t i = 0; i < typed.size(); ++i) {
        const char ch = typed[i];
        const auto c = static_cast<unsigned char>(ch);
        bool escape = c <= 0x20 || c >= 0x7F || kUnsafe.find(ch) != std::string_view::npos;
        if (ch == '%') escape = i + 2 >= typed.size() || !isHex(typed[i + 1]) || !isHex(typed[i + 2]);
        if (escape)
            appendPercentEscape(out, c);
        else
            out += ch;
    }
    return out;
}

}  // namespace tarnwick
