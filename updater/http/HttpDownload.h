// The updater's own HTTP/1.1 client: one object fetches one URL into one file. SendRequest
// runs one exchange up to the end of the response header (redirects included); DownloadFile
// drives it with a temporary ".down" file and resumes a dropped body with a Range request;
// StartWorker runs DownloadFile on a thread of its own.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/net/SplicePipe.h"
#include "updater/http/SuspendedThread.h"
#include "updater/net/ReceiveBuffer.h"

namespace ovix::updater {

// Results of SendRequest.
enum HttpResult : int {
    kHttpOk = 0,          // header accepted, the body follows
    kHttpNetFailure = 1,  // connect, send or receive failure, or a server error (5xx)
    kHttpRedirect = 2,    // ParseResponseHeader only: a redirect was taken
    kHttpFailure = 3,     // any other failure
    kHttpDiskFull = 4,    // the body would not fit on the disk
};

// Results of DownloadFile and of a job.
enum DownloadResult : int {
    kDownloadCompleted = 0,
    kDownloadFailed = 3,
};

class CHttpDownload {
public:
    static constexpr int kReceiveBufferSize = 10240;
    // Body blocks move from the socket straight to the file in this size: large enough that
    // a fast local server is not held back by per-call costs, fixed whatever the file's size.
    static constexpr int kBodyBlockSize = 131072;
    // Room asked for the pipe that moves a body from the socket into the file.
    static constexpr std::size_t kSplicePipeSize = 1 << 20;
    static constexpr int kMaxRedirects = 10;          // per SendRequest
    static constexpr int kMaxSendTimeoutRepeats = 3;  // per SendRequest
    static constexpr int kMaxFruitlessRequests = 5;   // re-requests in a row without new bytes
    static constexpr std::size_t kMaxHeaderLength = 65536;
    // The whole response header must have come within this time from the request on.
    static constexpr int kHeaderTimeoutMs = 30000;
    // Slow retrieval: a job whose bytes came in below this average over one window ends
    // (a bad mobile link still passes; a server sending a byte now and then does not). The
    // window runs across re-requests, so a server that keeps dropping the connection counts.
    static constexpr int kMinimumBytesPerSecond = 1024;
    static constexpr int kSpeedWindowMs = 30000;

    CHttpDownload();
    ~CHttpDownload();
    CHttpDownload(const CHttpDownload&) = delete;
    CHttpDownload& operator=(const CHttpDownload&) = delete;

    // Splits "http://host[:port]/path". False for another scheme, no "/" after the host, or
    // a port that is not a number from 1 to 65535.
    static bool ParseUrl(const std::string& url, std::string* host, std::string* path,
                         std::uint16_t* port);

    bool ConnectServer();
    void Disconnect();
    int SendRequest();
    int ParseResponseHeader(const std::string& header, std::int64_t* contentLength, int* status,
                            std::int64_t* lastModified);

    // Takes over the connected `socket` (closed with this object) and reads and judges one
    // response from it, as the answer to a request that asked for the bytes from rangeStart
    // on (0 or less: no Range). Results as SendRequest's, and 2 when a redirect was taken.
    // For tests and fuzzing, which feed a response through a socket pair.
    int ReceiveResponseOn(int socket, std::int64_t rangeStart);

    // 0 completed and put in place, 3 failed (DiskFull() tells the disk-space refusal).
    int DownloadFile(const std::string& url, const std::string& path);

    // Stores the job and makes the worker that will run DownloadFile on it; it runs once
    // ResumeWorker is called. False when the thread cannot be made (the result stays 3).
    bool StartWorker(const std::string& url, const std::string& path);
    void ResumeWorker();
    // Waits for the worker to end.
    void WaitWorker();
    // Asks a running job to stop at its next step; it then ends with result 3.
    void RequestStop() { stopRequested_ = true; }

