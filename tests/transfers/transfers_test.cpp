// The downloader's transfers through libcurl on the real event loop, against local servers:
// what reaches the news files, what the servers were asked, and what is kept when a transfer fails.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <optional>
#include <thread>

#include "download/downloader.h"
#include "hostlink/local_host_transport.h"
#include "local_servers.h"
#include "platform/curl/curl_transfers.h"
#include "toolbox/tool_registry.h"
// Qt last: its keywords would clash with names above.
#include "platform/qt/qt_runtime.h"
#include <QTimer>

#include "qt_loop.h"

namespace tarnwick::testing {
namespace {

std::string pattern(std::size_t n) {
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 13) % 256);
    return s;
}

class TransfersTest : public ::testing::Test {
protected:
    TransfersTest() {
        setenv("TARNWICK_DRIVES", tmp.file("drives").c_str(), 1);
        std::filesystem::create_directories(tmp.file("drives/c"));
        std::filesystem::create_directories(tmp.file("root/pub"));
        heartbeat.start(20);
        form.load();
    }
    ~TransfersTest() override {
        form.unload();
        heartbeat.stop();
    }

    bool until(const std::function<bool()>& done, int ms = 15000) { return tarnwick::testing::until(done, ms); }
    // Fetches through the URL engine; returns the result (-1: no result in time).
    int fetch(const std::string& url, const std::string& target = "C:\\News1.mp3") {
        int result = -1;
        form.DownloadAFile(target, url, false, true, [&](bool ok) { result = ok; });
        until([&] { return result >= 0; });
        return result;
    }
    std::string news(int n) const { return tmp.read("drives/c/News" + std::to_string(n) + ".mp3"); }
    void putNews(int n, const std::string& text) const { tmp.write("drives/c/News" + std::to_string(n) + ".mp3", text); }
    std::size_t filesInDriveC() const {
        return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(tmp.file("drives/c")),
                                                      std::filesystem::directory_iterator()));
    }

    QCoreApplication& app_ = app();
    TempDir tmp;
    QTimer heartbeat;
    QtRuntime rt;
    LocalHostTransport host{rt};
    HostHub hub{rt, host};
    ToolRegistry tools;
    ToolContext ctx{rt, hub, tools, tmp.path()};
    std::unique_ptr<TransferService> curl = makeCurlTransfers(rt);
    Form13 form{ctx, curl.get()};
};

TEST_F(TransfersTest, HttpRepliesReachTheNewsFileWholeOrNotAtAllAndFailuresSayWhy) {
    tmp.write("root/pub/big.mp3", pattern(300000));
    LocalServer http("http", tmp.file("root"));
    ASSERT_TRUE(http.up()) << http.err();
    const std::string base = "http://127.0.0.1:" + std::to_string(http.port());
    // A news file is for everyone to read, as any file the operator makes.
    const mode_t mask = ::umask(022);
    struct Case {
        std::string path;
        bool ok;
        std::string body;    // when ok
        std::string reason;  // when not: what the ERROR line and the window say
    } cases[] = {
        {"/pub/big.mp3", true, pattern(300000), ""},
        {"/chunked/70000", true, pattern(70000), ""},
        {"/redirect/pub/big.mp3", true, pattern(300000), ""},
        {"/status/404", false, "", "HTTP status 404"},
        {"/status/500", false, "", "HTTP status 500"},
        {"/status/304", false, "", "HTTP status 304"},
        {"/status/300", false, "", "HTTP status 300"},
        {"/cut/10000/2048", false, "", "Connection Terminated"},
        {"/loop", false, "", "Too many redirects"},
        // Ten redirects are followed, not eleven.
        {"/redirect/redirect/redirect/redirect/redirect/redirect/redirect/redirect/redirect/redirect/pub/big.mp3",
         true, pattern(300000), ""},
        {"/redirect/redirect/redirect/redirect/redirect/redirect/redirect/redirect/redirect/redirect/redirect/pub/"
         "big.mp3",
         false, "", "Too many redirects"},
        {"/bigheader/200000", false, "", "the reply's header is too large"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        putNews(1, "old news");
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(fetch(base + c.path), c.ok ? 1 : 0);
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(news(1), c.ok ? c.body : "old news");
        EXPECT_EQ(filesInDriveC(), 1u);
        if (c.ok) {
            struct stat st{};
            ASSERT_EQ(::stat(tmp.file("drives/c/News1.mp3").c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 0777, 0644u);
        } else {
            EXPECT_NE(err.find("ERROR Form13 download " + base + c.path + ": " + c.reason), std::string::npos) << err;
            EXPECT_EQ(form.txtPercent.caption().rfind("Failed: " + c.reason, 0), 0u) << form.txtPercent.caption();
            EXPECT_EQ(form.Percent.caption(), "");
            for (const char* wrong : {"Out of memory", "URL unrecognised"}) EXPECT_EQ(err.find(wrong), std::string::npos) << err;
        }
    }
    ::umask(mask);
    EXPECT_NE(http.log().find("GET /pub/big.mp3 Downloader Demo"), std::string::npos) << http.log();

    // Nobody listens: the connection fails.
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(fetch("http://127.0.0.1:1/x.mp3"), 0);
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("Connection Failed"), std::string::npos);

    // A password in the address is used, never written.
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(fetch("http://user:secret@127.0.0.1:" + std::to_string(http.port()) + "/status/404"), 0);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("ERROR Form13 download http://user:***@127.0.0.1:"), std::string::npos) << err;
    EXPECT_EQ(err.find("secret"), std::string::npos) << err;
}

