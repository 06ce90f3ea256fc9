/*
 * Checks ToolSettingsFile, the reader and writer of a tool's settings file, and the helpers around
 * it. Keys are read only from the [SETTINGS] section, case-blind, with the first line winning.
 * Values are trimmed of blanks and one pair of quotes, then cut to the buffer size less one. A
 * file may be UTF-8, Windows-1252 or UTF-16, and a save keeps that encoding along with the file's
 * line ends and any lines it does not own. Saves go through a temporary file that start-up later
 * cleans up, and the file is read when the object is constructed. SettingsTable binds controls to
 * keys for load and store, while settingsDirectory, mapWindowsPath and leadingNumber place files
 * and parse numbers. Each fixture test works in a fresh folder of its own and compares the raw
 * bytes on disk.
 */
#include "settings/settings_file.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "controls/controls.h"
#include "support/scoped_env.h"

namespace tarnwick {
namespace {

namespace fs = std::filesystem;
using testing::ScopedEnv;

// Each test gets its own empty folder, so files, temporaries and directory listings never leak
// from one test into another.
class SettingsFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the six X's in place and creates the folder with mode 0700, so tmpl
        // holds the real name afterwards.
        char tmpl[] = "/tmp/tw-settings-XXXXXX";
        // A failed ASSERT in SetUp ends the test before its body runs, so no test touches a folder
        // that was never made.
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
    }
    // remove_all deletes links without following them, and everything a test makes, links
    // included, lies inside dir_.
    void TearDown() override { fs::remove_all(dir_); }

    // The default name matches the one most tests pass to ToolSettingsFile, so path() is the file
    // under test.
    std::string path(const std::string& name = "tool.ini") const { return dir_ + "/" + name; }
    // Binary mode writes the bytes exactly as given, with no line-end translation, and replaces
    // any earlier content.
    void put(const std::string& text, const std::string& name = "tool.ini") const {
        std::ofstream(path(name), std::ios::binary) << text;
    }
    // Reads the file back byte for byte, so tests can compare encodings, byte-order marks and line
    // ends exactly.
    std::string get(const std::string& name = "tool.ini") const {
        std::ifstream in(path(name), std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // Lists only the top level of the folder, in no set order; callers either sort the result or
    // only count it.
    std::vector<std::string> entries() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename());
        return names;
    }

    std::string dir_;
};

// Lines before any section header and lines in other sections are ignored, and "[settings]"
// matches the section name case-blind.
TEST_F(SettingsFileTest, ReadsWithProfileSemantics) {
    put("; kept comment\n"
        "ONLYOUTSIDE=x\n"
        "[Other]\n"
        "CHECK1=other section\n"
        "[settings]\n"
        "check1=1\n"
        "Check1=second line loses\n"
        "  Text9  = keep blanks \n"
        "EMPTY=\n"
        "CRLF=win\r\n"
        "A=b=c\n"
        "no equals sign\n");
    // The third argument is the folder, so the path is dir_ plus "/" plus the name, and 256 is the
    // buffer size that limits values.
    ToolSettingsFile f("tool.ini", 256, dir_);
    EXPECT_EQ(f.path(), path());
    struct Case {
        const char* key;
        const char* def;
        const char* want;
    } cases[] = {
        {"Check1", "0", "1"},  // case-blind, first line wins, other sections ignored
        {"CHECK1", "0", "1"},
        {"text9", "", "keep blanks"},    // blanks round the key and the value ignored
        {"EMPTY", "dflt", ""},           // present but empty is not missing
        {"CRLF", "", "win"},
        {"A", "", "b=c"},
        {"ONLYOUTSIDE", "def", "def"},
        {"MISSING", "lit default", "lit default"},
        {"no equals sign", "d", "d"},
    };
    // A line without "=" is never taken as a key, so "no equals sign" falls back to its default.
    for (const Case& c : cases) EXPECT_EQ(f.read(c.key, c.def), c.want) << c.key;
}

// The forms a settings file comes in: line ends of each kind, ANSI text, Notepad's "Unicode".
struct FileForm {
    const char* name;
    std::vector<std::string> breaks;  // the line ends, taken in turn
    bool unicode;                     // UTF-16 behind its byte-order mark
    // The Windows-1252 line holds bytes that are not valid UTF-8, and the UTF-16 one holds a
    // non-ASCII character, so each form is detected as its own encoding.
    std::string firstLine;            // a line that makes the file what it is, or ""
    SettingsEncoding encoding;
};
// Seven forms; every test that loops over them rewrites tool.ini and builds a new reader for each
// form, so detection starts fresh every time.
const FileForm kForms[] = {
    {"LF", {"\n"}, false, "", SettingsEncoding::Utf8},
    {"CR LF", {"\r\n"}, false, "", SettingsEncoding::Utf8},
    {"CR only", {"\r"}, false, "", SettingsEncoding::Utf8},
    {"mixed", {"\r", "\n", "\r\n"}, false, "", SettingsEncoding::Utf8},
    {"Windows-1252", {"\r\n"}, false, "; Ren\xE9 \x80", SettingsEncoding::Windows1252},
    {"UTF-16", {"\r\n"}, true, "; Ren\xE9", SettingsEncoding::Utf16},
    {"UTF-16, CR only", {"\r"}, true, "", SettingsEncoding::Utf16},
};

// UTF-16 little-endian bytes behind the byte-order mark.
std::string unicodeFile(const std::u16string& text) {
    // The byte-order mark FF FE marks little-endian UTF-16, so each code unit follows as its low
    // byte and then its high byte; for example, u'A' becomes 41 00.
    std::string out = "\xFF\xFE";
    for (char16_t u : text) {
        out += static_cast<char>(u & 0xFF);
        out += static_cast<char>(u >> 8);
    }
    return out;
}

