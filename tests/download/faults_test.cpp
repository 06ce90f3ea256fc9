// The downloader against servers and disks that misbehave, on virtual time: the limits every transfer
// keeps, schedules that fall due on a busy road, passwords in addresses, and the files a killed
// program leaves.

#include <fcntl.h>
#include <sys/file.h>

#include "download/inet_errors.h"
#include "download_fixture.h"

namespace tarnwick::test {
namespace {

constexpr std::int64_t kMiB = 1 << 20;
const std::string kNewsUrl = "http://news.example/n1.mp3";

struct LimitCase {
    const char* name;
    FakeResource res;
    TransferLimits limits;
    int stillBusyAtMs;  // the transfer still runs then (-1: no check)
    int failedByMs;
    const char* reason;
    std::int64_t free = 1024 * kMiB;  // the target's free space
    std::int64_t freeLater = -1;      // the free space from 2 s on
};

TEST_F(DownloadTest, LimitsStopATransferAndKeepTheOldFile) {
    auto freeSpace = std::make_shared<std::int64_t>(0);
    TransferLimits few;
    few.largestBody = 4096;
    TransferLimits roomy;
    roomy.freeSpace = [freeSpace](const std::string&) { return *freeSpace; };
    const LimitCase cases[] = {
        // 512 bytes a second: under 1 KiB a second over the first minute.
        {"trickle", {std::string(100000, 't'), -2, 512, 1000}, {}, 59000, 61000,
         "less than 1 KiB a second moved over 60 seconds"},
        {"nothing after the first bytes",
         {std::string(100000, 's'), -2, 2048, 100, -1, 200, TransferFailure::None, true, 2048}, {}, 59000, 61000,
         "less than 1 KiB a second moved over 60 seconds"},
        {"stated too large", {"abc", std::int64_t{5} << 30}, {}, -1, 200, "the body is larger than 4 GiB"},
        {"grows too large", {std::string(10000, 'g'), -1}, few, 600, 1000, "the body is larger than 4 KiB"},
        {"no room for what is stated", {"abc", 50 * kMiB}, roomy, -1, 200,
         "the disk would keep less than 64 MiB free", 100 * kMiB},
        {"the disk fills meanwhile", {std::string(100000, 'f'), -2, 512, 100}, roomy, 2000, 3100,
         "the disk would keep less than 64 MiB free", 1024 * kMiB, 10 * kMiB},
    };
    for (const LimitCase& c : cases) {
        SCOPED_TRACE(c.name);
        *freeSpace = c.free;
        net.resources[std::string("http://") + c.name] = c.res;
        Form13& f = form ? *form : start();
        f.setTransferLimits(c.limits);
        putNews(1, "old news");
        int result = -1;
        ::testing::internal::CaptureStderr();
        const std::int64_t began = rt.monotonicMs();
        f.DownloadAFile("C:\\News1.mp3", std::string("http://") + c.name, false, true, [&](bool ok) { result = ok; });
        if (c.stillBusyAtMs >= 0) {
            rt.advance(std::min(c.stillBusyAtMs, 2000));
            if (c.freeLater >= 0) *freeSpace = c.freeLater;
            rt.advance(c.stillBusyAtMs - std::min(c.stillBusyAtMs, 2000));
            EXPECT_EQ(result, -1) << "stopped too early";
        }
        rt.advance(static_cast<int>(began + c.failedByMs - rt.monotonicMs()));
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(result, 0);
        EXPECT_FALSE(f.urlBusy());
        EXPECT_NE(err.find("ERROR Form13 download http://" + std::string(c.name) + ": " + c.reason), std::string::npos)
            << err;
        EXPECT_EQ(f.txtPercent.caption(), std::string("Failed: ") + c.reason);
        EXPECT_EQ(readNews(1), "old news");
        EXPECT_TRUE(leftovers().empty());
    }

    // A little over 1 KiB a second is enough, for as long as it takes.
    net.resources["http://steady"] = {std::string(110000, 'k'), -2, 1100, 1000};
    form->setTransferLimits({});
    int result = -1;
    form->DownloadAFile("C:\\News1.mp3", "http://steady", false, true, [&](bool ok) { result = ok; });
    rt.advance(101000);
    EXPECT_EQ(result, 1);
    EXPECT_EQ(readNews(1), std::string(110000, 'k'));
}

TEST_F(DownloadTest, TheFtpRoadKeepsTheSameLimits) {
    net.resources["ftp://ftp.example.org:21/%2Fpub/news/News1.mp3"] = {std::string(100000, 'f'), -2, 100, 1000};
    Form13& f = start();
    TransferLimits limits;
    limits.slowWindowMs = 10000;
    limits.slowBytes = 10 * 1024;
    f.setTransferLimits(limits);
    putNews(1, "old news");
    ::testing::internal::CaptureStderr();
    f.cmdDownload.click();
    rt.advance(9000);
    EXPECT_TRUE(f.ftpBusy());
    rt.advance(2000);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(f.ftpBusy());
    EXPECT_NE(err.find("ERROR Form13 FTP download ftp://ftp.example.org:21/%2Fpub/news/News1.mp3: less than 1 KiB a "
                       "second moved over 10 seconds"),
              std::string::npos)
        << err;
    EXPECT_EQ(f.ftpControl1.lblStatus.text(), "Failed");
    EXPECT_EQ(f.ftpControl1.Label1.text(), ftpControl::kFailedBanner);
    EXPECT_EQ(readNews(1), "old news");
    EXPECT_TRUE(leftovers().empty());
}

// A body that arrived whole but cannot take the target's place (here the target is a folder) is no
// news: both roads say it failed, and nothing of it is left.
TEST_F(DownloadTest, ABodyThatCannotReplaceItsTargetIsAFailureOnBothRoads) {
    net.resources[kNewsUrl] = {"new news"};
    net.resources["ftp://ftp.example.org:21/%2Fpub/news/News1.mp3"] = {"new news"};
    Form13& f = start();
    std::filesystem::create_directories(news(1));
    std::ofstream(news(1) + "/kept") << "old";
    ::testing::internal::CaptureStderr();
    int result = -1;
    f.DownloadAFile("C:\\News1.mp3", kNewsUrl, false, true, [&](bool ok) { result = ok; });
    rt.advance(1000);
    f.cmdDownload.click();
    rt.advance(1000);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(result, 0);
    const std::string why = "cannot replace " + news(1) + ": ";
    EXPECT_EQ(f.txtPercent.caption().rfind("Failed: " + why, 0), 0u) << f.txtPercent.caption();
    EXPECT_NE(err.find("ERROR Form13 download " + kNewsUrl + ": " + why), std::string::npos) << err;
    EXPECT_NE(err.find("ERROR Form13 FTP download ftp://ftp.example.org:21/%2Fpub/news/News1.mp3: " + why),
              std::string::npos)
        << err;
    EXPECT_EQ(f.ftpControl1.lblStatus.text(), "Failed");
    EXPECT_EQ(f.ftpControl1.Label1.text(), ftpControl::kFailedBanner);
    EXPECT_TRUE(leftovers().empty());
    EXPECT_EQ(tmp.read("drives/c/News1.mp3/kept"), "old");
}

// No transfer service at all (the library could not start): both roads fail with their words.
TEST_F(DownloadTest, WithoutATransferServiceBothRoadsFailAndSayWhy) {
    form = std::make_unique<Form13>(ctx, nullptr);
    tools.add(*form);
    form->load();
    putNews(1, "old news");
    ::testing::internal::CaptureStderr();
    form->txtURL11.setText(kNewsUrl);
    form->Command12.click();
    form->cmdDownload.click();
    rt.advance(1000);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("ERROR Form13 download " + kNewsUrl + ": no transfer service"), std::string::npos) << err;
    EXPECT_EQ(form->txtPercent.caption(), "Failed: no transfer service");
    EXPECT_NE(err.find("ERROR Form13 FTP download ftp://ftp.example.org:21/%2Fpub/news/News1.mp3: no transfer session"),
              std::string::npos)
        << err;
    EXPECT_EQ(form->ftpControl1.lblStatus.text(),
              "Error creating InetSession. Please check your Internet Explorer Version and Internet connection status "
              "(working online/offline)");
    EXPECT_TRUE(form->Command12.enabled());
    EXPECT_TRUE(form->cmdDownload.enabled());
    EXPECT_EQ(readNews(1), "old news");
}

// The host's Closing ends what both roads have under way: no file is replaced afterwards, and nothing
// half-written is left.
TEST_F(DownloadTest, ClosingStopsBothRoadsAndLeavesTheOldFiles) {
    net.resources[kNewsUrl] = {std::string(20000, 'u')};
    net.resources["ftp://ftp.example.org:21/%2Fpub/news/News2.mp3"] = {std::string(20000, 'f')};
    Form13& f = start();
    putNews(1, "old 1");
    putNews(2, "old 2");
    f.DownloadAFile("C:\\News1.mp3", kNewsUrl, false, true, {});
    f.cmdDownload2.click();
    rt.advance(500);
    ASSERT_EQ(net.running, 2);
    host.raise("closing");
    rt.advance(5000);
    EXPECT_EQ(net.running, 0);
    EXPECT_EQ(readNews(1), "old 1");
    EXPECT_EQ(readNews(2), "old 2");
    EXPECT_TRUE(leftovers().empty());
}

TEST(InetErrorTable, EndsGapsAndWhatLiesOutside) {
    const std::pair<long, const char*> rows[] = {
        {11999, "Undefined Error"}, {12000, ""}, {12001, "No more handles"}, {12035, "Undefined Error"},
        {12042, "Post Not Secure"}, {12043, "Post Not Secure"}, {12051, "Undefined Error"},
        {12053, "Insert CD-Rom"}, {12054, "Undefined Error"}, {-12001, "Undefined Error"}};
    for (const auto& [code, text] : rows) EXPECT_EQ(InetErrorMessage(code), text) << code;
}

TEST_F(DownloadTest, WhatFallsDueOnABusyRoadIsSkippedAndSaysSo) {
    // The URL countdown every minute and the weekly download at 09:02, on a road busy for 3 minutes;
    // the FTP road's batch twice over one slow file.
    writeIni("CHECK5=1\nBEACONPERIOD4=1\nCHECK1=1\nTXTURL11=http://user:pa55word@slow.example/n1.mp3\nMON=1\n"
             "HOUR=09\nMINS=02\nCHECK11=1\n");
    net.resources["http://user:pa55word@slow.example/n1.mp3"] = {std::string(360000, 's'), -2, 2000, 1000};
    net.resources["ftp://ftp.example.org:21/%2Fpub/news/News1.mp3"] = {std::string(60000, 'f'), -2, 2000, 1000};
    Form13& f = start();
    ::testing::internal::CaptureStderr();
    runTo(9, 1, 1);  // the first countdown at 09:01:00 starts the transfer
    f.GetURL();
    f.GetURL();
    runTo(9, 3, 1);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(f.urlBusy());
    int urlFetches = 0;
    for (const auto& r : net.requests) urlFetches += r.url.rfind("http", 0) == 0;
    EXPECT_EQ(urlFetches, 1);
    const std::string busy = "skipped, the transfer of http://user:***@slow.example/n1.mp3 has not ended";
    for (const std::string& line : {"ERROR Form13 weekly URL download: " + busy, "ERROR Form13 URL countdown: " + busy,
                                    std::string("ERROR Form13 FTP batch: skipped, the transfer of "
                                                "ftp://ftp.example.org:21/%2Fpub/news/News1.mp3 has not ended")})
        EXPECT_NE(err.find(line), std::string::npos) << line << "\n" << err;
    EXPECT_EQ(err.find("pa55word"), std::string::npos) << err;
}

// A password is typed as it is, "#", "?", "/" and "@" included: the transfer gets the address as
// typed, the settings keep it, and no line says the password, whether the transfer fails or the
// address is refused before one starts.
TEST_F(DownloadTest, PasswordsInAddressesAreUsedButNeverShown) {
    // Each failure differs from the last, so that none is held back as a repeat.
    auto failing = [](TransferFailure why) { return FakeResource{"", -2, 512, 100, -1, 200, why}; };
    struct Case {
        std::string typed;
        FakeResource res;
        std::string line;
    } cases[] = {
        {"http://user:pa55w0rd@news.example/missing.mp3", {"", -2, 512, 100, -1, 404},
         "ERROR Form13 download http://user:***@news.example/missing.mp3: HTTP status 404"},
        {"FTP://user:pa55#w0rd@host/path", failing(TransferFailure::Protocol),
         "ERROR Form13 download FTP://user:***@host/path: URL unrecognised (fake failure)"},
        {"FTP://user:pa55?w0rd@host/path", failing(TransferFailure::Resolve),
         "ERROR Form13 download FTP://user:***@host/path: Server not resolved (fake failure)"},
        {"FTP://user:pa55/w0rd@host/path", failing(TransferFailure::Login),
         "ERROR Form13 download FTP://user:***@host/path: Login failure (fake failure)"},
        {"FTP://user:pa55@w0rd@host:2121/path", failing(TransferFailure::Connect),
         "ERROR Form13 download FTP://user:***@host:2121/path: Connection Failed (fake failure)"},
        {"https://user:pa55w0rd@news.example/", {},
         "ERROR Form13 download https://user:***@news.example/: only http:// and ftp:// addresses are fetched"},
        {"http:/user:pa55/w0rd@news.example/n1.mp3", {},
         "ERROR Form13 download http:***@news.example/n1.mp3: only http:// and ftp:// addresses are fetched"},
    };
    Form13& f = start();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        net.resources[c.typed] = c.res;
        net.requests.clear();
        f.txtURL11.setText(c.typed);
        ::testing::internal::CaptureStderr();
        f.Command12.click();
        rt.advance(1000);
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(err, c.line + "\n");
        for (const char* secret : {"pa55", "w0rd"}) EXPECT_EQ(err.find(secret), std::string::npos) << err;
        const bool refused = c.line.find("only http://") != std::string::npos;
        ASSERT_EQ(net.requests.size(), refused ? 0u : 1u);
        if (!refused) {
            EXPECT_EQ(net.requests[0].url, addressSent(c.typed));
        }
    }
    f.SaveData();
    EXPECT_NE(readIni().find("TXTURL11=" + std::rbegin(cases)->typed), std::string::npos) << readIni();
}