// An address typed with blanks and other characters a URL cannot carry is sent escaped, as a browser
// sends it, and the file is fetched; the box, the settings and the ERROR lines keep it as typed.
TEST_F(TransfersTest, AnAddressWithBlanksIsSentEscapedAndKeptAsTyped) {
    std::filesystem::create_directories(tmp.file("root/files"));
    tmp.write("root/files/my news.mp3", "plain news");
    tmp.write("root/files/Bj\xc3\xb6rn \"new\" <1>\\{2}.mp3", "odd news");
    LocalServer http("http", tmp.file("root"));
    ASSERT_TRUE(http.up()) << http.err();
    const std::string base = "http://127.0.0.1:" + std::to_string(http.port());
    struct Case {
        std::string typed, sent, body;
    } cases[] = {
        {"/files/my news.mp3", "/files/my%20news.mp3", "plain news"},
        {"/files/my%20news.mp3", "/files/my%20news.mp3", "plain news"},
        {"/files/Bj\xc3\xb6rn \"new\" <1>\\{2}.mp3", "/files/Bj%C3%B6rn%20%22new%22%20%3C1%3E%5C%7B2%7D.mp3",
         "odd news"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        putNews(1, "old news");
        EXPECT_EQ(fetch(base + c.typed), 1) << form.txtPercent.caption();
        EXPECT_EQ(news(1), c.body);
        EXPECT_NE(http.log().find("GET " + c.sent + " Downloader Demo"), std::string::npos) << http.log();
    }

    // A URL slot: fetched, and its box and the settings keep the address as typed.
    putNews(2, "old news");
    form.txtURL22.setText(base + "/files/my news.mp3");
    form.Command17.click();
    ASSERT_TRUE(until([&] { return !form.urlBusy(); }));
    EXPECT_EQ(news(2), "plain news");
    EXPECT_EQ(form.txtURL22.text(), base + "/files/my news.mp3");
    ASSERT_TRUE(form.SaveData());
    EXPECT_NE(tmp.read("brannockd.ini").find("TXTURL22=" + base + "/files/my news.mp3\r\n"), std::string::npos)
        << tmp.read("brannockd.ini");

    // A failure names the address as typed, its password hidden.
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(fetch("http://ann:secret@127.0.0.1:" + std::to_string(http.port()) + "/files/no such news.mp3"), 0);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("ERROR Form13 download http://ann:***@127.0.0.1:" + std::to_string(http.port()) +
                       "/files/no such news.mp3: HTTP status 404\n"),
              std::string::npos)
        << err;
    EXPECT_NE(http.log().find("GET /files/no%20such%20news.mp3 "), std::string::npos) << http.log();
}