// The bytes of a file holding these lines (Latin-1 text) in the given form.
std::string fileBytes(const FileForm& form, std::vector<std::string> lines) {
    // The form's marker line goes in front of the caller's lines, ahead of the [SETTINGS] header.
    if (!form.firstLine.empty()) lines.insert(lines.begin(), form.firstLine);
    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i) text += lines[i] + form.breaks[i % form.breaks.size()];
    // Non-Unicode forms keep the lines as single bytes, which read as Windows-1252 or UTF-8
    // depending on their content.
    if (!form.unicode) return text;
    std::u16string wide;
    // The cast through unsigned char widens a byte such as E9 to the code unit 00E9 rather than a
    // sign-extended FFE9, so Latin-1 maps one to one.
    for (char c : text) wide += static_cast<char16_t>(static_cast<unsigned char>(c));
    return unicodeFile(wide);
}

// After the key, blanks (space, tab, vertical tab) are trimmed from both ends of the value. Then
// one matching pair of single or double quotes is removed. A lone or mismatched quote stays, and
// so do blanks inside the value.
TEST_F(SettingsFileTest, ValuesReadAsWindowsGivesThemOutInEveryFormOfFile) {
    struct Case {
        const char* line;
        const char* key;
        const char* want;
    } cases[] = {
        {"TEXT4 = C:\\News1.mp3", "TEXT4", "C:\\News1.mp3"},
        {"CALLSIGN=N0CALL   ", "CALLSIGN", "N0CALL"},
        {"TAB=\tN0CALL\t", "TAB", "N0CALL"},
        {"VT=\v x \v", "VT", "x"},
        {" \vSPACED\t = v", "SPACED", "v"},
        {"INNER=a  b", "INNER", "a  b"},
        {"DTMFINFO3='AA'", "DTMFINFO3", "AA"},
        {"TEXT5=\"C:\\My News\\News1.mp3\"", "TEXT5", "C:\\My News\\News1.mp3"},
        {"KEPT=\" a \"", "KEPT", " a "},
        {"OUTSIDE =  ' a ' \t", "OUTSIDE", " a "},
        {"ONEPAIR=\"\"x\"\"", "ONEPAIR", "\"x\""},
        {"NOTHING=''", "NOTHING", ""},
        {"LONE=\"", "LONE", "\""},
        {"LONE2= ' ", "LONE2", "'"},
        {"MISMATCHED='AA\"", "MISMATCHED", "'AA\""},
        {"OPEN=\"AA", "OPEN", "\"AA"},
        {"CLOSE=AA'", "CLOSE", "AA'"},
        {"PART=a \"b\"", "PART", "a \"b\""},
        {"EQUALS = b=c ", "EQUALS", "b=c"},
        {"BLANKS=   ", "BLANKS", ""},
    };
    // Every case shares one [SETTINGS] section, so any line that swallows its neighbour would
    // break later cases as well.
    std::vector<std::string> lines = {"[SETTINGS]"};
    for (const Case& c : cases) lines.push_back(c.line);
    // The same lines are checked in all seven forms, so trimming and quote rules must not depend
    // on the encoding or the line ends.
    for (const FileForm& form : kForms) {
        put(fileBytes(form, lines));
        ToolSettingsFile f("tool.ini", 256, dir_);
        EXPECT_EQ(f.encoding(), form.encoding) << form.name;
        for (const Case& c : cases) EXPECT_EQ(f.read(c.key, "default"), c.want) << form.name << ": " << c.line;
        // A default is given back as it stands.
        for (const char* def : {" ", " x ", "'AA'", "\""}) EXPECT_EQ(f.read("MISSING", def), def) << form.name;
    }
}

// A value is written as typed; blanks at its ends and a pair of quotes around it do not come back,
// as an operator sees after a restart on Windows.
TEST_F(SettingsFileTest, AValueIsWrittenAsTypedAndReadsBackWithoutOuterBlanksAndQuotes) {
    struct Case {
        const char* typed;
        const char* readBack;
    } cases[] = {
        {"  N0CALL\t", "N0CALL"}, {"'AA'", "AA"}, {"\" C:\\My News\\a.mp3 \"", " C:\\My News\\a.mp3 "},
        {"\"", "\""},             {"'AA\"", "'AA\""}, {" ", ""},
        {"a  b", "a  b"},
    };
    // No file exists yet, so the save creates one: a [SETTINGS] header, CR LF line ends, and each
    // value stored byte for byte as typed.
    ToolSettingsFile f("tool.ini", 256, dir_);
    std::string want = "[SETTINGS]\r\n";
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        f.write("K" + std::to_string(i), cases[i].typed);
        want += "K" + std::to_string(i) + "=" + cases[i].typed + "\r\n";
    }
    ASSERT_TRUE(f.save()) << f.error();
    EXPECT_EQ(get(), want);
    // A second reader built from disk sees what a restart would see, rather than the first
    // object's pending writes.
    ToolSettingsFile back("tool.ini", 256, dir_);
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(back.read("K" + std::to_string(i), "d"), cases[i].readBack) << cases[i].typed;
}

