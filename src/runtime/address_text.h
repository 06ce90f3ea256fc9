#pragma once
// Small text work on addresses (URLs and their paths), shared by whatever builds, sends or writes one.

#include <string>
#include <string_view>

namespace tarnwick {

// Whether s begins with prefix, letters compared without regard to case; prefix is given in lower case.
inline bool startsWithNoCase(std::string_view s, std::string_view lowerPrefix) {
    if (s.size() < lowerPrefix.size()) return false;
    for (std::size_t i = 0; i < lowerPrefix.size(); ++i) {
        char c = s[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != lowerPrefix[i]) return false;
    }
    return true;
}

// Appends the byte as "%XX", in capitals.
inline void appendPercentEscape(std::string& out, unsigned char c) {
    static constexpr char hex[] = "0123456789ABCDEF";
    out += '%';
    out += hex[c >> 4];
    out += hex[c & 15];
}

// Whether the byte is one of the unreserved characters (ASCII letters and digits, "-", ".", "_",
// "~"), which stand as they are anywhere in an address.
inline bool isUnreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~';
}

// The text with every byte but the unreserved characters written as %XX: whatever it holds, it stays
// one name inside the address it is put into and changes nothing else of it.
inline std::string percentEncoded(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (isUnreserved(c))
            out += ch;
        else
            appendPercentEscape(out, c);
    }
    return out;
}

// The path with every byte but the unreserved characters and the "/" separators written as %XX, so
// a server or a browser gets the names exactly as they are. With encodeLeadingSlash a "/" at the very
// start is written as %2F too.
inline std::string percentEncodedPath(std::string_view path, bool encodeLeadingSlash) {
    std::string out;
    out.reserve(path.size());
    for (std::size_t i = 0; i < path.size(); ++i) {
        const auto c = static_cast<unsigned char>(path[i]);
        if (isUnreserved(c) || (c == '/' && (i > 0 || !encodeLeadingSlash)))
            out += static_cast<char>(c);
        else
            appendPercentEscape(out, c);
    }
    return out;
}

// An address as lines and files the program writes show it: a password in it becomes "***", the user
// name stays ("FTP://user:***@host/path"); the address itself is used as written. An operator types a
// password as it is, "/", "?" and "#" included, so the password runs from the first ":" after the "//"
// that follows the scheme to the last "@" of the address, wherever a URL parser would end the
// authority: a mask that hides more than the password is better than one that shows part of it.
// Without that "//" (a "//" further on is the password's or the path's) the same holds from the
// address's start, but for a mail address ("mailto:"), whose mailbox is no log-in. An address with no
// ":" before its last "@" has no password and is shown as it is.
std::string addressShown(std::string_view url);

// An address as it goes on the wire, the way browsers and Windows' Internet functions send what an
// operator typed: each byte a URL cannot carry as it stands (a blank, a control character, a byte
// beyond ASCII, '"', '<', '>', '\\', '^', '`', '{', '|', '}') becomes %XX, as does a '%' that begins
// no %XX; an existing %XX and every character with a meaning in a URL stay as they are.
std::string addressSent(std::string_view typed);

}  // namespace tarnwick