TEST_F(TransfersTest, CancelDuringASlowReplyKeepsTheOldFileAndTheReadoutsFollow) {
    LocalServer http("http", tmp.file("root"));
    ASSERT_TRUE(http.up()) << http.err();
    putNews(2, "old news");
    int result = -1;
    form.DownloadAFile("C:\\News2.mp3", "http://127.0.0.1:" + std::to_string(http.port()) + "/slow/200000", false,
                       true, [&](bool ok) { result = ok; });
    ASSERT_TRUE(until([&] { return form.lblData[0].caption().find("Kb / 200.0 Kb") != std::string::npos; }));
    // The speed tick sees the bytes of a second.
    ASSERT_TRUE(until([&] { return form.lblData[1].caption().rfind("Average : ", 0) == 0; }));
    form.cmdCancel.click();
    EXPECT_EQ(result, 0);
    EXPECT_EQ(news(2), "old news");
    EXPECT_EQ(filesInDriveC(), 1u);
}

TEST_F(TransfersTest, RedirectsStayOnPlainHttp) {
    LocalServer http("http", tmp.file("root"));
    LocalServer elsewhere("http", tmp.file("root"));
    ASSERT_TRUE(http.up() && elsewhere.up()) << http.err() << elsewhere.err();
    putNews(1, "old news");
    // Were the redirect followed, the other server would hear a TLS greeting.
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(fetch("http://127.0.0.1:" + std::to_string(http.port()) + "/redirect-to/https://127.0.0.1:" +
                    std::to_string(elsewhere.port()) + "/pub/x.mp3"),
              0);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Redirect Scheme Changed"), std::string::npos) << err;
    EXPECT_EQ(elsewhere.log(), "");
    EXPECT_EQ(news(1), "old news");
}

TEST_F(TransfersTest, SlowRepliesFailAfterTheirWindowAndKeepTheOldFile) {
    LocalServer http("http", tmp.file("root"));
    ASSERT_TRUE(http.up()) << http.err();
    // Less than 1 KiB a second over any 3 seconds, for a quick test.
    TransferLimits limits;
    limits.slowBytes = 3 * 1024;
    limits.slowWindowMs = 3000;
    form.setTransferLimits(limits);
    for (const std::string path : {"/stall/100000/2048", "/trickle/1000000"}) {
        SCOPED_TRACE(path);
        putNews(1, "old news");
        const auto start = std::chrono::steady_clock::now();
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(fetch("http://127.0.0.1:" + std::to_string(http.port()) + path), 0);
        const std::string err = ::testing::internal::GetCapturedStderr();
        const auto waited = std::chrono::steady_clock::now() - start;
        EXPECT_NE(err.find("less than 1 KiB a second moved over 3 seconds"), std::string::npos) << err;
        EXPECT_GE(waited, std::chrono::seconds(3));
        EXPECT_LT(waited, std::chrono::seconds(12)) << "a loaded machine may add a few seconds, not a window";
        EXPECT_EQ(news(1), "old news");
        EXPECT_EQ(filesInDriveC(), 1u);
    }
}

// A disk slower than the connection: the connection waits while the writer catches up, and every byte
// arrives in order. Small figures make the writer full many times over.
TEST_F(TransfersTest, TheConnectionWaitsForTheDiskAndTheBodyArrivesWhole) {
    LocalServer http("http", tmp.file("root"));
    ASSERT_TRUE(http.up()) << http.err();
    auto small = makeCurlTransfers(rt, {128 << 10, 64 << 10, 16 << 10});
    Form13 quick{ctx, small.get()};
    int result = -1;
    const std::size_t n = 24 << 20;
    quick.DownloadAFile("C:\\News2.mp3", "http://127.0.0.1:" + std::to_string(http.port()) + "/fill/" + std::to_string(n),
                        false, true, [&](bool ok) { result = ok; });
    ASSERT_TRUE(until([&] { return result >= 0; }, 60000));
    EXPECT_EQ(result, 1);
    const std::string body = news(2);
    ASSERT_EQ(body.size(), n);
    for (std::size_t i = 0; i < n; ++i)
        if (static_cast<unsigned char>(body[i]) != (i % (1 << 20)) * 13 % 256) FAIL() << "byte " << i << " differs";
    EXPECT_EQ(quick.Percent.caption(), "100 %");
}