TEST_F(DownloadTest, FexistSeesNormalFilesAndKillFileDeletesThem) {
    const std::string c = dir + "/drives/c/";
    std::ofstream(c + "News1.mp3") << "n";
    std::ofstream(c + ".Hidden.mp3") << "h";
    std::filesystem::create_directories(c + "Folder.mp3");
    std::filesystem::create_symlink(c + "News1.mp3", c + "Link.mp3");
    struct Case {
        const char* path;
        bool exists;
    } cases[] = {{"C:\\News1.mp3", true},   {"c:\\News1.mp3", true},    {"C:\\Link.mp3", true},
                 {"C:\\Missing.mp3", false}, {"C:\\.Hidden.mp3", false}, {"C:\\Folder.mp3", false},
                 {"", false},                {"C:\\", false}};
    for (const Case& k : cases) EXPECT_EQ(Form13::Fexist(k.path), k.exists) << k.path;
    for (const char* p : {"C:\\Missing.mp3", "C:\\.Hidden.mp3", "C:\\Folder.mp3", "C:\\Link.mp3", "C:\\News1.mp3"})
        EXPECT_FALSE(Form13::KillFile(p)) << p;
    EXPECT_FALSE(std::filesystem::exists(c + "News1.mp3"));
    EXPECT_FALSE(std::filesystem::is_symlink(c + "Link.mp3"));
    EXPECT_TRUE(std::filesystem::exists(c + ".Hidden.mp3"));
    EXPECT_TRUE(std::filesystem::is_directory(c + "Folder.mp3"));
}

