// An upload whose local file never opens (a stalled network mount), on virtual time: it fails after
// the connect time-out with its own words, and the threads its opens leave behind stay few.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <thread>
#include <vector>

#include "download/downloader.h"
#include "hostlink/local_host_transport.h"
#include "platform/curl/curl_transfers.h"
#include "runtime/virtual_runtime.h"
#include "support/temp_dir.h"
#include "toolbox/tool_registry.h"

namespace tarnwick::testing {
namespace {

// A file system that does not answer: the open waits on a named pipe until a writer comes. (The
// program's own open refuses a pipe without waiting for it.) It holds nothing of the test, since its
// thread may outlive it.
int stalledOpen(const std::string& path, std::int64_t& size, std::string& why) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) why = "no pipe";
    size = 0;
    return fd;
}

class UploadOpenTest : public ::testing::Test {
protected:
    UploadOpenTest() {
        // The threads of an earlier test's opens have ended.
        EXPECT_TRUE(opensEnd());
        for (const std::string& pipe : {stalled, stalledToo}) EXPECT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
        form.load();
        rt.runPending();
        form.RemoteAddress.setText("127.0.0.1");
        form.RemoteFilename.setText("/in/news.mp3");
        form.MyFile.setText(stalled);
    }
    ~UploadOpenTest() override {
        form.unload();
        // Every open held returns, and one that comes later finds no pipe.
        for (const std::string& pipe : {stalled, stalledToo}) {
            release(pipe);
            ::unlink(pipe.c_str());
        }
        for (int fd : writers) ::close(fd);
    }
    // The file system answers again: the pipe stays open for reading and writing, so every open of
    // it returns, now and later.
    void release(const std::string& pipe) { writers.push_back(::open(pipe.c_str(), O_RDWR | O_CLOEXEC)); }
    // Waits (a while at most) for every thread of the process to leave its open.
    static bool opensEnd() {
        for (int i = 0; i < 1000 && UploadSource::opensUnderWay() > 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return UploadSource::opensUnderWay() == 0;
    }
    // Quick Upload, and what it wrote in the `ms` that follow.
    std::string upload(int ms) {
        ::testing::internal::CaptureStderr();
        form.cmdUpload.click();
        rt.advance(ms);
        return ::testing::internal::GetCapturedStderr();
    }

    TempDir tmp;
    std::string stalled = tmp.file("stalled.mp3");
    std::string stalledToo = tmp.file("stalled-too.mp3");
    std::vector<int> writers;
    VirtualRuntime rt;
    LocalHostTransport host{rt};
    HostHub hub{rt, host};
    ToolRegistry tools;
    ToolContext ctx{rt, hub, tools, tmp.path()};
    std::unique_ptr<TransferService> curl = makeCurlTransfers(rt, {}, stalledOpen);
    Form13 form{ctx, curl.get()};
};

TEST_F(UploadOpenTest, AFileThatNeverOpensFailsAfterTheConnectTimeOutAndFewThreadsAreLeftHeld) {
    const std::string result = "Result: Failed uploading file, check file permissions (both remote & local) and try again.";
    const std::string line = "ERROR Form13 FTP upload ftp://127.0.0.1:21/%2Fin/news.mp3: cannot read " + stalled + ": ";
    // Each try leaves its thread in the open; Cancel can do nothing, the time-out ends the upload.
    // (The same ERROR line again within a minute is counted, not written.)
    std::string first;
    for (std::size_t n = 1; n <= 4; ++n) {
        SCOPED_TRACE(n);
        ::testing::internal::CaptureStderr();
        form.cmdUpload.click();
        rt.advance(kConnectTimeoutSeconds * 1000 - 10);
        EXPECT_EQ(rt.boxes.size(), n - 1);
        EXPECT_TRUE(form.ftpBusy());
        rt.advance(10);
        const std::string err = ::testing::internal::GetCapturedStderr();
        ASSERT_EQ(rt.boxes.size(), n);
        EXPECT_EQ(rt.boxes.back().title, "Failed.");
        EXPECT_EQ(rt.boxes.back().text, result);
        if (n == 1) first = err;
        EXPECT_EQ(form.ftpControl1.lblStatus.text(), "Failed");
        EXPECT_FALSE(form.ftpBusy());
    }
    EXPECT_NE(first.find(line + "it did not open within 30 seconds"), std::string::npos) << first;
    // With four opens held, the next try is refused at once instead of leaving a fifth.
    EXPECT_EQ(UploadSource::opensUnderWay(), 4);
    const std::string err = upload(0);
    ASSERT_EQ(rt.boxes.size(), 5u);
    EXPECT_EQ(rt.boxes.back().text, result);
    EXPECT_NE(err.find(line + "the files of earlier uploads have still not opened"), std::string::npos) << err;
    EXPECT_EQ(UploadSource::opensUnderWay(), 4);

    // Once the held opens return, their threads end, and a try waits for its own open again.
    release(stalled);
    ASSERT_TRUE(opensEnd());
    form.MyFile.setText(stalledToo);
    upload(kConnectTimeoutSeconds * 1000 - 10);
    EXPECT_TRUE(form.ftpBusy());
    rt.advance(10);
    EXPECT_EQ(rt.boxes.size(), 6u);
    EXPECT_FALSE(form.ftpBusy());
}

// The open reports to the service that started it, and to nothing once that has gone.
TEST_F(UploadOpenTest, AnOpenThatEndsAfterItsServiceReportsToNobody) {
    auto service = makeCurlTransfers(rt, {}, stalledOpen);
    TransferRequest request;
    request.direction = TransferRequest::Direction::Put;
    request.url = "ftp://127.0.0.1:21/news.mp3";
    request.localPath = stalled;
    int reports = 0;
    TransferEvents events;
    events.done = [&](const TransferOutcome&) { ++reports; };
    std::unique_ptr<Transfer> transfer = service->start(request, std::move(events));
    service.reset();
    rt.advance(kConnectTimeoutSeconds * 1000);
    EXPECT_EQ(reports, 0);
}

}  // namespace
}  // namespace tarnwick::testing
