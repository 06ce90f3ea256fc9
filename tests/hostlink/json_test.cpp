/*
 * Tests the JSON helpers the host link uses. dumpJson writes one line in key insertion order, and
 * parseJson reads it back or throws a JsonError with a one-line message. Nesting depth is bounded
 * by kJsonMaxDepth. hostValueFromJson and hostArgsFromJson narrow parsed values to HostValue,
 * which holds only whole numbers, text, booleans and null.
 */
#include "hostlink/json.h"

#include <gtest/gtest.h>

#include <string>

#include "hostlink/host_state.h"

namespace tarnwick {
namespace {

TEST(Json, ALineKeepsItsKeyOrderTextsAndNumbersOnOneLine) {
    Json j = Json::object();
    j["seq"] = 12;
    j["time"] = "2026-12-13T10:00:15.204";
    // -9007199254740993 is one past 2^53 (9007199254740992), so it cannot be held as a double; the
    // round trip below proves it stays a whole number.
    j["args"] = Json::array({true, -9007199254740993LL, "a \"quoted\"\\ line\r\nnext\ttab\x01"});
    j["nested"] = {{"x", nullptr}, {"y", 1.5}};
    const std::string text = dumpJson(j);
    EXPECT_EQ(text.find('\n'), std::string::npos);
    EXPECT_EQ(text.rfind("{\"seq\":12,\"time\":", 0), 0u);
    EXPECT_NE(text.find(R"(line\r\nnext\ttab\u0001")"), std::string::npos) << text;
    EXPECT_EQ(parseJson(text), j);
    EXPECT_EQ(dumpJson(parseJson(text)), text);
}

TEST(Json, BytesThatAreNotUtf8AreWrittenAsReplacementCharacters) {
    // A stranger's Latin-1 byte must not make the line unwritable, nor reach the other end as it is.
    const std::string text = dumpJson(Json::array({std::string("caf\xE9 \xC3\xA9")}));
    // The lone byte 0xE9 is no valid UTF-8 and becomes the three-byte replacement character; the
    // valid two-byte sequence after it is kept as it is.
    EXPECT_EQ(text, "[\"caf\xEF\xBF\xBD \xC3\xA9\"]");
    EXPECT_EQ(parseJson(text).at(0), "caf\xEF\xBF\xBD \xC3\xA9");
    EXPECT_EQ(parseJson(R"("\u00e9\u20ac\ud83d\ude00\/")"), "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80/");
}

TEST(Json, AMalformedLineIsOneClearError) {
    // The list covers truncation, trailing commas, a leading zero, a bare minus sign, trailing
    // text, non-string keys, a raw newline in a string, bad or short escapes, an invalid byte, a
    // lone high surrogate, and numbers out of the double's range.
    const char* bad[] = {"",          "{",          "[1,]",     "{\"a\" 1}",    "\"open",    "tru",
                         "01",        "1.",         "-",        "[1] x",        "{1:2}",     "\"a\nb\"",
                         "\"\\x\"",   "\"\\u12\"",  "{\"a\":1,}", "nul",        "\"\xff\"",  "\"\\ud800x\"",
                         "1e400",     "[-1e999]"};
    for (const char* text : bad) {
        try {
            parseJson(text);
            ADD_FAILURE() << "accepted: " << text;
        } catch (const JsonError& e) {
            const std::string what = e.what();
            // Every message starts with "bad JSON", is one line, and names no exception class of
            // the underlying library.
            EXPECT_EQ(what.rfind("bad JSON", 0), 0u) << what;
            EXPECT_EQ(what.find('\n'), std::string::npos) << what;
            EXPECT_EQ(what.find("json.exception"), std::string::npos) << what;
        }
    }
    try {
        // A long text with a bad byte at its end: the error shows where the reading stopped, not the text.
        parseJson("{\"chat\":\"" + std::string(100000, 'a') + "\xe9\"}");
        ADD_FAILURE();
    } catch (const JsonError& e) {
        // The message gives the offset and only the tail of what was read (38 of the 100000
        // letters), so a long line cannot flood the error.
        EXPECT_EQ(std::string(e.what()),
                  "bad JSON at offset 100011: syntax error while parsing value - invalid string: ill-formed UTF-8 byte; "
                  "last read: '..." + std::string(38, 'a') + "\xe9\"'");
    }
    try {
        parseJson("{\"id\":1,\x1b[2J}");
        ADD_FAILURE();
    } catch (const JsonError& e) {
        // The offending byte is named, not written out.
        EXPECT_EQ(std::string(e.what()).find('\x1b'), std::string::npos) << e.what();
    }
}

TEST(Json, NestingIsBounded) {
    auto nested = [](int depth, char open, char close) { return std::string(depth, open) + std::string(depth, close); };
    // kJsonMaxDepth levels are accepted and one more is rejected; so are 100000 unclosed brackets
    // and objects nested one level too deep.
    EXPECT_NO_THROW(parseJson(nested(kJsonMaxDepth, '[', ']')));
    EXPECT_THROW(parseJson(nested(kJsonMaxDepth + 1, '[', ']')), JsonError);
    EXPECT_THROW(parseJson(std::string(100000, '[')), JsonError);
    std::string objects;
    for (int i = 0; i <= kJsonMaxDepth; ++i) objects += "{\"a\":";
    objects += "1" + std::string(kJsonMaxDepth + 1, '}');
    EXPECT_THROW(parseJson(objects), JsonError);
}

TEST(Json, CallValuesAreWholeNumbersTextsBooleansOrNothing) {
    // The largest 64-bit signed value is accepted. One more, and the unsigned maximum, are
    // rejected. So are 1e3 and 0.5 (only integer literals count), arrays and objects.
    EXPECT_EQ(hostValueFromJson(parseJson("9223372036854775807")), HostValue(9223372036854775807LL));
    EXPECT_EQ(hostValueFromJson(parseJson("-3")), HostValue(-3LL));
    EXPECT_EQ(hostValueFromJson(parseJson("\"x\"")), HostValue(std::string("x")));
    EXPECT_EQ(hostValueFromJson(parseJson("true")), HostValue(true));
    EXPECT_EQ(hostValueFromJson(parseJson("null")), HostValue());
    for (const char* other : {"9223372036854775808", "18446744073709551615", "1e3", "0.5", "[]", "{}"})
        EXPECT_THROW(hostValueFromJson(parseJson(other)), HostError) << other;
    // Call arguments must be an array, so an object is refused.
    EXPECT_THROW(hostArgsFromJson(parseJson("{\"a\":1}")), HostError);
    // jsonWhole gives no value for a number above the signed 64-bit range, rather than a wrapped
    // one.
    EXPECT_EQ(jsonWhole(parseJson("18446744073709551615")), std::nullopt);
}

}  // namespace
}  // namespace tarnwick
