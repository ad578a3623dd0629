// Whole download jobs against nginx on 127.0.0.1, directly or through the fault proxy.
#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/nginx/NginxServer.h"
#include "tools/faultproxy/FaultProxy.h"
#include "updater/http/DownloadJob.h"
#include "updater/http/FreeDiskSpace.h"
#include "updater/http/HttpDownload.h"
#include "updater/update/tests/TempFolder.h"

namespace ovix::updater {
namespace {

namespace fs = std::filesystem;
using testsupport::CNginxServer;
using tools::CFaultProxy;
using tools::FaultPlan;
using tools::FaultStep;

// A completed job must leave this same time on the target, read from the served Last-Modified.
constexpr std::int64_t kServedTime = 1000000000;  // modification time of the served files
// Large enough that the proxy's cut at byte 4000 falls inside the body; kFileSize - 1 serves as a
// free space and a size limit one byte short.
constexpr int kFileSize = 10000;

std::string RandomBytes(int count) {
    // A fixed seed gives the same content on every run, so a failure repeats.
    std::mt19937 generator(7);
    std::string bytes(static_cast<size_t>(count), '\0');
    for (char& byte : bytes) {
        // Each generated 32-bit value is narrowed to its low byte.
        byte = static_cast<char>(generator());
    }
    return bytes;
}

void SetModified(const std::string& path, std::int64_t seconds) {
    timespec times[2]{};
    // UTIME_OMIT keeps the access time; only the modification time is set, in whole seconds.
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = static_cast<time_t>(seconds);
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

std::int64_t ModifiedTime(const std::string& path) {
    struct stat info {};
    // -1 when the file is missing, so a comparison with a real time fails.
    return ::stat(path.c_str(), &info) == 0 ? static_cast<std::int64_t>(info.st_mtime) : -1;
}

FaultPlan Plan(std::vector<FaultStep> steps, FaultStep afterwards = {}) {
    FaultPlan plan;
    plan.steps = std::move(steps);
    // Steps go to successive connections; afterwards serves every connection past the last step.
    plan.afterwards = afterwards;
    return plan;
}

class DownloadJobTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Reports 1 TiB (2^40 bytes) free, so only tests that install their own probe meet a full
        // disk.
        SetFreeDiskSpaceProbe([](std::uint64_t* bytes) {
            *bytes = std::uint64_t{1} << 40;
            return true;
        });
        content_ = RandomBytes(kFileSize);
        const std::string www = folder_.Path() + "/www";
        fs::create_directories(www + "/files/sub");
        fs::create_directories(www + "/norange");
        fs::create_directories(folder_.Path() + "/out");
        // Both copies have the same bytes and time, so the two locations differ only in the
        // server's Range handling.
        for (const char* file : {"/files/a.bin", "/norange/a.bin"}) {
            testing::WriteFile(www + file, content_);
            SetModified(www + file, kServedTime);
        }
        // Served with length 0, for the case where an empty body makes a failed job.
        testing::WriteFile(www + "/files/empty.bin", "");
        // The locations below give one redirect per Location form (a root path, a name beside the
        // current file, a ../ step, an absolute URL, one pointing at itself) and two error
        // statuses.
        nginx_ = std::make_unique<CNginxServer>(testsupport::NginxSite{
            .documentRoot = www,
            .serverConfig = "absolute_redirect off;\n"
                            "location = /r/path { return 302 /files/a.bin; }\n"
                            "location = /files/rel { return 302 a.bin; }\n"
                            "location = /files/sub/up { return 302 ../a.bin; }\n"
                            "location = /r/url { return 302 "
                            "http://127.0.0.1:$server_port/files/a.bin; }\n"
                            "location = /r/loop { return 302 /r/loop; }\n"
                            "location = /gone { return 404; }\n"
                            "location = /busy { return 503; }\n"
                            // A server that ignores Range and always answers 200.
                            "location /norange/ { max_ranges 0; }\n"});
        ASSERT_TRUE(nginx_->Start()) << nginx_->Error();
    }
    void TearDown() override {
        nginx_.reset();
        // The probe is cleared so the tests after this one see no test probe.
        SetFreeDiskSpaceProbe(nullptr);
    }