// A rewritten key loses its old spacing and quotes, but every other line keeps its exact bytes. A
// new key goes after the section's last key line, ahead of the blank line that closes the section.
TEST_F(SettingsFileTest, SaveKeepsTheFormOfTheFileAndEveryLineItDoesNotOwn) {
    const std::vector<std::string> before = {"; by hand", "[SETTINGS]", "TEXT4 = 'old' ", "OTHER=  \"kept\"  ", "",
                                             "[MORE]", "X= 1"};
    const std::vector<std::string> after = {"; by hand",    "[SETTINGS]", "TEXT4=new value", "OTHER=  \"kept\"  ",
                                            "NEW= typed ", "",           "[MORE]",          "X= 1"};
    for (const FileForm& form : kForms) {
        // In the mixed form the added line would take its neighbour's line end, which differs from
        // the cycled end fileBytes would give it.
        if (form.breaks.size() != 1) continue;  // a new line takes the end of the line before it
        put(fileBytes(form, before));
        ToolSettingsFile f("tool.ini", 256, dir_);
        EXPECT_EQ(f.read("TEXT4", ""), "old") << form.name;
        f.write("TEXT4", "new value");
        f.write("NEW", " typed ");
        ASSERT_TRUE(f.save()) << form.name << f.error();
        EXPECT_EQ(get(), fileBytes(form, after)) << form.name;
        // An empty notice means nothing had to be replaced to fit the file's encoding.
        EXPECT_EQ(f.notice(), "") << form.name;
        ToolSettingsFile back("tool.ini", 256, dir_);
        EXPECT_EQ(back.encoding(), form.encoding) << form.name;
        EXPECT_EQ(back.read("TEXT4", ""), "new value") << form.name;
        EXPECT_EQ(back.read("OTHER", ""), "kept") << form.name;
        EXPECT_EQ(back.read("NEW", ""), "typed") << form.name;
        // X sits under [MORE], so it stays invisible even after the section is rewritten.
        EXPECT_EQ(back.read("X", "none"), "none") << form.name;
    }
}

// What a save adds never runs into a line, and what it cannot read as characters it writes back as
// it found it.
TEST_F(SettingsFileTest, SaveAddsWholeLinesAndKeepsWhatItCannotReadAsCharacters) {
    // 0xD800 is a high surrogate with no low half, so it reads as U+FFFD. Its original code units
    // still go back to disk unchanged.
    const std::u16string odd = std::u16string(u"ODD=") + char16_t(0xD800) + u"x\r\n";
    struct Case {
        const char* name;
        std::string stored;
        std::string saved;  // after K is written as "v"
        const char* key;
        std::string read;
    } cases[] = {
        {"CR only, no end on the last line", "[SETTINGS]\rA=1", "[SETTINGS]\rA=1\rK=v\r", "A", "1"},
        {"CR only, another section", "[OTHER]\rA=1\r", "[OTHER]\rA=1\r[SETTINGS]\rK=v\r", "A", ""},
        {"CR then CR LF", "[SETTINGS]\rA=1\r\r\nB=2", "[SETTINGS]\rA=1\r\r\nB=2\rK=v\r", "B", "2"},
        {"only the byte-order mark", "\xFF\xFE", unicodeFile(u"[SETTINGS]\r\nK=v\r\n"), "A", ""},
        {"characters beyond ANSI", unicodeFile(u"[SETTINGS]\r\nNAME= \"Ren\u00e9 \u20ac \U0001F600\" \r\n"),
         unicodeFile(u"[SETTINGS]\r\nNAME= \"Ren\u00e9 \u20ac \U0001F600\" \r\nK=v\r\n"), "NAME",
         "Ren\u00e9 \u20ac \U0001F600"},
        {"a lone surrogate and a byte left over", unicodeFile(u"[SETTINGS]\r\n" + odd) + "\x41",
         unicodeFile(u"[SETTINGS]\r\n" + odd + u"K=v\r\n") + "\x41", "ODD", "\uFFFDx"},
    };
    // Every case is read before and after the save, so a save must never change how an existing
    // key reads.
    for (const Case& c : cases) {
        put(c.stored);
        ToolSettingsFile f("tool.ini", 256, dir_);
        EXPECT_EQ(f.read(c.key, ""), c.read) << c.name;
        f.write("K", "v");
        ASSERT_TRUE(f.save()) << c.name << f.error();
        EXPECT_EQ(get(), c.saved) << c.name;
        ToolSettingsFile back("tool.ini", 256, dir_);
        EXPECT_EQ(back.read(c.key, ""), c.read) << c.name;
        EXPECT_EQ(back.read("K", ""), "v") << c.name;
    }
}

// Values are cut the way a C-style buffer is: 256 keeps 255 characters, and a buffer of 1 keeps
// none.
TEST_F(SettingsFileTest, ValuesAndDefaultsAreCutAtBufferLessOne) {
    struct Case {
        int buffer;
        std::size_t stored, want;
    } cases[] = {{256, 300, 255}, {256, 255, 255}, {1000, 1200, 999}, {1000, 999, 999}, {250, 250, 249}, {1, 5, 0}};
    for (const Case& c : cases) {
        std::string value(c.stored, 'v');
        // A distinct first character makes sure the cut keeps the head of the value, not its tail.
        value[0] = 'S';
        // The quoted copy carries blanks and quotes around the same value, so the cut applies to
        // the value left after stripping.
        put("[SETTINGS]\nLONG=" + value + "\nQUOTED = \"" + value + "\" \n");
        ToolSettingsFile f("tool.ini", c.buffer, dir_);
        EXPECT_EQ(f.read("LONG", ""), value.substr(0, c.want)) << c.buffer << "/" << c.stored;
        // The cut applies to the value given out, after its blanks and quotes are gone.
        EXPECT_EQ(f.read("QUOTED", ""), value.substr(0, c.want)) << "quoted " << c.buffer << "/" << c.stored;
        // A default longer than the buffer is cut the same way as a stored value.
        EXPECT_EQ(f.read("MISSING", value), value.substr(0, c.want)) << "default " << c.buffer;
    }
}

