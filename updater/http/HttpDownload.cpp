#include "updater/http/HttpDownload.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <ctime>
#include <limits>

#include "platform/net/WinsockError.h"
#include "updater/http/DownloadTempFile.h"
#include "updater/http/FreeDiskSpace.h"
#include "updater/http/HttpDate.h"
#include "updater/http/HttpText.h"
#include "updater/http/LocalFiles.h"
#include "updater/net/NetError.h"
#include "updater/net/SocketPrimitives.h"

namespace ovix::updater {

namespace {

constexpr int kHeaderReadLength = 1024;  // at most 1023 characters per read

// Cuts `url` back at its last "/" `times` times, each cut only while a "/" remains.
std::string CutBack(std::string url, int times) {
    for (int i = 0; i < times; ++i) {
        const size_t slash = url.rfind('/');
        if (slash == std::string::npos) {
            break;
        }
        url.erase(slash);
    }
    return url;
}

// The first byte of "bytes <first>-<last>/<total>"; none when it cannot be read.
std::optional<std::int64_t> ContentRangeStart(const std::string& lowerHeader) {
    const auto value = FindHeaderValue(lowerHeader, "content-range:");
    if (!value || value->rfind("bytes", 0) != 0) {
        return std::nullopt;
    }
    const std::string range = TrimBlanks(std::string_view(*value).substr(5));
    const size_t dash = range.find('-');
    if (dash == std::string::npos) {
        return std::nullopt;
    }
    return ParseDecimal(std::string_view(range).substr(0, dash));
}

}  // namespace

CHttpDownload::CHttpDownload() : bodyBuffer_(kBodyBlockSize + 1, '\0') {}

CHttpDownload::~CHttpDownload() {
    RequestStop();
    worker_.Stop();
    Disconnect();
}

bool CHttpDownload::ParseUrl(const std::string& url, std::string* host, std::string* path,
                             std::uint16_t* port) {
    host->clear();
    path->clear();
    *port = 0;
    const std::string text = TrimBlanks(url);
    const size_t separator = text.find("://");
    if (separator == std::string::npos) {
        return false;
    }
    const size_t restAt = separator + 3;
    if (ToLowerAscii(std::string_view(text).substr(0, restAt)) != "http://") {
        return false;
    }
    const size_t slash = text.find('/', restAt);
    if (slash == std::string::npos) {
        return false;
    }
    const std::string hostPort = text.substr(restAt, slash - restAt);
    const size_t colon = hostPort.find(':');
    std::uint16_t number = 80;
    if (colon != std::string::npos) {
        const auto parsed = ParseDecimal(std::string_view(hostPort).substr(colon + 1));
        if (!parsed || *parsed < 1 || *parsed > 65535) {
            return false;
        }
        number = static_cast<std::uint16_t>(*parsed);
    }
    const std::string name = hostPort.substr(0, colon);
    if (name.empty()) {
        return false;
    }
    *host = name;
    *path = text.substr(slash);
    *port = number;
    return true;
}

bool CHttpDownload::SetUrl(const std::string& url) {
    std::string host;
    std::string path;
    std::uint16_t port = 0;
    if (!ParseUrl(url, &host, &path, &port)) {
        return false;
    }
    url_ = TrimBlanks(url);
    host_ = host;
    path_ = path;
    port_ = port;
    return true;
}

void CHttpDownload::SetTimeouts(int connectMs, int sendMs, int receiveMs, int headerMs) {
    connectTimeoutMs_ = connectMs;
    sendTimeoutMs_ = sendMs;
    receiveTimeoutMs_ = receiveMs;
    headerTimeoutMs_ = headerMs;
}

bool CHttpDownload::ConnectServer() {
    Disconnect();
    socket_ = CreateStreamSocket();
    if (socket_ == kNoSocket) {
        return false;
    }
    receiveBuffer_ = CReceiveBuffer::Create(socket_, kReceiveBufferSize);
    return receiveBuffer_ != nullptr;
}

void CHttpDownload::Disconnect() {
    receiveBuffer_.reset();
    if (socket_ != kNoSocket) {
        CloseSocket(socket_);
        socket_ = kNoSocket;
    }
}

std::string CHttpDownload::BuildRequest(bool* rangeSent) {
    std::string request = "GET " + path_ + " HTTP/1.1\r\n";
    request += "Host: " + host_ + "\r\n";
    request += "Accept: */*\r\n";
    request += "Pragma: no-cache\r\n";
    request += "Cache-Control: no-cache\r\n";
    request += "User-Agent: " + userAgent_ + "\r\n";
    if (!referer_.empty()) {
        request += "Referer: " + referer_ + "\r\n";
    }
    request += "Connection: close\r\n";
    *rangeSent = false;
    if (!temporaryPath_.empty()) {
        if (const auto size = FileSizeOf(temporaryPath_)) {
            bytesDone_ = *size;
            if (*size > 0) {
                request += "Range: bytes=" + std::to_string(*size) + "-\r\n";
                *rangeSent = true;
            }
        }
    }
    request += "\r\n";
    return request;
}

int CHttpDownload::ReadResponseHeader() {
    // A line longer than one read comes in pieces and is put together again, so a long line
    // neither ends the header early nor pushes header bytes into the body. The whole header
    // is bounded in size, and in time by the deadline set on the receive buffer.
    std::string header;
    std::string line;
    char piece[kHeaderReadLength + 1];
    auto keep = [this, &header](int result) {
        headerText_ = header;
        headerLength_ = header.size();
        return result;
    };
    for (;;) {
        std::memset(piece, 0, sizeof piece);
        int status = 0;
        if (receiveBuffer_->ReadLine(piece, kHeaderReadLength, &status, receiveTimeoutMs_) != 0) {
            return keep(kHttpNetFailure);
        }
        line.append(piece, std::strlen(piece));
        if (header.size() + line.size() > kMaxHeaderLength) {
            return keep(kHttpFailure);
        }
        if (status != 0) {
            continue;  // the rest of the line comes with the next read
        }
        // A carriage return read at the end of one piece belongs to the line's CR LF.
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (line.empty()) {
            return keep(kHttpOk);
        }
        header += line;
        header += "\r\n";
        line.clear();
    }
}

int CHttpDownload::SendRequest() {
    int redirects = 0;
    int sendRepeats = 0;
    for (;;) {
        if (stopRequested_) {
            return kHttpFailure;
        }
        bytesDone_ = 0;
        contentLength_ = 0;
        headerText_.clear();
        headerLength_ = 0;
        if (!ConnectServer()) {
            return kHttpFailure;
        }
        if (ConnectToHost(socket_, host_.c_str(), port_, connectTimeoutMs_, true) != 0) {
            return kHttpNetFailure;
        }
        bool rangeSent = false;
        const std::string request = BuildRequest(&rangeSent);
        const long length = static_cast<long>(request.size());
        if (SendAll(socket_, request.data(), length, sendTimeoutMs_) < length) {
            if (GetLastNetError() == platform::kWsaETIMEDOUT &&
                ++sendRepeats <= kMaxSendTimeoutRepeats) {
                continue;
            }
            return kHttpNetFailure;
        }
        const int received = ReceiveResponse(rangeSent);
        if (received != kHttpRedirect) {
            return received;
        }
        if (++redirects > kMaxRedirects) {
            return kHttpFailure;
        }
    }
}

int CHttpDownload::ReceiveResponse(bool rangeSent) {
    // The whole header within its time from the request on, whatever the pace of the bytes;
    // the body then has only its per-read time-out.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(headerTimeoutMs_);
    if (jobDeadline_) {
        deadline = std::min(deadline, *jobDeadline_);
    }
    receiveBuffer_->SetDeadline(deadline);
    SetLastNetError(0);
    const int read = ReadResponseHeader();
    receiveBuffer_->SetDeadline(std::nullopt);
    if (read != kHttpOk) {
        // A header that did not come in its time is a slow server, not a broken one.
        stalled_ = GetLastNetError() == platform::kWsaETIMEDOUT;
        return read;
    }
    std::int64_t contentLength = 0;
    int status = 0;
    const int judged = ParseResponseHeader(headerText_, &contentLength, &status, &lastModified_);

    if (judged == kHttpOk && sizeLimit_ > 0) {
        // A continued body counts with the part already in the temporary file.
        const std::int64_t already = rangeSent && status == 206 ? bytesDone_ : 0;
        if (contentLength > sizeLimit_ || already > sizeLimit_ - contentLength) {
            tooLarge_ = true;
            return kHttpFailure;
        }
    }

    // Only a body that is to be written can lack room: a length on a refusal, an error or a
    // redirect is no file of ours and never makes the disk "full".
    std::uint64_t freeBytes = 0;
    if (judged == kHttpOk && contentLength > 0 && GetFreeDiskSpace(&freeBytes) &&
        static_cast<std::uint64_t>(contentLength) > freeBytes) {
        return kHttpDiskFull;
    }
    switch (judged) {
        case kHttpOk:
            return AcceptSizes(rangeSent, status, contentLength);
        case kHttpRedirect:
        case kHttpNetFailure:
            return judged;
        default:
            return kHttpFailure;
    }
}

int CHttpDownload::ReceiveResponseOn(int socket, std::int64_t rangeStart) {
    Disconnect();
    socket_ = socket;
    receiveBuffer_ = CReceiveBuffer::Create(socket_, kReceiveBufferSize);
    if (!receiveBuffer_) {
        return kHttpFailure;
    }
    bytesDone_ = rangeStart > 0 ? rangeStart : 0;
    return ReceiveResponse(rangeStart > 0);
}

int CHttpDownload::AcceptSizes(bool rangeSent, int status, std::int64_t contentLength) {
    contentLength_ = contentLength;
    appending_ = 0;
    if (!rangeSent) {
        // Part of a file nobody asked part of cannot be taken for the whole file.
        if (status == 206) {
            return kHttpFailure;
        }
        totalSize_ = contentLength;
        return kHttpOk;
    }
    if (status != 206) {
        // The whole file again: it replaces the temporary file from its start.
        bytesDone_ = 0;
        totalSize_ = contentLength;
        return kHttpOk;
    }
    // A partial body must continue exactly where the temporary file ends.
    const auto start = ContentRangeStart(ToLowerAscii(headerText_));
    if (!start || *start != bytesDone_ ||
        contentLength > std::numeric_limits<std::int64_t>::max() - bytesDone_) {
        return kHttpFailure;
    }
    appending_ = 1;
    totalSize_ = bytesDone_ + contentLength;
    return kHttpOk;
}

int CHttpDownload::ParseResponseHeader(const std::string& header, std::int64_t* contentLength,
                                       int* status, std::int64_t* lastModified) {
    *contentLength = 0;
    *status = 0;
    *lastModified = static_cast<std::int64_t>(std::time(nullptr));
    const std::string lower = ToLowerAscii(header);

    const size_t lineEnd = lower.find("\r\n");
    if (lineEnd == std::string::npos) {
        return kHttpFailure;
    }
    const std::string statusLine = TrimBlanks(std::string_view(lower).substr(0, lineEnd));
    const size_t firstSpace = statusLine.find(' ');
    if (firstSpace == std::string::npos) {
        return kHttpFailure;
    }
    const size_t nextSpace = statusLine.find(' ', firstSpace + 1);
    if (nextSpace == std::string::npos) {
        return kHttpFailure;  // no reason phrase
    }
    const auto code = ParseDecimal(
        std::string_view(statusLine).substr(firstSpace + 1, nextSpace - firstSpace - 1));
    if (!code || *code > 999) {
        return kHttpFailure;
    }
    *status = static_cast<int>(*code);

    if (*status >= 300 && *status <= 399) {
        return TakeRedirect(lower);
    }
    if (*status >= 500) {
        return kHttpNetFailure;
    }
    if (*status >= 400) {
        return kHttpFailure;
    }
    const auto lengthText = FindHeaderValue(lower, "content-length:");
    if (!lengthText) {
        return kHttpFailure;  // no chunked or close-delimited bodies
    }
    const auto length = ParseDecimal(*lengthText);
    if (!length) {
        return kHttpFailure;
    }
    *contentLength = *length;
    if (const auto date = FindHeaderValue(lower, "last-modified:")) {
        if (const auto instant = ParseHttpDate(*date)) {
            *lastModified = *instant;
        }
    }
    return kHttpOk;
}

int CHttpDownload::TakeRedirect(const std::string& lowerHeader) {
    const auto location = FindHeaderValue(lowerHeader, "location:");
    if (!location) {
        return kHttpFailure;
    }
    std::string value = *location;
    referer_ = url_;
    if (value.find("http://") != std::string::npos) {
        return SetUrl(value) ? kHttpRedirect : kHttpFailure;
    }
    std::replace(value.begin(), value.end(), '\\', '/');
    if (!value.empty() && value[0] == '/') {
        path_ = value;
        return kHttpRedirect;
    }
    int ups = 0;
    for (size_t at = value.find("../"); at != std::string::npos; at = value.find("../")) {
        value = value.substr(at + 3);
        ++ups;
    }
    return SetUrl(CutBack(url_, ups + 1) + "/" + value) ? kHttpRedirect : kHttpFailure;
}

CHttpDownload::BodyOutcome CHttpDownload::ReceiveBody() {
    CDownloadTempFile file;
    if (!file.Open(temporaryPath_, appending_ != 0)) {
        return BodyOutcome::kFileFailed;
    }
    // Body bytes that came in with the header wait in the ring; the rest goes from the socket
    // into the file inside the kernel when it can, otherwise through the body buffer.
    bool splicing = splicingAllowed_ && (splicePipe_.IsOpen() || splicePipe_.Open(kSplicePipeSize));
    bytesReceived_ = 0;
    while (bytesReceived_ < contentLength_) {
        if (stopRequested_) {
            return BodyOutcome::kStopped;
        }
        // Never more than the announced length, whatever the server sends after it.
        const std::int64_t left = contentLength_ - bytesReceived_;
        const int timeoutMs = BodyReadTimeoutMs();
        SetLastNetError(0);
        long got = 0;
        const bool spliced = splicing && receiveBuffer_->Count() == 0;
        if (spliced) {
            const long wanted = static_cast<long>(
                std::min<std::int64_t>(static_cast<std::int64_t>(splicePipe_.Capacity()), left));
            got = RecvIntoPipeWithTimeout(socket_, splicePipe_, wanted, timeoutMs);
            if (got < 0 && GetLastNetError() == platform::kWsaEOPNOTSUPP) {
                splicing = false;
                continue;
            }
        } else {
            const long wanted = static_cast<long>(std::min<std::int64_t>(kBodyBlockSize, left));
            got = receiveBuffer_->ReadBlock(bodyBuffer_.data(), wanted, timeoutMs);
        }
        if (RetrievalTooSlow(got > 0 ? got : 0)) {
            return BodyOutcome::kStalled;
        }
        if (got <= 0) {
            // A wait cut short at the end of a speed window that the bytes passed is no drop.
            if (timeoutMs < receiveTimeoutMs_ && GetLastNetError() == platform::kWsaETIMEDOUT) {
                continue;
            }
            return BodyOutcome::kDropped;
        }
        const bool written = spliced
                                 ? splicePipe_.ToFile(file.Fd(), static_cast<size_t>(got)) == got
                                 : file.Write(bodyBuffer_.data(), static_cast<size_t>(got));
        if (!written) {
            splicePipe_.Reset();  // what the file did not take is dropped
            return BodyOutcome::kDropped;
        }
        bytesReceived_ += got;
        bytesDone_ += got;
    }
    file.Close();
    Disconnect();
    return BodyOutcome::kComplete;
}

int CHttpDownload::DownloadFile(const std::string& url, const std::string& path) {
    const std::string trimmedUrl = TrimBlanks(url);
    if (trimmedUrl.empty()) {
        return kDownloadFailed;
    }
    if (!SetUrl(trimmedUrl) && !SetUrl("http://" + trimmedUrl)) {
        return kDownloadFailed;
    }
    targetPath_ = TrimBlanks(path);
    if (targetPath_.empty()) {
        return kDownloadFailed;
    }
    temporaryPath_ = targetPath_ + ".down";
    stalled_ = false;
    windowStart_ = std::chrono::steady_clock::now();
    windowBytes_ = 0;
    jobDeadline_.reset();
    if (totalTimeLimitMs_ > 0) {
        jobDeadline_ = windowStart_ + std::chrono::milliseconds(totalTimeLimitMs_);
    }
    bytesReceived_ = 0;
    bytesDone_ = 0;
    totalSize_ = 0;
    contentLength_ = 0;

    // A server that keeps dropping the body without the file ever growing past what it
    // already reached would otherwise keep the job running for good.
    std::int64_t furthest = 0;
    int fruitless = 0;
    for (;;) {
        const int sent = SendRequest();
        if (sent == kHttpDiskFull) {
            diskFull_ = 1;
            return kDownloadFailed;
        }
        if (sent != kHttpOk || contentLength_ == 0) {
            return kDownloadFailed;
        }
        const BodyOutcome body = ReceiveBody();
        if (body == BodyOutcome::kComplete) {
            break;
        }
        if (body != BodyOutcome::kDropped || RetrievalTooSlow(0)) {
            return kDownloadFailed;
        }
        if (bytesDone_ > furthest) {
            furthest = bytesDone_;
            fruitless = 0;
        } else if (++fruitless >= kMaxFruitlessRequests) {
            return kDownloadFailed;
        }
    }
    if (!PutInPlace(temporaryPath_, targetPath_)) {
        return kDownloadFailed;  // the previous target stays; never report a file not there
    }
    StampModificationTime(targetPath_, lastModified_);
    return kDownloadCompleted;
}

void CHttpDownload::SetMinimumSpeed(int bytesPerSecond, int windowMs) {
    minimumBytesPerSecond_ = std::max(bytesPerSecond, 0);
    speedWindowMs_ = std::max(windowMs, 1);
}

int CHttpDownload::BodyReadTimeoutMs() const {
    using std::chrono::duration_cast;
    using std::chrono::milliseconds;
    const auto now = std::chrono::steady_clock::now();
    auto until = windowStart_ + milliseconds(speedWindowMs_);
    if (jobDeadline_) {
        until = std::min(until, *jobDeadline_);
    }
    const auto left = duration_cast<milliseconds>(until - now).count();
    // At least 1 ms, so that a window that has just ended is judged after one more look.
    return static_cast<int>(std::clamp<std::int64_t>(left, 1, receiveTimeoutMs_));
}

bool CHttpDownload::RetrievalTooSlow(std::int64_t bytes) {
    const auto now = std::chrono::steady_clock::now();
    windowBytes_ += bytes;
    if (jobDeadline_ && now >= *jobDeadline_) {
        stalled_ = true;
        return true;
    }
    const auto elapsedMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(now - windowStart_).count();
    if (elapsedMs < speedWindowMs_) {
        return false;
    }
    if (windowBytes_ * 1000 < std::int64_t{minimumBytesPerSecond_} * elapsedMs) {
        stalled_ = true;
        return true;
    }
    windowStart_ = now;
    windowBytes_ = 0;
    return false;
}

bool CHttpDownload::StartWorker(const std::string& url, const std::string& path) {
    jobUrl_ = url;
    jobPath_ = path;
    return worker_.Create([this] { result_ = DownloadFile(jobUrl_, jobPath_); });
}

void CHttpDownload::ResumeWorker() {
    worker_.Resume();
}

void CHttpDownload::WaitWorker() {
    worker_.Join();
}

}  // namespace ovix::updater