// A disk that takes no byte: the transfer fails with the system's reason, whether the body is still
// coming or has all arrived.
TEST_F(TransfersTest, ADiskThatTakesNoByteFailsTheTransferWithItsReason) {
    const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    if (full < 0) GTEST_SKIP() << "this system has no /dev/full";
    LocalServer http("http", tmp.file("root"));
    ASSERT_TRUE(http.up()) << http.err();
    tmp.write("root/pub/small.mp3", "small");
    tmp.write("root/pub/big.mp3", pattern(3 << 20));
    for (const char* path : {"/pub/small.mp3", "/pub/big.mp3"}) {
        SCOPED_TRACE(path);
        TransferRequest request;
        request.url = "http://127.0.0.1:" + std::to_string(http.port()) + path;
        request.sinkFd = full;
        std::optional<TransferOutcome> outcome;
        TransferEvents events;
        events.done = [&](const TransferOutcome& o) { outcome = o; };
        auto transfer = curl->start(request, std::move(events));
        ASSERT_TRUE(until([&] { return outcome.has_value(); }));
        EXPECT_FALSE(outcome->ok);
        EXPECT_EQ(outcome->failure, TransferFailure::LocalFile);
        EXPECT_EQ(outcome->message, "cannot write the file: No space left on device");
    }
    ::close(full);
}

class FtpTransfersTest : public TransfersTest {
protected:
    FtpTransfersTest() {
        if (!hasPyftpdlib()) return;
        ftpd = std::make_unique<LocalServer>("ftp", tmp.file("root"));
        ftp.set_ftp_remote_address("127.0.0.1");
        ftp.set_ftp_remote_port(static_cast<std::int16_t>(ftpd->port()));
        ftp.set_ftp_password(Form13::kFtpPassword);
        ftp.set_ftp_local_filename("C:\\News3.mp3");
        ftp.lblStatus.viewChanged = [this] { statuses.push_back(ftp.lblStatus.text()); };
    }
    std::pair<bool, std::string> run(bool upload) {
        std::pair<bool, std::string> out{false, "no result"};
        bool finished = false;
        auto done = [&](bool ok, const std::string& text) {
            out = {ok, text};
            finished = true;
        };
        upload ? ftp.ftp_Upload_quick(done) : ftp.ftp_Download_quick(done);
        until([&] { return finished; });
        return out;
    }
    std::unique_ptr<LocalServer> ftpd;
    ftpControl ftp{rt, curl.get()};
    std::vector<std::string> statuses;
};