// Write replaces the first line of the key case-blind, under the spelling just written, and keeps
// that line's CR LF end. A later duplicate, and the same key in another section, stay as they are.
TEST_F(SettingsFileTest, WriteKeepsForeignLinesAndReplacesFirstLineOfKey) {
    put("; comment\n"
        "[SETTINGS]\r\n"
        "check1=0\r\n"
        "UNKNOWN=stays\n"
        "CHECK1=duplicate stays\n"
        "\n"
        "[OTHER]\n"
        "TEXT1=foreign\n");
    ToolSettingsFile f("tool.ini", 256, dir_);
    f.write("CHECK1", "1");
    // The new Text1 line goes after the last key line of [SETTINGS] and takes that line's LF end.
    f.write("TEXT1", "new");
    f.write("Text1", "newer");  // same key, other spelling: replaces, keeps the later spelling
    // A read sees a pending write before any save.
    EXPECT_EQ(f.read("check1", "x"), "1");
    ASSERT_TRUE(f.save()) << f.error();
    EXPECT_EQ(get(),
              "; comment\n"
              "[SETTINGS]\r\n"
              "CHECK1=1\r\n"
              "UNKNOWN=stays\n"
              "CHECK1=duplicate stays\n"
              "Text1=newer\n"
              "\n"
              "[OTHER]\n"
              "TEXT1=foreign\n");
}

TEST_F(SettingsFileTest, WriteCreatesTheSectionWhenMissing) {
    // The last line has no line end, so the save gives "A=1" one before adding the section; the
    // appended lines use the file's LF.
    put("[OTHER]\nA=1");  // no final line break
    ToolSettingsFile f("tool.ini", 256, dir_);
    f.write("LEFT", "300");
    f.write("TOP", "400");
    ASSERT_TRUE(f.save()) << f.error();
    EXPECT_EQ(get(), "[OTHER]\nA=1\n[SETTINGS]\nLEFT=300\nTOP=400\n");
}

TEST_F(SettingsFileTest, LineBreaksInValuesBecomeBlanks) {
    ToolSettingsFile f("tool.ini", 256, dir_);
    // Each break becomes blanks: CR LF gives two, a lone LF or CR gives one, which is why "line
    // one" is followed by two blanks.
    f.write("TEXT1", "line one\r\nline two\nthree\r");
    f.write("TEXT2", "after");
    ASSERT_TRUE(f.save()) << f.error();
    EXPECT_EQ(get(), "[SETTINGS]\r\nTEXT1=line one  line two three \r\nTEXT2=after\r\n");
    // TEXT2 still reads back, so no break inside a value could have split the file into extra
    // lines.
    ToolSettingsFile again("tool.ini", 256, dir_);
    EXPECT_EQ(again.read("TEXT2", ""), "after");
}

// The save reads the file again and applies only this object's own writes, so edits made by hand
// since construction survive.
TEST_F(SettingsFileTest, SaveKeepsHandEditsMadeSinceTheLoad) {
    put("[SETTINGS]\nMINE=old\nHIS=old\n");
    ToolSettingsFile f("tool.ini", 256, dir_);
    put("[SETTINGS]\nMINE=edited\nHIS=edited\nNEW=added\n");
    f.write("MINE", "tool");
    ASSERT_TRUE(f.save()) << f.error();
    EXPECT_EQ(get(), "[SETTINGS]\nMINE=tool\nHIS=edited\nNEW=added\n");
    // After the save, the object's view includes the line added by hand.
    EXPECT_EQ(f.read("NEW", ""), "added");
}

TEST_F(SettingsFileTest, FirstSaveCreatesPrivateFolderAndFile) {
    std::string sub = dir_ + "/a/b";
    // The folder a/b does not exist yet; it is only made when the first save happens.
    ToolSettingsFile f("tool.ini", 256, sub);
    EXPECT_EQ(f.read("KEY", "def"), "def");
    f.write("KEY", "v");
    ASSERT_TRUE(f.save()) << f.error();
    struct stat st{};
    ASSERT_EQ(::stat(sub.c_str(), &st), 0);
    // Only the owner may open the settings folder.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(ToolSettingsFile("tool.ini", 256, sub).read("KEY", ""), "v");
    // Only the settings file is left in the new folder, so the save's temporary was renamed or
    // removed.
    EXPECT_EQ(fs::directory_iterator(sub)->path().filename(), "tool.ini");  // no temporary left
}

TEST_F(SettingsFileTest, FailedSavesAreReportedAndLeaveTheOldFileWhole) {
    // A folder below a regular file cannot be made, even by root.
    put("[SETTINGS]\nK=old\n", "plain");
    // The folder lies below a regular file, so creating it fails with ENOTDIR, and the error names
    // the blocking path.
    ToolSettingsFile underFile("tool.ini", 256, path("plain") + "/sub");
    underFile.write("K", "new");
    EXPECT_FALSE(underFile.save());
    EXPECT_NE(underFile.error().find(path("plain")), std::string::npos) << underFile.error();
    EXPECT_NE(underFile.error().find(std::strerror(ENOTDIR)), std::string::npos) << underFile.error();

    // A write that fails half way (file size limit) leaves the old file and no temporary.
    const std::string old = "[SETTINGS]\nK=old\n";
    put(old);
    ToolSettingsFile f("tool.ini", 256, dir_);
    f.write("K", std::string(4096, 'x'));
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Past RLIMIT_FSIZE, SIGXFSZ would end the process by default. Ignoring it makes the write
    // fail with EFBIG instead.
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    // A 100-byte limit stops the 4096-byte value partway through the temporary file.
    small.rlim_cur = 100;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    bool ok = f.save();
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_FALSE(ok);
    EXPECT_NE(f.error().find(path()), std::string::npos) << f.error();
    EXPECT_NE(f.error().find(std::strerror(EFBIG)), std::string::npos) << f.error();
    EXPECT_EQ(get(), old);
    // Two entries mean the half-written temporary was removed after the failure.
    EXPECT_EQ(entries().size(), 2u);  // "plain" and the settings file
    ASSERT_TRUE(f.save()) << f.error();  // the write is still pending and goes out next time
    // The 4096 characters come back as 255 because the buffer is 256.
    EXPECT_EQ(ToolSettingsFile("tool.ini", 256, dir_).read("K", "").size(), 255u);

    // A settings "file" that cannot be read is never replaced.
    fs::create_directory(path("dir.ini"));
    ToolSettingsFile unreadable("dir.ini", 256, dir_);
    EXPECT_FALSE(unreadable.error().empty());
    unreadable.write("K", "v");
    EXPECT_FALSE(unreadable.save());
    EXPECT_TRUE(fs::is_directory(path("dir.ini")));
}

