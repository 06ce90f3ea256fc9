// Addresses as the program sends them.

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "runtime/address_text.h"

namespace tarnwick {
namespace {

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
