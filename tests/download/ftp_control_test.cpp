// The FTP transfer control: its status lines, banners, bar and result texts, its properties and size.

#include "download_fixture.h"

namespace tarnwick::test {
namespace {

// The address the fixture's settings produce: server ftp.example.org, port 21, and the remote name
// "/pub/news/News1.mp3" with its leading slash written as %2F.
const std::string kUrl = "ftp://ftp.example.org:21/%2Fpub/news/News1.mp3";

// Each test gets one ftpControl on the fixture's virtual runtime and fake network, already pointed
// at one server, one remote file and one local file.
class FtpControlTest : public DownloadTest {
protected:
    FtpControlTest() {
        // Records the status line only when its text differs from the last one recorded, so a
        // redraw with the same text adds nothing and statuses holds the sequence of distinct texts
        // shown.
        ftp.lblStatus.viewChanged = [this] {
            if (statuses.empty() || statuses.back() != ftp.lblStatus.text()) statuses.push_back(ftp.lblStatus.text());
        };
        ftp.set_ftp_remote_address("ftp.example.org");
        ftp.set_ftp_remote_filename("/pub/news/News1.mp3");
        // The tests put and read this local file as news file 1.
        ftp.set_ftp_local_filename("C:\\News1.mp3");
    }
    // Runs a transfer to its end; returns its result and result text.
    std::pair<bool, std::string> run(bool upload) {
        // Stays at this pair when the finished callback has not fired within the virtual time
        // given below.
        std::pair<bool, std::string> out{false, "not finished"};
        auto finished = [&](bool ok, const std::string& text) { out = {ok, text}; };
        ::testing::internal::CaptureStderr();
        // Stderr is captured and dropped around the run so that logged failures do not clutter the
        // test output.
        upload ? ftp.ftp_Upload_quick(finished) : ftp.ftp_Download_quick(finished);
        // 3000 ms of virtual time is enough for every fake transfer used here to report its end.
        rt.advance(3000);
        ::testing::internal::GetCapturedStderr();
        return out;
    }
    // Built from the base fixture's rt and net, which already exist; statuses is first touched
    // only after construction, when the status line first changes.
    ftpControl ftp{rt, &net};
    std::vector<std::string> statuses;
};

TEST_F(FtpControlTest, DownloadShowsEachStepAndReplacesTheLocalFile) {
    net.resources[kUrl] = {"fresh news"};
    putNews(1, "old news");
    EXPECT_EQ(ftp.lblStatus.text(), "Status: Idle.");
    EXPECT_EQ(ftp.Label1.text(), ftpControl::kReadyBanner);
    EXPECT_EQ(ftp.Label1.foreColour(), kBannerGreen);
    EXPECT_EQ(run(false), (std::pair<bool, std::string>{true, "download complete."}));
    // The first two download steps show no percentage, unlike the upload steps checked further
    // down, which show 25% and 50%.
    EXPECT_EQ(statuses, (std::vector<std::string>{"Creating Session..", "Creating FTP Session..",
                                                  "Connected! Downloading File..  (Binary Mode).. Please Wait. (75%)",
                                                  "Download Success, disconnecting. (100%)"}));
    EXPECT_EQ(ftp.pbTransferStatus.value(), 100);
    EXPECT_EQ(ftp.Label1.text(), ftpControl::kCompleteBanner);
    EXPECT_EQ(ftp.Label1.foreColour(), kBannerGreen);
    // The old text "old news" is gone, and no temporary file is left beside it.
    EXPECT_EQ(readNews(1), "fresh news");
    EXPECT_TRUE(leftovers().empty());
    // Exactly one request, made anonymously in binary mode and under the download agent name.
    ASSERT_EQ(net.requests.size(), 1u);
    const TransferRequest& r = net.requests[0];
    EXPECT_EQ(r.url, kUrl);
    EXPECT_EQ(r.user, "anonymous");
    EXPECT_TRUE(r.active);
    EXPECT_TRUE(r.direct);
    EXPECT_FALSE(r.ascii);
    EXPECT_EQ(r.agent, "Tarnwick FTP Download");
}

TEST_F(FtpControlTest, FailuresNameTheirStepAndKeepTheLocalFile) {
    struct Case {
        const char* name;
        bool upload;
        FakeResource res;
        bool exists;  // the resource is known to the fake server
        const char* result;
        std::vector<std::string> tail;  // the last status lines
        const char* banner;
    } cases[] = {
        {"no server", false, {"", -2, 512, 100, -1, 200, TransferFailure::Connect, false}, true,
         "Unable to connect. Please check your username, password, FTP Address and Port. Alternativly the server may "
         "be down.",
         {"Creating FTP Session..",
          "Unable to connect. Please check your username, password, FTP Address and Port. Alternativly the server "
          "may be down."},
         ftpControl::kFailedBanner},
        {"no server, upload", true, {"", -2, 512, 100, -1, 200, TransferFailure::Connect, false}, true,
         "Unable to connect. Please check your username, password, FTP Address and Port. Alternativly the server may "
         "be down.",
         {"Creating FTP Session.. (50%)",
          "Unable to connect. Please check your username, password, FTP Address and Port. Alternativly the server "
          "may be down."},
         ftpControl::kFailedBanner},
        {"missing file", false, {}, false,
         "Failed downloading file, check file permissions (both remote & local) and try again.",
         {"Connected! Downloading File..  (Binary Mode).. Please Wait. (75%)", "Failed"},
         ftpControl::kFailedBanner},
        {"cut", false, {std::string(5000, 'x'), -2, 512, 100, 1024}, true,
         "Failed downloading file, check file permissions (both remote & local) and try again.",
         {"Failed"}, ftpControl::kFailedBanner},
    };
    // Each case clears the server, restores news file 1 and empties statuses, so the tail compared
    // below comes from this run alone.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        net.resources.clear();
        // When exists is false the address is unknown to the fake server, which gives the "missing
        // file" failure.
        if (c.exists) net.resources[kUrl] = c.res;
        putNews(1, "old news");
        statuses.clear();
        const auto [ok, text] = run(c.upload);
        EXPECT_FALSE(ok);
        EXPECT_EQ(text, c.result);
        // The ASSERT comes first so that the subtraction below never moves before
        // statuses.begin().
        ASSERT_GE(statuses.size(), c.tail.size());
        EXPECT_EQ(std::vector<std::string>(statuses.end() - static_cast<long>(c.tail.size()), statuses.end()), c.tail);
        // Nothing of the failed transfer's steps stays on show: no "please wait", no part of the bar.
        EXPECT_EQ(ftp.Label1.text(), c.banner);
        EXPECT_EQ(ftp.Label1.foreColour(), kBannerRed);
        // The bar goes back to 0 even where the status reached 75%.
        EXPECT_EQ(ftp.pbTransferStatus.value(), 0);
        EXPECT_EQ(readNews(1), "old news");
        EXPECT_TRUE(leftovers().empty());
        EXPECT_FALSE(ftp.lastFailure().empty());
    }
    // A folder's name fails before any connection, and says which.
    net.requests.clear();
    // An empty name and a name ending in "/" each set lastFailure to the reason given;
    // net.requests stays empty, so neither reached the network.
    for (const auto& [remote, why] : std::vector<std::pair<std::string, std::string>>{
             {"", "no remote file name"}, {"/pub/", "the remote name \"/pub/\" names a folder"}}) {
        ftp.set_ftp_remote_filename(remote);
        EXPECT_FALSE(run(false).first);
        EXPECT_EQ(ftp.lastFailure(), why);
    }
    EXPECT_TRUE(net.requests.empty());
}

TEST_F(FtpControlTest, AsciiModeAndUploadLeaveTheirOwnTexts) {
    putNews(1, "to send");
    // The ascii flag shows up both in the status text ("Ascii Mode") and in the request.
    ftp.set_ftp_is_ascii_mode(true);
    EXPECT_EQ(run(true), (std::pair<bool, std::string>{true, "upload complete."}));
    EXPECT_EQ(statuses, (std::vector<std::string>{"Creating Session.. (25%)", "Creating FTP Session.. (50%)",
                                                  "Connected! Uploading File..  (Ascii Mode).. Please Wait. (75%)",
                                                  "Upload Success, disconnecting. (100%)"}));
    // The upload never shows a banner of its own.
    EXPECT_EQ(ftp.Label1.text(), ftpControl::kDownloadingBanner);
    // After the upload, the banner is the downloading banner in red, not the green ready banner a
    // fresh control shows.
    EXPECT_EQ(ftp.Label1.foreColour(), kBannerRed);
    EXPECT_EQ(net.uploads[kUrl], "to send");
    EXPECT_TRUE(net.requests.back().ascii);
    EXPECT_EQ(net.requests.back().agent, "Tarnwick FTP Upload");
}

// ShowTransferProgress appends the whole percentage done*100/total to the text and moves the bar
// to it; for example, 1 of 3 shows 33%.
TEST_F(FtpControlTest, ProgressStepsShowWholePercentagesAndAZeroTotalLeavesTheBanner) {
    for (int done = 1; done <= 4; ++done) {
        ftp.ShowTransferProgress(done, 4, "step");
        EXPECT_EQ(ftp.lblStatus.text(), "step (" + std::to_string(done * 25) + "%)");
        EXPECT_EQ(ftp.pbTransferStatus.value(), done * 25);
    }
    ftp.ShowTransferProgress(1, 3, "third");
    EXPECT_EQ(ftp.lblStatus.text(), "third (33%)");
    ftp.Label1.setText("kept");
    // A total of 0 shows the text alone, empties the bar and leaves the banner untouched.
    ftp.ShowTransferProgress(0, 0, "plain");
    EXPECT_EQ(ftp.lblStatus.text(), "plain");
    EXPECT_EQ(ftp.pbTransferStatus.value(), 0);
    EXPECT_EQ(ftp.Label1.text(), "kept");
    // With no transfer running, Cancel leaves the status line as it is.
    ftp.cmdCancel.click();
    EXPECT_EQ(ftp.lblStatus.text(), "plain");
}

TEST_F(FtpControlTest, PropertiesKeepTheirDefaultsAndStoreOnlyWhatDiffers) {
    ftpControl fresh(rt, &net);
    std::vector<std::string> changes;
    fresh.PropertyChanged = [&](const std::string& name) { changes.push_back(name); };
    // Reading an empty bag gives each property its read default and fires PropertyChanged once per
    // property: twelve in all, as many as are checked here.
    fresh.ReadProperties({});
    EXPECT_EQ(fresh.ftp_remote_port(), 21);
    EXPECT_EQ(fresh.ftp_remote_address(), "ftp://ftp.");
    EXPECT_EQ(fresh.ftp_password(), "");
    EXPECT_FALSE(fresh.ftp_is_ascii_mode());
    EXPECT_EQ(fresh.ftp_username(), "anonymous");
    EXPECT_EQ(fresh.ftp_local_filename(), "c:\\");
    EXPECT_EQ(fresh.ftp_remote_filename(), "/public_html/");
    EXPECT_EQ(fresh.BackColour(), kButtonFaceColour);
    EXPECT_EQ(fresh.FontColour(), kButtonTextColour);
    EXPECT_EQ(fresh.CancelButton_Text(), "Cancel Transfer");
    EXPECT_TRUE(fresh.CancelButton_Enabled());
    EXPECT_EQ(fresh.CancelButton_Width(), 1575);
    EXPECT_EQ(changes.size(), 12u);
    // The empty password differs from the write default and is stored; the placeholder is not.
    EXPECT_EQ(fresh.WriteProperties(), (ftpControl::PropertyBag{{"ftp_password", ""}}));
    fresh.set_ftp_password(ftpControl::kPasswordWriteDefault);
    fresh.set_ftp_remote_port(2121);
    // The width is rounded to a whole number: 1600.6 becomes 1601.
    fresh.set_CancelButton_Width(1600.6);
    EXPECT_EQ(fresh.CancelButton_Width(), 1601);
    const auto bag = fresh.WriteProperties();
    EXPECT_EQ(bag, (ftpControl::PropertyBag{{"ftp_remote_port", "2121"}, {"CancelButton_Width", "1601"}}));
    ftpControl again(rt, &net);
    again.ReadProperties(bag);
    EXPECT_EQ(again.ftp_remote_port(), 2121);
    // The bag holds no password, so again keeps the read default "".
    EXPECT_EQ(again.ftp_password(), "");
    // What cannot be read is passed over.
    again.ReadProperties({{"ftp_remote_port", "many"}, {"BackColour", "&HFF&"}, {"CancelButton_Enabled", "False"}});
    EXPECT_EQ(again.ftp_remote_port(), 2121);
    EXPECT_EQ(again.BackColour(), 255u);
    EXPECT_FALSE(again.CancelButton_Enabled());
    // The port is a 16-bit signed number: what lies outside is passed over.
    for (const auto& [text, port] : std::vector<std::pair<const char*, int>>{
             {"32767", 32767}, {"32768", 32767}, {"-32768", -32768}, {"-32769", -32768}}) {
        again.ReadProperties({{"ftp_remote_port", text}});
        EXPECT_EQ(again.ftp_remote_port(), port) << text;
    }
    // A system colour is the desktop's own text colour; another is the status line's.
    EXPECT_EQ(fresh.lblStatus.foreColour(), kDefaultColour);
    again.ReadProperties({{"FontColour", "&HFF&"}});
    EXPECT_EQ(again.lblStatus.foreColour(), 255u);
}

TEST_F(FtpControlTest, SizeKeepsItsHeightAndCentresTheCancelButton) {
    // The requested height of 300 is ignored. The Cancel button is centred at (6000-1575)/2 =
    // 2212.5, and the bar is 240 narrower than the control, giving 5760.
    ftp.setSize(6000, 300);
    EXPECT_EQ(ftp.height(), 1410);
    EXPECT_EQ(ftp.cancelLeft(), (6000 - 1575) / 2.0);
    EXPECT_EQ(ftp.barWidth(), 6000 - 240);
}

TEST(FtpAddress, HostPartPortAndPathAsWritten) {
    // A leading slash becomes %2F and a space becomes %20.
    EXPECT_EQ(ftpUrl("ftp.example.org", 21, "/pub/a b.mp3"), "ftp://ftp.example.org:21/%2Fpub/a%20b.mp3");
    // The scheme is matched in any case, and a path written after the host is dropped; a remote
    // name with no leading slash gets no %2F.
    EXPECT_EQ(ftpUrl("FTP://ftp.example.org/files", 2121, "news.mp3"), "ftp://ftp.example.org:2121/news.mp3");
    // "#" and "?" in the path are escaped as %23 and %3F, and the host "ftp." is kept as written.
    EXPECT_EQ(ftpUrl("ftp://ftp.", 21, "/x#?.mp3"), "ftp://ftp.:21/%2Fx%23%3F.mp3");
}

// A log-in in the address is passed over whatever its password holds: the host is what follows its
// last "@", as the password mask reads it, never a part of the user name or the password.
TEST(FtpAddress, ALogInInTheAddressNeverNamesTheHost) {
    // The user or password parts hold "/", "#", "?", "%" and "@"; there are also forms with no
    // scheme and with a user and no password.
    for (const char* address : {"ftp://ann:pw@ftp.example.org", "ftp://ann:k3y/v4l@ftp.example.org/files",
                                "ftp://ann:k3y#v4l/x?z9@q%41@ftp.example.org:2121", "ann:12/v4l@ftp.example.org",
                                "FTP://us@er:pw@ftp.example.org/", "ftp://ann@ftp.example.org"})
        EXPECT_EQ(ftpUrl(address, 21, "/x.mp3"), "ftp://ftp.example.org:21/%2Fx.mp3") << address;
}

}  // namespace
}  // namespace tarnwick::test