// The encoding is chosen from the stored bytes and kept on save. A character Windows-1252 cannot
// hold is written as "?", and the notice is set.
TEST_F(SettingsFileTest, KeepsTheEncodingTheFileWasStoredIn) {
    struct Case {
        const char* name;
        std::string stored;       // bytes on disk
        std::string readBack;     // NAME as read, UTF-8
        std::string written;      // new value of TEXT1
        std::string savedBytes;   // the file after the save
        bool lossy;
    } cases[] = {
        {"ansi from windows", "[SETTINGS]\r\nNAME=Ren\xE9 \x80\x85\r\n", "Ren\u00e9 \u20ac\u2026", "Caf\u00e9",
         "[SETTINGS]\r\nNAME=Ren\xE9 \x80\x85\r\nTEXT1=Caf\xE9\r\n", false},
        {"ansi cannot hold it", "[SETTINGS]\nNAME=\xE9t\xE9\n", "\u00e9t\u00e9", "\u0416\u00e9",
         "[SETTINGS]\nNAME=\xE9t\xE9\nTEXT1=?\xE9\n", true},
        {"utf-8 stays utf-8", "[SETTINGS]\nNAME=Ren\u00e9\n", "Ren\u00e9", "\u0416",
         "[SETTINGS]\nNAME=Ren\u00e9\nTEXT1=\u0416\n", false},
    };
    for (const Case& c : cases) {
        put(c.stored);
        ToolSettingsFile f("tool.ini", 256, dir_);
        EXPECT_EQ(f.read("NAME", ""), c.readBack) << c.name;
        f.write("TEXT1", c.written);
        ASSERT_TRUE(f.save()) << c.name << f.error();
        EXPECT_EQ(get(), c.savedBytes) << c.name;
        EXPECT_EQ(f.notice().empty(), !c.lossy) << c.name << f.notice();
        EXPECT_EQ(ToolSettingsFile("tool.ini", 256, dir_).read("NAME", ""), c.readBack) << c.name;
    }

    // A new file is UTF-8, and a value is cut by characters, never inside one.
    ToolSettingsFile fresh("new.ini", 4, dir_);
    fresh.write("K", "\u00e9\u00e9\u00e9\u00e9");
    ASSERT_TRUE(fresh.save()) << fresh.error();
    EXPECT_EQ(get("new.ini"), "[SETTINGS]\r\nK=\u00e9\u00e9\u00e9\u00e9\r\n");
    EXPECT_EQ(ToolSettingsFile("new.ini", 4, dir_).read("K", ""), "\u00e9\u00e9\u00e9");
}

// The 32 bytes where Windows-1252 is not Latin-1, each read as its character and written back as the
// same byte. The five bytes Windows leaves undefined read as the control character of their number and
// survive the round trip too; the C1 characters Windows-1252 has no byte for are written as "?", with
// a notice, never as a byte that reads back as another character.
TEST_F(SettingsFileTest, EveryWindows1252ByteBeyondLatin1IsReadAndWrittenAsItsCharacter) {
    const struct {
        unsigned char byte;
        std::string utf8;
    } rows[] = {
        {0x80, "\u20ac"}, {0x81, "\xC2\x81"}, {0x82, "\u201a"}, {0x83, "\u0192"}, {0x84, "\u201e"},
        {0x85, "\u2026"}, {0x86, "\u2020"},   {0x87, "\u2021"}, {0x88, "\u02c6"}, {0x89, "\u2030"},
        {0x8A, "\u0160"}, {0x8B, "\u2039"},   {0x8C, "\u0152"}, {0x8D, "\xC2\x8D"}, {0x8E, "\u017d"},
        {0x8F, "\xC2\x8F"}, {0x90, "\xC2\x90"}, {0x91, "\u2018"}, {0x92, "\u2019"}, {0x93, "\u201c"},
        {0x94, "\u201d"}, {0x95, "\u2022"},   {0x96, "\u2013"}, {0x97, "\u2014"}, {0x98, "\u02dc"},
        {0x99, "\u2122"}, {0x9A, "\u0161"},   {0x9B, "\u203a"}, {0x9C, "\u0153"}, {0x9D, "\xC2\x9D"},
        {0x9E, "\u017e"}, {0x9F, "\u0178"},
    };
    // Builds keys such as "R80" or "W9F": a one-letter prefix and two hex digits fit easily in the
    // 8-byte buffer with its terminator.
    auto key = [](const char* prefix, unsigned char b) {
        char buf[8];
        std::snprintf(buf, sizeof buf, "%s%02X", prefix, b);
        return std::string(buf);
    };
    std::string stored = "[SETTINGS]\r\n";
    // Each R key holds one raw byte, and those bytes make the file read as Windows-1252.
    for (const auto& r : rows) stored += key("R", r.byte) + "=" + static_cast<char>(r.byte) + "\r\n";
    put(stored);
    ToolSettingsFile f("tool.ini", 256, dir_);
    for (const auto& r : rows) EXPECT_EQ(f.read(key("R", r.byte), ""), r.utf8) << key("R", r.byte);

    std::string saved = stored;
    for (const auto& r : rows) {
        // The W values go in as UTF-8; since the file stays Windows-1252, each must come out as
        // the single byte it was read from.
        f.write(key("W", r.byte), r.utf8);
        saved += key("W", r.byte) + "=" + static_cast<char>(r.byte) + "\r\n";
    }
    ASSERT_TRUE(f.save()) << f.error();
    EXPECT_EQ(get(), saved);
    EXPECT_EQ(f.notice(), "");

    // That leaves 27 code points (32 less the five undefined bytes), each given as its two-byte
    // UTF-8 form C2 xx.
    std::string unheld;
    for (unsigned cp = 0x80; cp < 0xA0; ++cp)
        if (cp != 0x81 && cp != 0x8D && cp != 0x8F && cp != 0x90 && cp != 0x9D)
            unheld += {'\xC2', static_cast<char>(cp)};
    f.write("C1", unheld);
    ASSERT_TRUE(f.save()) << f.error();
    // Each of the 27 becomes one "?", and the lines saved before are unchanged.
    EXPECT_EQ(get(), saved + "C1=" + std::string(27, '?') + "\r\n");
    EXPECT_NE(f.notice(), "");
}