TEST_F(FtpTransfersTest, DownloadsInActiveModeWithThePathAsWrittenInBothTypes) {
    if (!ftpd) GTEST_SKIP() << "python3-pyftpdlib is not installed";
    ASSERT_TRUE(ftpd->up()) << ftpd->err();
    const std::string binary("line1\r\nline2\n\0\xff tail", 20);
    tmp.write("root/pub/x.mp3", binary);
    ftp.set_ftp_remote_filename("/pub/x.mp3");
    putNews(3, "old news");
    // The FTP road goes straight to the server, whatever proxy the environment names.
    for (const char* name : {"ftp_proxy", "all_proxy"}) setenv(name, "http://127.0.0.1:1", 1);
    EXPECT_EQ(run(false), (std::pair<bool, std::string>{true, "download complete."})) << ftpd->log() << ftp.lastFailure();
    for (const char* name : {"ftp_proxy", "all_proxy"}) unsetenv(name);
    EXPECT_EQ(news(3), binary);
    EXPECT_EQ(ftp.lblStatus.text(), "Download Success, disconnecting. (100%)");
    const std::string log = ftpd->log();
    EXPECT_NE(log.find("PASS zq_fernhold"), std::string::npos) << log;
    EXPECT_NE(log.find("TYPE I"), std::string::npos) << log;
    EXPECT_NE(log.find("RETR /pub/x.mp3"), std::string::npos) << log;
    EXPECT_TRUE(log.find("EPRT") != std::string::npos || log.find("PORT") != std::string::npos) << log;
    for (const char* passive : {"PASV", "EPSV"}) EXPECT_EQ(log.find(passive), std::string::npos) << log;

    tmp.write("root/pub/notes.txt", "one\ntwo\n");
    ftp.set_ftp_remote_filename("/pub/notes.txt");
    ftp.set_ftp_is_ascii_mode(true);
    EXPECT_TRUE(run(false).first);
    EXPECT_EQ(news(3), "one\ntwo\n");
    EXPECT_NE(ftpd->log().find("TYPE A"), std::string::npos);
    EXPECT_EQ(ftp.lblStatus.text(), "Download Success, disconnecting. (100%)");

    // A URL slot takes an ftp:// address too, in the same active mode.
    EXPECT_EQ(fetch("ftp://127.0.0.1:" + std::to_string(ftpd->port()) + "/pub/x.mp3", "C:\\News4.mp3"), 1);
    EXPECT_EQ(news(4), binary);
    EXPECT_EQ(form.Percent.caption(), "100 %");
    for (const char* passive : {"PASV", "EPSV"}) EXPECT_EQ(ftpd->log().find(passive), std::string::npos) << ftpd->log();
}

// The FTP road logs in as anonymous; a file behind a log-in is fetched by a URL slot written with
// "FTP://" in capitals (one in lower case is fetched by nothing), its password never shown.
TEST_F(FtpTransfersTest, AUrlSlotInCapitalsLogsInWithTheUserAndPasswordOfItsAddress) {
    if (!ftpd) GTEST_SKIP() << "python3-pyftpdlib is not installed";
    ASSERT_TRUE(ftpd->up()) << ftpd->err();
    tmp.write("root/pub/x.mp3", "fresh");
    const std::string server = "ann:n0de-pw@127.0.0.1:" + std::to_string(ftpd->port());
    form.Check3.setValue(1);

    putNews(3, "old news");
    form.txtURL33.setText("ftp://" + server + "/pub/x.mp3");
    ::testing::internal::CaptureStderr();
    form.GetURL2();
    form.Command14.click();
    EXPECT_FALSE(form.urlBusy());
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(ftpd->log(), "") << "a lower-case ftp slot is fetched by nothing";

    form.txtURL33.setText("FTP://" + server + "/pub/x.mp3");
    ::testing::internal::CaptureStderr();
    form.GetURL2();
    ASSERT_TRUE(until([&] { return !form.urlBusy(); }));
    EXPECT_EQ(news(3), "fresh");
    EXPECT_NE(ftpd->log().find("USER ann\n"), std::string::npos) << ftpd->log();
    EXPECT_NE(ftpd->log().find("PASS n0de-pw\n"), std::string::npos) << ftpd->log();
    // Its path is taken from the log-in folder (the FTP tab's from the server's root); "%2F" after the
    // host's "/" starts it at the root.
    EXPECT_NE(ftpd->log().find("RETR pub/x.mp3\n"), std::string::npos) << ftpd->log();
    putNews(3, "old news");
    form.txtURL33.setText("FTP://" + server + "/%2Fpub/x.mp3");
    form.GetURL2();
    ASSERT_TRUE(until([&] { return !form.urlBusy(); }));
    EXPECT_EQ(news(3), "fresh");
    EXPECT_NE(ftpd->log().find("RETR /pub/x.mp3\n"), std::string::npos) << ftpd->log();

    putNews(3, "old news");
    form.txtURL33.setText("FTP://" + server + "/pub/missing.mp3");
    form.GetURL2();
    ASSERT_TRUE(until([&] { return !form.urlBusy(); }));
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(news(3), "old news");
    EXPECT_NE(err.find("ERROR Form13 download FTP://ann:***@127.0.0.1:" + std::to_string(ftpd->port()) +
                       "/pub/missing.mp3: Item Not Found"),
              std::string::npos)
        << err;
    EXPECT_EQ(err.find("n0de-pw"), std::string::npos) << err;
}