TEST_F(DownloadTest, StartUpRemovesOnlyTheLeftoversOfItsOwnTransfers) {
    writeIni("MYFILE1=C:\\Feeds\\Net.mp3\n");
    const std::string c = dir + "/drives/c/";
    std::filesystem::create_directories(c + "Feeds");
    const char* gone[] = {".News2.mp3.tmp-a1B2c3", ".News4.mp3.tmp-ZZZZZZ", "Feeds/.Net.mp3.tmp-q9w8e7"};
    const char* kept[] = {"News2.mp3.backup", ".News2.mp3.a1B2c3", ".News2.mp3.tmp-a1B2c", ".Mine.mp3.tmp-a1B2c3",
                          "Feeds/News2.mp3.2024v1", ".News3.mp3.tmp-Locked"};
    for (const char* n : gone) std::ofstream(c + n) << "partial";
    for (const char* n : kept) std::ofstream(c + n) << "someone's";
    // Another copy of the program is writing this one.
    const int held = ::open((c + ".News3.mp3.tmp-Locked").c_str(), O_RDONLY);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    Form13& f = start();
    ::close(held);
    for (const char* n : gone) EXPECT_FALSE(std::filesystem::exists(c + n)) << n;
    for (const char* n : kept) EXPECT_TRUE(std::filesystem::exists(c + n)) << n;

    // A transfer's own partial file has that form and is held while it runs, so no start-up takes it.
    net.resources[kNewsUrl] = {std::string(5000, 'x'), -2, 512, 100};
    f.DownloadAFile("C:\\News1.mp3", kNewsUrl, false, true, {});
    rt.advance(300);
    std::vector<std::string> partial;
    for (auto& e : std::filesystem::directory_iterator(c))
        if (isTemporaryOf(e.path().filename().string(), "News1.mp3")) partial.push_back(e.path().string());
    ASSERT_EQ(partial.size(), 1u);
    removeTemporaries(c + "News1.mp3");
    EXPECT_TRUE(std::filesystem::exists(partial[0]));
    rt.advance(2000);
    EXPECT_EQ(readNews(1), std::string(5000, 'x'));
    EXPECT_FALSE(std::filesystem::exists(partial[0]));
    // An ftp:// address of a URL slot is fetched in the FTP road's active mode.
    ::testing::internal::CaptureStderr();
    f.DownloadAFile("C:\\News1.mp3", "ftp://news.example/n.mp3", false, true, {});
    rt.advance(1000);
    ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(net.requests.back().active);
}

}  // namespace
}  // namespace tarnwick::test