TEST_F(SettingsFileTest, ReadsOnlyRegularFilesOfAtMostOneMegabyte) {
    // Opening a FIFO for reading blocks until a writer arrives, so the reader must check the file
    // type before opening it.
    ASSERT_EQ(::mkfifo(path("fifo.ini").c_str(), 0600), 0);
    // The link is followed: its target, /dev/zero, is a character device that never ends.
    fs::create_symlink("/dev/zero", path("zero.ini"));
    // The header and K line come to 15 bytes, so big.ini is 15 bytes over 1 MiB, while fits.ini is
    // 1 MiB less one byte.
    put("[SETTINGS]\nK=v\n" + std::string(1 << 20, ';'), "big.ini");
    put("[SETTINGS]\nK=v\n" + std::string((1 << 20) - 16, ';'), "fits.ini");
    struct Case {
        const char* name;
        const char* why;  // "" when it reads
    } cases[] = {{"fifo.ini", "not a regular file"}, {"zero.ini", "not a regular file"},
                 {"big.ini", "larger than 1 MB"}, {"fits.ini", ""}};
    for (const Case& c : cases) {
        ToolSettingsFile f(c.name, 256, dir_);  // returns at once: a pipe or a device is not read
        EXPECT_EQ(f.error().empty(), std::string(c.why).empty()) << c.name << f.error();
        // find of an empty string returns 0, so for the readable case this check passes trivially.
        EXPECT_NE(f.error().find(c.why), std::string::npos) << c.name << f.error();
        EXPECT_EQ(f.read("K", "def"), *c.why ? "def" : "v") << c.name;
        f.write("K", "new");
        EXPECT_EQ(f.save(), !*c.why) << c.name;  // an unreadable "file" is never replaced
    }
    // Neither the FIFO nor the link was replaced by the save attempt.
    EXPECT_TRUE(fs::is_fifo(path("fifo.ini")));
    EXPECT_TRUE(fs::is_symlink(path("zero.ini")));
}

TEST_F(SettingsFileTest, StartUpRemovesOnlyItsOwnTemporariesAndOnlyInTheSettingsFolder) {
    // The settings file is a link into a folder of the operator's.
    fs::create_directory(path("elsewhere"));
    std::ofstream(path("elsewhere/real.ini")) << "[SETTINGS]\nK=v\n";
    fs::create_symlink(path("elsewhere/real.ini"), path("tool.ini"));
    // Both names are a dot, the settings file's name, ".tmp-", and six letters or digits, which is
    // the form start-up removes.
    put("half written", ".tool.ini.tmp-a1B2c3");
    put("half written", ".tool.ini.tmp-ZZZZZZ");
    // The operator's own copies, whatever their names look like.
    for (const char* name : {"tool.ini.backup", "tool.ini.2024v1", "tool.ini.a1B2c3", ".tool.ini.tmp-a1B2c",
                             ".tool.ini.tmp-a1B2c34", "tool.ini.tmp-a1B2c3", ".other.ini.tmp-a1B2c3",
                             "elsewhere/.real.ini.tmp-a1B2c3", "elsewhere/real.ini.before"})
        put("someone's", name);
    // A folder is never removed, even when its name has the temporary's form.
    fs::create_directory(path(".tool.ini.tmp-dir123"));
    // A temporary that a running writer holds locked is not a leftover.
    put("being written", ".tool.ini.tmp-Locked");
    // flock locks belong to the open file description, so another open of the same file, even in
    // this process, sees it as locked.
    const int held = ::open(path(".tool.ini.tmp-Locked").c_str(), O_RDONLY);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);

    ToolSettingsFile f("tool.ini", 256, dir_);
    EXPECT_EQ(f.read("K", ""), "v");
    ::close(held);
    std::vector<std::string> left = entries();
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{".other.ini.tmp-a1B2c3", ".tool.ini.tmp-Locked", ".tool.ini.tmp-a1B2c",
                                              ".tool.ini.tmp-a1B2c34", ".tool.ini.tmp-dir123", "elsewhere",
                                              "tool.ini", "tool.ini.2024v1", "tool.ini.a1B2c3", "tool.ini.backup",
                                              "tool.ini.tmp-a1B2c3"}));
    // Start-up only cleans the folder that holds the settings name, not the folder the link points
    // into.
    EXPECT_TRUE(fs::exists(path("elsewhere/.real.ini.tmp-a1B2c3")));
    EXPECT_TRUE(fs::exists(path("elsewhere/real.ini.before")));

    // A save makes its temporary in the form the start-up removes, and leaves none.
    std::string made = temporaryPattern(path("elsewhere/real.ini"));
    // The pattern's last six characters are where each save puts its random part.
    made.replace(made.size() - 6, 6, "q9Z8y7");
    EXPECT_EQ(fs::path(made).parent_path(), fs::path(path("elsewhere")));
    EXPECT_TRUE(isTemporaryOf(fs::path(made).filename(), "real.ini"));
    f.write("K", "w");
    // The save goes through the link, so its temporary lives beside real.ini and is gone once the
    // save is done.
    ASSERT_TRUE(f.save());
    std::vector<std::string> there;
    for (const auto& e : fs::directory_iterator(path("elsewhere"))) there.push_back(e.path().filename());
    std::sort(there.begin(), there.end());
    EXPECT_EQ(there, (std::vector<std::string>{".real.ini.tmp-a1B2c3", "real.ini", "real.ini.before"}));
}