    std::string Target() const { return folder_.Path() + "/out/update.ovix"; }
    std::string Through(const CFaultProxy& proxy, const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(proxy.Port()) + path;
    }
    // DownloadFile on the calling thread with short time-outs.
    int Download(const std::string& url, CHttpDownload* client = nullptr) {
        CHttpDownload own;
        CHttpDownload& used = client != nullptr ? *client : own;
        // The 400 ms third time-out ends a stalled body quickly, so the resume after it fits
        // within the test.
        used.SetTimeouts(2000, 2000, 400);
        return used.DownloadFile(url, Target());
    }
    int RunJob(const std::string& url, int* diskFull = nullptr) {
        DownloadJobSlot slot;
        slot.jobUrl = url;
        slot.jobPath = Target();
        // The job runs on a thread of its own as a real one would; joining at once makes its
        // result readable here.
        std::thread job(RunDownloadJob, &slot);
        job.join();
        // A finished job must leave no download object published in the slot.
        EXPECT_EQ(slot.currentDownload.load(), nullptr);
        if (diskFull != nullptr) {
            *diskFull = slot.diskFull;
        }
        return slot.jobResult;
    }

    testing::CTempFolder folder_;
    std::string content_;
    std::unique_ptr<CNginxServer> nginx_;
};

TEST_F(DownloadJobTest, AJobFetchesTheFileAndStampsItWithLastModified) {
    // No scheme: taken as http://.
    const std::string url = nginx_->BaseUrl().substr(7) + "/files/a.bin";
    ASSERT_EQ(RunJob(url), kDownloadCompleted);
    EXPECT_EQ(testing::ReadFile(Target()), content_);
    EXPECT_EQ(ModifiedTime(Target()), kServedTime);
    // The temporary file beside the target is gone once its bytes are moved in.
    EXPECT_FALSE(fs::exists(Target() + ".down"));
}

TEST_F(DownloadJobTest, RedirectsOfEveryKindAreFollowedAndBounded) {
    size_t logged = 0;
    for (const char* path : {"/r/path", "/files/rel", "/files/sub/up", "/r/url"}) {
        SCOPED_TRACE(path);
        fs::remove(Target());
        ASSERT_EQ(Download(nginx_->BaseUrl() + path), kDownloadCompleted);
        EXPECT_EQ(testing::ReadFile(Target()), content_);
        // Each path costs two server requests: the redirect and the file it names.
        logged += 2;
        const auto requests = nginx_->WaitForRequests(logged);
        ASSERT_EQ(requests.size(), logged);
        EXPECT_EQ(requests.back().target, "/files/a.bin");
        // The Referer of the followed request is the URL that answered with the redirect.
        EXPECT_EQ(requests.back().referer, nginx_->BaseUrl() + path);
        // Host carries the address without the port.
        EXPECT_EQ(requests.back().host, "127.0.0.1");
    }
    EXPECT_EQ(Download(nginx_->BaseUrl() + "/r/loop"), kDownloadFailed);
    // A looping redirect is asked kMaxRedirects + 1 times, the first request and each one
    // followed, before the download fails.
    const size_t loop = static_cast<size_t>(CHttpDownload::kMaxRedirects + 1);
    EXPECT_EQ(nginx_->WaitForRequests(logged + loop).size(), logged + loop);
}

TEST_F(DownloadJobTest, ADroppedBodyResumesWithRangeAndAppendsTheRest) {
    const struct {
        const char* name;
        FaultStep fault;
    } faults[] = {
        {"clean close", {FaultStep::Kind::kCut, 4000}},
        {"reset", {FaultStep::Kind::kReset, 4000}},
        {"stall past the receive time-out", {FaultStep::Kind::kStall, 4000}},
    };
    for (const auto& fault : faults) {
        SCOPED_TRACE(fault.name);
        fs::remove(Target());
        // The server's log runs over all cases, so only requests after this count belong to this
        // one.
        const size_t before = nginx_->Requests().size();
        CFaultProxy proxy(Plan({fault.fault}), nginx_->Port());
        ASSERT_TRUE(proxy.Start());
        ASSERT_EQ(Download(Through(proxy, "/files/a.bin")), kDownloadCompleted);
        EXPECT_EQ(testing::ReadFile(Target()), content_);
        EXPECT_EQ(ModifiedTime(Target()), kServedTime);
        const auto requests = nginx_->WaitForRequests(before + 2);
        // Exactly two: the interrupted request and the one that resumes.
        ASSERT_EQ(requests.size() - before, 2u);
        // 206: the second answer is a partial body, appended to the bytes already held.
        EXPECT_EQ(requests.back().status, 206);
        if (fault.fault.kind != FaultStep::Kind::kReset) {
            // A reset may lose bytes already on their way; the others deliver all 4000.
            EXPECT_EQ(requests.back().range, "bytes=4000-");
        }
    }
}

// A server too slow ends the job, stalled, however it is slow: a body that trickles, one
// that stops while the connection stays open, a header that trickles, and a pace above the
// minimum that would still take longer than the job's time limit. A fast one passes the same
// limits.
TEST_F(DownloadJobTest, SlowRetrievalEndsTheJobStalled) {
    // A full scripted answer that arrives slowly, so the header itself is what trickles.
    FaultStep trickledHeader{FaultStep::Kind::kScript, 0,
                             "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello", 60};
    const struct {
        const char* name;
        FaultStep fault;
        int minimumBytesPerSecond;
        // A limit on the whole job: within 1500 ms, 10000 bytes need more than about 6700 bytes
        // per second, far above a 10 bytes-per-second minimum.
        int totalLimitMs;
        bool stalled;
    } cases[] = {
        {"body trickles", {FaultStep::Kind::kTrickle, 0, "", 20}, 1024, 0, true},
        {"body stops, connection open", {FaultStep::Kind::kStall, 4000}, 1024, 0, true},
        {"header trickles", trickledHeader, 1024, 0, true},
        {"above the minimum, past the time limit",
         {FaultStep::Kind::kTrickle, 0, "", 2},
         10,
         1500,
         true},
        {"fast", {FaultStep::Kind::kPass}, 1024, 1500, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(Target());
        CFaultProxy proxy(Plan({c.fault}), nginx_->Port());
        ASSERT_TRUE(proxy.Start());
        CHttpDownload client;
        // The receive time-out is longer than the window: only the speed can end a stall.
        client.SetTimeouts(2000, 2000, 20000, 1000);
        // Speed is judged over a 1000 ms window, far shorter than the 20000 ms receive time-out.
        client.SetMinimumSpeed(c.minimumBytesPerSecond, 1000);
        client.SetTotalTimeLimit(c.totalLimitMs);
        const int result = client.DownloadFile(Through(proxy, "/files/a.bin"), Target());
        EXPECT_EQ(client.Stalled(), c.stalled);
        EXPECT_EQ(result, c.stalled ? kDownloadFailed : kDownloadCompleted);
        // A stalled job leaves no target; the fast one does.
        EXPECT_EQ(fs::exists(Target()), !c.stalled);
        EXPECT_EQ(proxy.Requests().size(), 1u) << "a stall is not asked again";
    }
}

TEST_F(DownloadJobTest, AServerIgnoringRangeHasTheFileWrittenAgainFromItsStart) {
    // A longer leftover first: after the whole body nothing of it may remain.
    testing::WriteFile(Target() + ".down", std::string(kFileSize + 2000, 'z'));
    // The first connection is cut after 4000 bytes, so a second request follows.
    CFaultProxy proxy(Plan({{FaultStep::Kind::kCut, 4000}}), nginx_->Port());
    ASSERT_TRUE(proxy.Start());
    ASSERT_EQ(Download(Through(proxy, "/norange/a.bin")), kDownloadCompleted);
    EXPECT_EQ(testing::ReadFile(Target()), content_);
    const auto requests = nginx_->WaitForRequests(2);
    ASSERT_EQ(requests.size(), 2u);
    // The first request asks from the leftover's end, 12000 = kFileSize + 2000; that answer starts
    // the file over, so the next asks from 4000.
    EXPECT_EQ(requests[0].range, "bytes=12000-");
    EXPECT_EQ(requests[1].range, "bytes=4000-");
    // A 200 although Range asked from 4000, so the client cannot append and writes from byte 0.
    EXPECT_EQ(requests[1].status, 200);
}

TEST_F(DownloadJobTest, AFailedJobLeavesThePreviousTargetAsItWas) {
    struct Case {
        const char* name;
        std::string url;
        FaultStep fault;  // applied to every connection
        size_t requests;  // what the job asks before it gives up
    };
    // Each case names the server requests its job makes before stopping; the running sum is
    // checked against the server log after each case.
    const Case cases[] = {
        {"404", "/gone", {}, 1},
        {"503", "/busy", {}, 1},
        {"empty body", "/files/empty.bin", {}, 1},
        // Never gets past byte 4000: the re-requests bring nothing new and the job stops.
        {"always cut, Range ignored",
         "/norange/a.bin",
         {FaultStep::Kind::kCut, 4000},
         1 + CHttpDownload::kMaxFruitlessRequests},
        {"always cut before the body",
         "/files/a.bin",
         {FaultStep::Kind::kCut, 0},
         CHttpDownload::kMaxFruitlessRequests},
    };
    size_t logged = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts with a previous target and a known time, 12345, which must both survive
        // the failure.
        testing::WriteFile(Target(), "previous package");
        SetModified(Target(), 12345);
        // No partial file from an earlier case may make the job send a Range.
        fs::remove(Target() + ".down");
        // No listed steps: the fault is the plan's afterwards, met by every connection.
        CFaultProxy proxy(Plan({}, c.fault), nginx_->Port());
        ASSERT_TRUE(proxy.Start());
        EXPECT_EQ(RunJob(Through(proxy, c.url)), kDownloadFailed);
        EXPECT_EQ(testing::ReadFile(Target()), "previous package");
        EXPECT_EQ(ModifiedTime(Target()), 12345);
        logged += c.requests;
        EXPECT_EQ(nginx_->WaitForRequests(logged).size(), logged);
        if (c.url == "/files/empty.bin") {
            // An empty body must not leave an empty temporary file behind.
            EXPECT_FALSE(fs::exists(Target() + ".down"));
        }
    }
    // An empty URL fails with no request made.
    EXPECT_EQ(RunJob(""), kDownloadFailed);
    DownloadJobSlot noPath;
    noPath.jobUrl = nginx_->BaseUrl() + "/files/a.bin";
    // A path of blanks only counts as no path.
    noPath.jobPath = "  ";
    RunDownloadJob(&noPath);
    EXPECT_EQ(noPath.jobResult, kDownloadFailed);
    EXPECT_EQ(nginx_->Requests().size(), logged);  // neither of the last two connected
}

TEST_F(DownloadJobTest, ATargetThatCannotBeReplacedIsAFailureNotACompletion) {
    // A folder in the target's place: the finished bytes cannot be moved there.
    fs::create_directories(Target() + "/keep");
    EXPECT_EQ(RunJob(nginx_->BaseUrl() + "/files/a.bin"), kDownloadFailed);
    EXPECT_TRUE(fs::is_directory(Target() + "/keep"));
    // The complete bytes stay in the temporary file when the move fails.
    EXPECT_EQ(testing::ReadFile(Target() + ".down"), content_);
}

TEST_F(DownloadJobTest, ALengthAboveTheFreeSpaceEndsTheJobBeforeAnyByteIsWritten) {
    // One byte short of the 10000 the server announces.
    SetFreeDiskSpaceProbe([](std::uint64_t* bytes) {
        *bytes = kFileSize - 1;
        return true;
    });
    testing::WriteFile(Target(), "previous package");
    int diskFull = 0;
    EXPECT_EQ(RunJob(nginx_->BaseUrl() + "/files/a.bin", &diskFull), kDownloadFailed);
    // diskFull is set to 1 for a refusal caused by free space.
    EXPECT_EQ(diskFull, 1);
    // Refused before the temporary file is made.
    EXPECT_FALSE(fs::exists(Target() + ".down"));
    EXPECT_EQ(testing::ReadFile(Target()), "previous package");
}

// A job with a size limit takes nothing larger, however little or much the server announces,
// and never mistakes such a file for a full disk.
TEST_F(DownloadJobTest, AFileAboveTheJobsSizeLimitIsRefusedBeforeAnyByteIsWritten) {
    SetFreeDiskSpaceProbe([](std::uint64_t* bytes) {
        *bytes = 2 * kFileSize;  // a 10^12-byte announcement would not fit either
        return true;
    });
    // A scripted peer that announces 10^12 bytes to every connection, far past both the limit and
    // the free space.
    CFaultProxy huge(Plan({}, {FaultStep::Kind::kScript, 0,
                               "HTTP/1.1 200 OK\r\nContent-Length: 1000000000000\r\n\r\nAAAA"}),
                     0);
    ASSERT_TRUE(huge.Start());
    struct Case {
        const char* what;
        std::string url;
        std::int64_t limit;
        int result;
        int tooLarge;
    } cases[] = {
        {"10^12 bytes announced", Through(huge, "/a.sig"), 1024, kDownloadFailed, 1},
        {"one byte over", nginx_->BaseUrl() + "/files/a.bin", kFileSize - 1, kDownloadFailed, 1},
        {"exactly the limit", nginx_->BaseUrl() + "/files/a.bin", kFileSize, kDownloadCompleted, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(Target());
        DownloadJobSlot slot;
        slot.jobUrl = c.url;
        slot.jobPath = Target();
        // A limit of kFileSize accepts the 10000-byte file: a file of exactly the limit completes.
        slot.sizeLimit = c.limit;
        std::thread job(RunDownloadJob, &slot);
        job.join();
        EXPECT_EQ(slot.jobResult, c.result);
        // A refusal for size sets tooLarge, not diskFull, even when the announced length also
        // exceeds the 20000 free bytes.
        EXPECT_EQ(slot.tooLarge, c.tooLarge);
        EXPECT_EQ(slot.diskFull, 0);
        EXPECT_FALSE(fs::exists(Target() + ".down"));
        // The target exists only for the completed case, since it was removed before each.
        EXPECT_EQ(fs::exists(Target()), c.result == kDownloadCompleted);
    }
}

TEST_F(DownloadJobTest, NothingBeyondTheAnnouncedLengthIsWritten) {
    CFaultProxy peer(Plan({}, {FaultStep::Kind::kScript, 0,
                               "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nHELLO-AND-MORE"}),
                     0);
    ASSERT_TRUE(peer.Start());
    ASSERT_EQ(Download(Through(peer, "/a")), kDownloadCompleted);
    // Only the 5 announced bytes are written; "-AND-MORE" after them is dropped.
    EXPECT_EQ(testing::ReadFile(Target()), "HELLO");
}

TEST_F(DownloadJobTest, AWorkerNeverResumedEndsWithoutAnyRequest) {
    {
        CHttpDownload client;
        // The worker is created but never resumed; leaving the scope destroys the client while it
        // is still held.
        ASSERT_TRUE(client.StartWorker(nginx_->BaseUrl() + "/files/a.bin", Target()));
    }
    // No request and no target show that the body never ran.
    EXPECT_TRUE(nginx_->Requests().empty());
    EXPECT_FALSE(fs::exists(Target()));
}

}  // namespace
}  // namespace ovix::updater