    // The URL to fetch; DownloadFile sets it, tests may set it for SendRequest alone.
    bool SetUrl(const std::string& url);
    void SetTemporaryPath(const std::string& path) { temporaryPath_ = path; }
    void SetTimeouts(int connectMs, int sendMs, int receiveMs, int headerMs = kHeaderTimeoutMs);
    // Whether a body may go from the socket into the file inside the kernel (the default);
    // without, it always passes through the body buffer. The benchmark compares the two.
    void SetSplicing(bool allowed) { splicingAllowed_ = allowed; }
    // The largest file taken (0, the default: any size). A response announcing more fails
    // before its body is read and before the disk-space check, so it never counts as a full
    // disk.
    void SetSizeLimit(std::int64_t bytes) { sizeLimit_ = bytes; }
    // The slowest retrieval taken: below `bytesPerSecond` on average over `windowMs`, the job
    // ends with Stalled().
    void SetMinimumSpeed(int bytesPerSecond, int windowMs);
    // The longest a whole DownloadFile may take (0, the default: no limit beyond the speed);
    // past it the job ends with Stalled().
    void SetTotalTimeLimit(int ms) { totalTimeLimitMs_ = ms; }

    int Result() const { return result_; }
    bool DiskFull() const { return diskFull_ != 0; }
    bool TooLarge() const { return tooLarge_; }
    // The job ended because the server was too slow (see SetMinimumSpeed, SetTotalTimeLimit).
    bool Stalled() const { return stalled_; }
    const std::string& HeaderText() const { return headerText_; }
    const std::string& Url() const { return url_; }
    const std::string& Host() const { return host_; }
    const std::string& Path() const { return path_; }
    bool Appending() const { return appending_ != 0; }
    std::int64_t TotalSize() const { return totalSize_; }
    std::int64_t BytesDone() const { return bytesDone_; }
    std::int64_t ContentLength() const { return contentLength_; }
    std::int64_t LastModified() const { return lastModified_; }

private:
    enum class BodyOutcome { kComplete, kDropped, kFileFailed, kStopped, kStalled };
    std::string BuildRequest(bool* rangeSent);
    int ReadResponseHeader();
    // Reads and judges the response on the connection: SendRequest's results, or 2 when a
    // redirect was taken (the next request is to be made).
    int ReceiveResponse(bool rangeSent);
    int TakeRedirect(const std::string& lowerHeader);
    int AcceptSizes(bool rangeSent, int status, std::int64_t contentLength);
    // Reads the body into the temporary file.
    BodyOutcome ReceiveBody();
    // The wait for one body read: the per-read time-out, cut at the end of the speed window
    // and at the job's deadline.
    int BodyReadTimeoutMs() const;
    // Counts `bytes` just received; true (and Stalled()) when the speed window ended below the
    // minimum average or the job's deadline has passed.
    bool RetrievalTooSlow(std::int64_t bytes);

    std::string url_;
    std::string targetPath_;
    std::string temporaryPath_;
    int appending_ = 0;
    std::int64_t totalSize_ = 0;
    std::int64_t bytesDone_ = 0;
    std::int64_t contentLength_ = 0;
    std::int64_t bytesReceived_ = 0;
    std::size_t headerLength_ = 0;
    std::string headerText_;
    std::int64_t lastModified_ = 0;
    std::string referer_;
    std::string userAgent_ = "HttpDownload/2.0";
    int connectTimeoutMs_ = 10000;
    int receiveTimeoutMs_ = 100000;
    int sendTimeoutMs_ = 10000;
    int headerTimeoutMs_ = kHeaderTimeoutMs;
    std::string host_;
    std::string path_;
    std::uint16_t port_ = 80;
    int socket_ = -1;
    std::unique_ptr<CReceiveBuffer> receiveBuffer_;

    std::string jobUrl_;
    std::string jobPath_;
    std::vector<char> bodyBuffer_;      // kBodyBlockSize bytes and a closing zero
    platform::CSplicePipe splicePipe_;  // made with the first body
    bool splicingAllowed_ = true;
    int diskFull_ = 0;
    std::int64_t sizeLimit_ = 0;
    bool tooLarge_ = false;
    int minimumBytesPerSecond_ = kMinimumBytesPerSecond;
    int speedWindowMs_ = kSpeedWindowMs;
    int totalTimeLimitMs_ = 0;
    std::chrono::steady_clock::time_point windowStart_{};
    std::int64_t windowBytes_ = 0;
    std::optional<std::chrono::steady_clock::time_point> jobDeadline_;
    bool stalled_ = false;
    int result_ = kDownloadFailed;
    std::atomic<bool> stopRequested_{false};
    CSuspendedThread worker_;  // last member: joined before the others go
};

}  // namespace ovix::updater