// Lookup order: TARNWICK_CONFIG_DIR, then XDG_CONFIG_HOME plus "/tarnwick", then HOME plus
// "/.config/tarnwick". An empty TARNWICK_CONFIG_DIR counts as unset.
TEST(SettingsPlaces, SettingsDirectory) {
    {
        // nullptr unsets a variable, and each ScopedEnv puts the old values back when its block
        // ends.
        ScopedEnv env{{"TARNWICK_CONFIG_DIR", "/cfg"}, {"XDG_CONFIG_HOME", "/xdg"}, {"HOME", "/home/op"}};
        EXPECT_EQ(settingsDirectory(), "/cfg");
        // Without a folder argument, the file is placed in settingsDirectory().
        EXPECT_EQ(ToolSettingsFile("tarnwick.ini").path(), "/cfg/tarnwick.ini");
    }
    {
        ScopedEnv env{{"TARNWICK_CONFIG_DIR", nullptr}, {"XDG_CONFIG_HOME", "/xdg"}, {"HOME", "/home/op"}};
        EXPECT_EQ(settingsDirectory(), "/xdg/tarnwick");
    }
    {
        ScopedEnv env{{"TARNWICK_CONFIG_DIR", ""}, {"XDG_CONFIG_HOME", nullptr}, {"HOME", "/home/op"}};
        EXPECT_EQ(settingsDirectory(), "/home/op/.config/tarnwick");
    }
}

