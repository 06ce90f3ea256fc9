// Addresses as the program writes them (no password in clear, whatever the address's shape) and as it
// sends them (every byte checked against the characters a URL carries as they stand).

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <string_view>

#include "runtime/address_text.h"

namespace tarnwick {
namespace {

TEST(AddressShown, APasswordIsMaskedHoweverTheAddressParses) {
    struct Case {
        const char* typed;
        const char* shown;
    } cases[] = {
        // A password holding what a URL parser would take for the end of the authority.
        {"FTP://user:ab#cd@host/path", "FTP://user:***@host/path"},
        {"FTP://user:ab?cd@host/path", "FTP://user:***@host/path"},
        {"FTP://user:ab/cd@host/path", "FTP://user:***@host/path"},
        {"FTP://user:ab@cd@host/path", "FTP://user:***@host/path"},
        {"FTP://user:ab:cd@host/path", "FTP://user:***@host/path"},
        {"FTP://user:ab%23cd@host/path", "FTP://user:***@host/path"},
        {"FTP://user:/?#@host/path", "FTP://user:***@host/path"},
        // A user name holding them stays shown; one holding ":" cannot be told from the password's start.
        {"ftp://us@er:pw@host/p", "ftp://us@er:***@host/p"},
        {"ftp://us/er:pw@host/p", "ftp://us/er:***@host/p"},
        {"ftp://us?er:pw@host/p", "ftp://us?er:***@host/p"},
        {"ftp://us#er:pw@host/p", "ftp://us#er:***@host/p"},
        {"ftp://us:er:pw@host/p", "ftp://us:***@host/p"},
        // Ports, an IPv6 host, the scheme in either case, an empty password or user.
        {"ftp://ann:n0de-pw@127.0.0.1:2121/pub/x.mp3", "ftp://ann:***@127.0.0.1:2121/pub/x.mp3"},
        {"http://user:pw@[::1]:8080/x", "http://user:***@[::1]:8080/x"},
        {"HTTP://user:pa55word@news.example/n1.mp3", "HTTP://user:***@news.example/n1.mp3"},
        {"http://user:pa55word@news.example/n1.mp3", "http://user:***@news.example/n1.mp3"},
        {"Ftp://user:pw@host", "Ftp://user:***@host"},
        {"ftp://user:@host/x", "ftp://user:***@host/x"},
        {"http://:pw@host/x", "http://:***@host/x"},
        // An "@" after the password, in the path or the query: the password may hold "/", "?" and "#",
        // so the mask runs to the last "@", more than the password rather than less.
        {"ftp://u:p@ss@host:2121/x@y.mp3", "ftp://u:***@y.mp3"},
        {"http://host:8080/x@y.mp3", "http://host:***@y.mp3"},
        {"http://news.example/a:b@c.mp3", "http://news.example/a:***@c.mp3"},
        {"http://news.example?who=a:b@c", "http://news.example?who=a:***@c"},
        // No password: as typed.
        {"http://user@news.example/n1.mp3", "http://user@news.example/n1.mp3"},
        {"http://news.example/a@b.mp3", "http://news.example/a@b.mp3"},
        {"http://news.example:8080/n1.mp3", "http://news.example:8080/n1.mp3"},
        {"http://[::1]:8080/x", "http://[::1]:8080/x"},
        {"file:///home/ann/a:b.html", "file:///home/ann/a:b.html"},
        {"mailto:author@example.org?subject=%20Tarnwick", "mailto:author@example.org?subject=%20Tarnwick"},
        {"Enter Your URL here", "Enter Your URL here"},
        {"", ""},
        // Without "//" (mistyped), from the address's start. A "//" further on, in the password or
        // the path, opens no authority.
        {"http:/user:pw@host/x", "http:***@host/x"},
        {"ann:pw@host/x.mp3", "ann:***@host/x.mp3"},
        {"http:\\\\user:pw@host/x", "http:***@host/x"},
        {"http:/user:a//b@host/x", "http:***@host/x"},
        {"ftp:ann:pw@host//pub/x.mp3", "ftp:***@host//pub/x.mp3"},
        {"ftp:ann:pw@host//pub/x@y.mp3", "ftp:***@y.mp3"},
        {"http://user:a//b@host/x", "http://user:***@host/x"},
        {"ftp://ann:pw@host//pub/x@y.mp3", "ftp://ann:***@y.mp3"},
    };
    for (const Case& c : cases) EXPECT_EQ(addressShown(c.typed), c.shown) << c.typed;
}

// Every byte through the escaping of a name and of a path, against the unreserved characters as the
// standard for addresses lists them: a letter outside them that stayed as it is (a "\" in a callsign,
// say) would change the address it is put into.
TEST(PercentEncoded, EveryByteButTheUnreservedOnesIsEscaped) {
    static constexpr std::string_view kUnreserved =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~";
    for (int b = 0; b < 256; ++b) {
        const char c = static_cast<char>(b);
        const std::string byte(1, c);
        char escaped[4];
        std::snprintf(escaped, sizeof escaped, "%%%02X", b);
        const bool kept = kUnreserved.find(c) != std::string_view::npos;
        const std::string name = kept ? byte : escaped;
        EXPECT_EQ(percentEncoded("a" + byte + "z"), "a" + name + "z") << "byte " << b;
        // In a path "/" separates names and stays, but at the start when it is to be escaped there.
        const std::string inPath = c == '/' ? byte : name;
        EXPECT_EQ(percentEncodedPath("a" + byte + "z", true), "a" + inPath + "z") << "byte " << b;
        EXPECT_EQ(percentEncodedPath(byte + "z", false), inPath + "z") << "byte " << b;
        EXPECT_EQ(percentEncodedPath(byte + "z", true), name + "z") << "byte " << b;
    }
}

// The characters a URL carries as they stand: the unreserved ones and the delimiters of its parts. Every
// other byte goes out as %XX; '%' stays only where it begins a %XX.
bool carriedAsItStands(unsigned char c) {
    static constexpr std::string_view kKept =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~:/?#[]@!$&'()*+,;=";
    return c != 0 && kKept.find(static_cast<char>(c)) != std::string_view::npos;
}

TEST(AddressSent, EveryByteGoesOutAsItStandsOrAsItsEscape) {
    for (int b = 0; b < 256; ++b) {
        const auto c = static_cast<unsigned char>(b);
        char escaped[4];
        std::snprintf(escaped, sizeof escaped, "%%%02X", b);
        const std::string expected =
            "http://h/a" + (carriedAsItStands(c) ? std::string(1, static_cast<char>(c)) : std::string(escaped)) + "z";
        EXPECT_EQ(addressSent("http://h/a" + std::string(1, static_cast<char>(c)) + "z"), expected) << "byte " << b;
    }
}

TEST(AddressSent, APercentStaysOnlyWhereItBeginsAnEscape) {
    const std::pair<const char*, const char*> cases[] = {
        {"%41", "%41"},      {"%a5%Fe%09", "%a5%Fe%09"}, {"%2G", "%252G"}, {"%G2", "%25G2"},
        {"%g2", "%25g2"},    {"%%41", "%25%41"},         {"%", "%25"},     {"x%4", "x%254"},
        {"%/2", "%25/2"},    {"%:2", "%25:2"},           {"%@2", "%25@2"}, {"%`2", "%25%602"},
        {"100%", "100%25"},  {"%41%", "%41%25"},
    };
    for (const auto& [typed, sent] : cases) EXPECT_EQ(addressSent(typed), sent) << typed;
}

// What a URL cannot carry as it stands goes out as %XX, as browsers send it; the rest as typed.
TEST(AddressSent, EscapesWhatAUrlCannotCarryAndKeepsTheRest) {
    const std::pair<const char*, const char*> cases[] = {
        {"http://host/files/my news.mp3", "http://host/files/my%20news.mp3"},
        {"http://host/files/my%20news.mp3", "http://host/files/my%20news.mp3"},  // escaped already
        {"http://host/a%2fb%C3%A9.mp3", "http://host/a%2fb%C3%A9.mp3"},
        {"http://host/100%.mp3", "http://host/100%25.mp3"},
        {"http://host/%zz%4", "http://host/%25zz%254"},
        {"http://host/%", "http://host/%25"},
        {"http://host/caf\xc3\xa9 \"new\".mp3", "http://host/caf%C3%A9%20%22new%22.mp3"},
        {"http://host/<a>\\b^c`d{e|f}.mp3", "http://host/%3Ca%3E%5Cb%5Ec%60d%7Be%7Cf%7D.mp3"},
        {"http://host/tab\there\x7f\x01", "http://host/tab%09here%7F%01"},
        // What has a meaning in an address stays: log-in, port, query, fragment, and every other sign.
        {"FTP://ann:pw@host:2121/pub/x.mp3?a=1&b=[2];c=$'()*+,!~#top",
         "FTP://ann:pw@host:2121/pub/x.mp3?a=1&b=[2];c=$'()*+,!~#top"},
        {"", ""},
    };
    for (const auto& [typed, sent] : cases) EXPECT_EQ(addressSent(typed), sent) << typed;
}

}  // namespace
}  // namespace tarnwick