// A password holding "#", "/", "?", "@" or "%" logs in when they are written %23, %2F, %3F, %40 and %25;
// typed as they are, the first four end the address's log-in where an address parser reads it, and a
// "%" with two hex digits after it is read as an escape: nothing is fetched. Either way no line the
// program writes holds any part of the password.
TEST_F(FtpTransfersTest, AUrlSlotsPasswordIsNeverWrittenWhateverItHolds) {
    if (!ftpd) GTEST_SKIP() << "python3-pyftpdlib is not installed";
    ASSERT_TRUE(ftpd->up()) << ftpd->err();
    tmp.write("root/pub/x.mp3", "fresh");
    const std::string server = "@127.0.0.1:" + std::to_string(ftpd->port()) + "/pub/";
    struct Case {
        std::string password, file;
        bool fetched;
    } cases[] = {
        {"k3y%23v4l%2Fx%3Fz9%40q%2541", "x.mp3", true},
        {"k3y#v4l/x?z9@q%41", "x.mp3", false},
        {"k3y%23v4l%2Fx%3Fz9%40q%41", "x6.mp3", false},
        // Each its own file, so that no failure's line is held back as a repeat of the one before.
        {"k3y#v4l", "x1.mp3", false},
        {"k3y/v4l", "x2.mp3", false},
        {"k3y?v4l", "x3.mp3", false},
        {"k3y@v4l", "x4.mp3", false},
        {"12/v4l", "x5.mp3", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.password);
        putNews(3, "old news");
        form.txtURL33.setText("FTP://bob:" + c.password + server + c.file);
        ::testing::internal::CaptureStderr();
        form.Command14.click();
        ASSERT_TRUE(until([&] { return form.Command14.enabled(); }));
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(news(3), c.fetched ? "fresh" : "old news");
        if (c.fetched)
            EXPECT_EQ(err, "");
        else
            EXPECT_EQ(err.find("ERROR Form13 download FTP://bob:***" + server + c.file + ": "), 0u) << err;
        for (const char* part : {"k3y", "v4l", "z9"}) EXPECT_EQ(err.find(part), std::string::npos) << err;
    }
    EXPECT_NE(ftpd->log().find("PASS k3y#v4l/x?z9@q%41\n"), std::string::npos) << ftpd->log();
    EXPECT_NE(ftpd->log().find("PASS k3y#v4l/x?z9@qA\n"), std::string::npos) << ftpd->log();
}

// An FTP slot logs in with its own user and password, never with a log-in written in its address:
// whatever the password there holds, "/" included, the host asked is the one after its last "@".
TEST_F(FtpTransfersTest, AnFtpSlotsAddressNamesItsHostWhateverThePasswordInItHolds) {
    if (!ftpd) GTEST_SKIP() << "python3-pyftpdlib is not installed";
    ASSERT_TRUE(ftpd->up()) << ftpd->err();
    tmp.write("root/pub/x.mp3", "fresh");
    ftp.set_ftp_remote_filename("/pub/x.mp3");
    for (const char* password : {"k3y/v4l", "12/v4l", "k3y#v4l/x?z9@q%41"}) {
        SCOPED_TRACE(password);
        putNews(3, "old news");
        ftp.set_ftp_remote_address(std::string("ftp://bob:") + password + "@127.0.0.1");
        EXPECT_EQ(run(false), (std::pair<bool, std::string>{true, "download complete."})) << ftp.lastFailure();
        EXPECT_EQ(news(3), "fresh");
    }
    EXPECT_EQ(ftpd->log().find("USER bob"), std::string::npos) << ftpd->log();
    EXPECT_NE(ftpd->log().find("USER anonymous"), std::string::npos) << ftpd->log();
}