// A drive letter becomes a lower-case folder under TARNWICK_DRIVES, backslashes become slashes,
// and a trailing one is dropped. A path starting with "/" is left as it is.
TEST(SettingsPlaces, MapWindowsPath) {
    ScopedEnv env{{"TARNWICK_DRIVES", "/drives"}};
    struct Case {
        const char* in;
        const char* want;
    } cases[] = {
        {"C:\\News1.mp3", "/drives/c/News1.mp3"},
        {"d:\\Audio\\Net\\Id.wav", "/drives/d/Audio/Net/Id.wav"},
        {"E:", "/drives/e"},
        {"C:\\", "/drives/c"},
        {"/srv/audio/a.mp3", "/srv/audio/a.mp3"},
        {"/odd\\name", "/odd\\name"},
        {"sub\\file.wav", "sub/file.wav"},
        {"file.wav", "file.wav"},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(mapWindowsPath(c.in), c.want) << c.in;

    // Without TARNWICK_DRIVES, drives live under XDG_DATA_HOME plus "/tarnwick/drives", or HOME
    // plus "/.local/share/tarnwick/drives".
    ScopedEnv defaults{{"TARNWICK_DRIVES", nullptr}, {"XDG_DATA_HOME", "/data"}, {"HOME", "/home/op"}};
    EXPECT_EQ(mapWindowsPath("C:\\a.mp3"), "/data/tarnwick/drives/c/a.mp3");
    // This scope is nested inside the one above and restores first, so HOME is still set while it
    // is active.
    ScopedEnv noXdg{{"XDG_DATA_HOME", nullptr}};
    EXPECT_EQ(mapWindowsPath("C:\\a.mp3"), "/home/op/.local/share/tarnwick/drives/c/a.mp3");
}

// Leading blanks are skipped and the sign must touch the first digit. Text after the digits is
// ignored, and overflow stops at LLONG_MAX or LLONG_MIN.
TEST(SettingsNumbers, LeadingNumber) {
    struct Case {
        const char* in;
        std::optional<long long> want;
    } cases[] = {
        {"12abc", 12},
        {"  7", 7},
        {"-45", -45},
        {"+3", 3},
        {"abc", std::nullopt},
        {"", std::nullopt},
        {"-", std::nullopt},
        {" - 4", std::nullopt},
        {"9223372036854775807", LLONG_MAX},
        {"99999999999999999999999", LLONG_MAX},
        {"-9223372036854775808", LLONG_MIN},
        {"-99999999999999999999999", LLONG_MIN},
    };
    for (const Case& c : cases) EXPECT_EQ(leadingNumber(c.in), c.want) << c.in;
}

// A small tool: one control of each kind, some keys read in mixed case and written in capitals.
struct MiniTool {
    TextBox Text1{"Text1"};
    Label Label1{"Label1"};
    CheckBox Check1{"Check1", "Tick"};
    OptionButton Option1{"Option1", "One"};
    // The range is 1 to 60, so loaded values are clamped into it.
    ScrollBar HScroll1{"HScroll1", 1, 60};
    ComboBox Combo1{"Combo1"};
    int left = 0;
    std::string readOnly;
    // Counts onChange calls, to show that a load goes through the control's setter.
    int textChanges = 0;

    SettingsTable table;
    MiniTool() {
        Text1.onChange = [this] { ++textChanges; };
        // A fourth argument gives the key to write under; without one, the same spelling is used
        // for both reading and writing.
        table.text("Text1", Text1, "C:\\News1.mp3", "TEXT1")
            .label("LABEL1", Label1, "15")
            .check("Check1", Check1, "1", "CHECK1")
            .option("OPTION1", Option1, "True")
            .scroll("HSCROLL1", HScroll1, "30")
            .combo("COMBO1", Combo1, "Mon")
            .number("LEFT", left, "300")
            .custom("NEVERWRITTEN", "fixed", [this](const std::string& v) { readOnly = v; }, {});
    }
};

TEST_F(SettingsFileTest, MissingFileLoadsDefaultsAndFirstSaveWritesEveryWrittenKey) {
    MiniTool t;
    ToolSettingsFile f("tool.ini", 256, dir_);
    // No file exists, so every key takes its default.
    t.table.load(f);
    EXPECT_EQ(t.Text1.text(), "C:\\News1.mp3");
    EXPECT_EQ(t.textChanges, 1);  // a load runs change handlers, as setting the text does
    EXPECT_EQ(t.Label1.text(), "15");
    EXPECT_EQ(t.Check1.value(), 1);
    EXPECT_TRUE(t.Option1.value());
    EXPECT_EQ(t.HScroll1.value(), 30);
    EXPECT_EQ(t.Combo1.text(), "Mon");
    EXPECT_EQ(t.left, 300);
    EXPECT_EQ(t.readOnly, "fixed");
    EXPECT_EQ(t.table.keysRead(), 8u);
    EXPECT_EQ(t.table.keysWritten(), 7u);

    t.Text1.setText("typed  text ");
    t.Check1.setValue(2);
    t.Option1.setValue(false);
    // Keys are stored in table order, and the new file gets CR LF line ends.
    t.table.store(f);
    ASSERT_TRUE(f.save()) << f.error();
    EXPECT_EQ(get(),
              "[SETTINGS]\r\n"
              "TEXT1=typed  text \r\n"
              "LABEL1=15\r\n"
              "CHECK1=2\r\n"
              "OPTION1=False\r\n"
              "HSCROLL1=30\r\n"
              "COMBO1=Mon\r\n"
              "LEFT=300\r\n");

    MiniTool back;
    back.table.load(ToolSettingsFile("tool.ini", 256, dir_));
    EXPECT_EQ(back.Text1.text(), "typed  text");  // as on Windows, the blank at the end stays in the file only
    EXPECT_EQ(back.Check1.value(), 2);
    EXPECT_FALSE(back.Option1.value());
}

// A stored value goes through leadingNumber and is then clamped to the control's range. CheckBox
// takes 0 to 2, the scroll bar 1 to 60, and the int field the range of int. A value that is no
// number takes the key's default.
TEST_F(SettingsFileTest, BadStoredValuesReadAsNumbersWithinRange) {
    struct Case {
        const char* stored;
        int check, scroll, left;
    } cases[] = {
        {"1", 1, 1, 1},
        {"12abc", 2, 12, 12},
        {" 45", 2, 45, 45},
        {"abc", 1, 30, 300},  // not a number: the key's default
        {"", 1, 30, 300},
        {"-3", 0, 1, -3},
        {"99999999999999999999", 2, 60, INT_MAX},
        {"-99999999999", 0, 1, INT_MIN},
    };
    for (const Case& c : cases) {
        put(std::string("[SETTINGS]\nCHECK1=") + c.stored + "\nHSCROLL1=" + c.stored + "\nLEFT=" + c.stored + "\n");
        MiniTool t;
        t.table.load(ToolSettingsFile("tool.ini", 256, dir_));
        EXPECT_EQ(t.Check1.value(), c.check) << c.stored;
        EXPECT_EQ(t.HScroll1.value(), c.scroll) << c.stored;
        EXPECT_EQ(t.left, c.left) << c.stored;
    }

    // A default that is no number either leaves 0, clamped to the control's range.
    put("[SETTINGS]\nN=junk\n");
    ToolSettingsFile f("tool.ini", 256, dir_);
    // Starting values of 1 and 7 make a load that does nothing stand out.
    CheckBox box("Check2", "x", {}, 1);
    ScrollBar bar("HScroll2", 5, 10, 7);
    int n = 9;
    // Leaving the default as junk too makes each control fall back to 0, clamped to its range: the
    // bar from 5 to 10 ends at 5.
    SettingsTable().check("N", box, "junk").scroll("N", bar, "junk").number("N", n, "junk").load(f);
    EXPECT_EQ(box.value(), 0);
    EXPECT_EQ(bar.value(), 5);
    EXPECT_EQ(n, 0);
}

// The word "true" is accepted in any case. Otherwise the value must read as a whole number, and it
// is true when non-zero. "2.5" is true and "0.0" false, while "1abc", "yes" and an empty value are
// false.
TEST_F(SettingsFileTest, OptionButtonsReadTrueOrANonZeroNumber) {
    struct Case {
        const char* stored;
        bool want;
    } cases[] = {{"True", true},   {"TRUE", true}, {"true", true}, {"False", false}, {"-1", true},
                 {"1", true},      {"0", false},   {"0.0", false}, {"2.5", true},    {"yes", false},
                 {"1abc", false},  {"", false}};
    for (const Case& c : cases) {
        put(std::string("[SETTINGS]\nOPTION1=") + c.stored + "\n");
        MiniTool t;
        // Setting the opposite value first makes sure the load really wrote the result.
        t.Option1.setValue(!c.want);
        t.table.load(ToolSettingsFile("tool.ini", 256, dir_));
        EXPECT_EQ(t.Option1.value(), c.want) << c.stored;
    }
}

}  // namespace
}  // namespace tarnwick