TEST_F(FtpTransfersTest, MissingFileOrNoServerKeepsTheOldFileAndUploadStoresIt) {
    if (!ftpd) GTEST_SKIP() << "python3-pyftpdlib is not installed";
    ASSERT_TRUE(ftpd->up()) << ftpd->err();
    putNews(3, "old news");
    ftp.set_ftp_remote_filename("/pub/missing.mp3");
    auto [ok, text] = run(false);
    EXPECT_FALSE(ok);
    EXPECT_EQ(text, "Failed downloading file, check file permissions (both remote & local) and try again.");
    EXPECT_EQ(ftp.Label1.text(), ftpControl::kFailedBanner);
    EXPECT_EQ(ftp.lblStatus.text(), "Failed");
    EXPECT_EQ(news(3), "old news");
    EXPECT_EQ(filesInDriveC(), 1u);
    // The reason is the failing step's own, not what the active mode's set-up passed over.
    EXPECT_NE(ftp.lastFailure().find("550"), std::string::npos) << ftp.lastFailure();
    for (const char* wrong : {"inet_ntop", "errno"}) EXPECT_EQ(ftp.lastFailure().find(wrong), std::string::npos) << ftp.lastFailure();

    ftp.set_ftp_remote_filename("/pub/up.mp3");
    EXPECT_EQ(run(true), (std::pair<bool, std::string>{true, "upload complete."}));
    EXPECT_EQ(tmp.read("root/pub/up.mp3"), "old news");

    ftp.set_ftp_remote_port(1);
    std::tie(ok, text) = run(false);
    EXPECT_FALSE(ok);
    EXPECT_EQ(ftp.lblStatus.text(),
              "Unable to connect. Please check your username, password, FTP Address and Port. Alternativly the server "
              "may be down.");
    EXPECT_EQ(ftp.Label1.text(), ftpControl::kFailedBanner);
    EXPECT_EQ(ftp.pbTransferStatus.value(), 0);
    EXPECT_EQ(news(3), "old news");
}

TEST_F(FtpTransfersTest, ARefusedPasswordIsNoConnection) {
    if (!ftpd) GTEST_SKIP() << "python3-pyftpdlib is not installed";
    ASSERT_TRUE(ftpd->up()) << ftpd->err();
    tmp.write("root/pub/x.mp3", "fresh");
    putNews(3, "old news");
    // The server asks for this user's password (331), then refuses it.
    ftp.set_ftp_username("stranger");
    ftp.set_ftp_remote_filename("/pub/x.mp3");
    const auto [ok, text] = run(false);
    EXPECT_FALSE(ok);
    EXPECT_EQ(text,
              "Unable to connect. Please check your username, password, FTP Address and Port. Alternativly the server "
              "may be down.");
    for (const std::string& status : statuses) EXPECT_EQ(status.find("Connected!"), std::string::npos) << status;
    EXPECT_NE(ftpd->log().find("USER stranger"), std::string::npos) << ftpd->log();
    EXPECT_EQ(news(3), "old news");
}

TEST_F(FtpTransfersTest, AFolderNameFailsBeforeConnectingAndIsNeverAFile) {
    if (!ftpd) GTEST_SKIP() << "python3-pyftpdlib is not installed";
    ASSERT_TRUE(ftpd->up()) << ftpd->err();
    putNews(3, "old news");
    for (const char* remote : {"", "/pub/", "/public_html/"}) {
        SCOPED_TRACE(remote);
        ftp.set_ftp_remote_filename(remote);
        const auto [ok, text] = run(false);
        EXPECT_FALSE(ok);
        EXPECT_EQ(ftp.lblStatus.text(), "Failed");
        EXPECT_EQ(ftp.Label1.text(), ftpControl::kFailedBanner);
        EXPECT_FALSE(ftp.lastFailure().empty());
        EXPECT_EQ(news(3), "old news");
        EXPECT_EQ(filesInDriveC(), 1u);
    }
    EXPECT_EQ(ftpd->log(), "");

    // Nor does a redirect lead a URL slot to an FTP server.
    LocalServer http("http", tmp.file("root"));
    ASSERT_TRUE(http.up()) << http.err();
    tmp.write("root/pub/x.mp3", "fresh");
    putNews(1, "old news");
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(fetch("http://127.0.0.1:" + std::to_string(http.port()) + "/redirect-to/ftp://127.0.0.1:" +
                    std::to_string(ftpd->port()) + "/pub/x.mp3"),
              0);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Redirect Scheme Changed"), std::string::npos) << err;
    EXPECT_EQ(ftpd->log(), "");
    EXPECT_EQ(news(1), "old news");
}

// Should the program open a named pipe on its loop, it would wait there for a writer for good: one
// comes after ten seconds and lets it go, so a test of that mistake fails instead of hanging.
class PipeWriterLater {
public:
    explicit PipeWriterLater(const std::string& path)
        : thread_([this, path] {
              std::unique_lock<std::mutex> lock(mutex_);
              if (wake_.wait_for(lock, std::chrono::seconds(10), [this] { return done_; })) return;
              const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
              came_ = fd >= 0;
              if (fd >= 0) ::close(fd);
          }) {}
    ~PipeWriterLater() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            done_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }
    bool came() const { return came_; }

private:
    std::mutex mutex_;
    std::condition_variable wake_;
    bool done_ = false;
    std::atomic<bool> came_{false};
    std::thread thread_;
};

TEST_F(FtpTransfersTest, UploadSendsARegularFileWholeAndRefusesAnythingElseBeforeConnecting) {
    if (!ftpd) GTEST_SKIP() << "python3-pyftpdlib is not installed";
    ASSERT_TRUE(ftpd->up()) << ftpd->err();
    // Larger than what the reading thread and the connection hold at once.
    const std::string body = pattern(3 << 20);
    tmp.write("big.mp3", body);
    ftp.set_ftp_local_filename(tmp.file("big.mp3"));
    ftp.set_ftp_remote_filename("/pub/big.mp3");
    EXPECT_EQ(run(true), (std::pair<bool, std::string>{true, "upload complete."})) << ftp.lastFailure();
    const std::string sent = tmp.read("root/pub/big.mp3");
    EXPECT_TRUE(sent == body) << sent.size() << " bytes arrived of " << body.size();

    // A pipe has no end the server could be told of, and one without a writer would hold whoever
    // opens it; a device or a folder is no file to send either.
    ASSERT_EQ(::mkfifo(tmp.file("pipe").c_str(), 0600), 0);
    std::filesystem::create_directories(tmp.file("folder"));
    struct Case {
        std::string path;
        std::string reason;
    } cases[] = {
        {tmp.file("pipe"), "it is a named pipe, not a regular file"},
        {tmp.file("folder"), "it is a folder, not a regular file"},
        {"/dev/zero", "it is a device, not a regular file"},
        {tmp.file("missing.mp3"), "No such file or directory"},
    };
    const std::string serverSaw = ftpd->log();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        ftp.set_ftp_local_filename(c.path);
        ftp.set_ftp_remote_filename("/pub/refused.mp3");
        PipeWriterLater writer(tmp.file("pipe"));
        EXPECT_EQ(run(true), (std::pair<bool, std::string>{
                                 false, "Failed uploading file, check file permissions (both remote & local) and try again."}));
        EXPECT_FALSE(writer.came()) << "the refusal waited for a writer";
        EXPECT_EQ(ftp.lastFailure(), "cannot read " + c.path + ": " + c.reason);
        EXPECT_EQ(ftp.lblStatus.text(), "Failed");
    }
    EXPECT_EQ(ftpd->log(), serverSaw) << "a refused file reached the server";
    EXPECT_FALSE(tmp.exists("root/pub/refused.mp3"));
}

}  // namespace
}  // namespace tarnwick::testing
