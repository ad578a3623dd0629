/*
 * Serves files from a www folder under the given folder through nginx, which starts as soon as the
 * server is built. Serve writes a file under that root, and Sign signs a served file and puts the
 * Base64 signature beside it as ".sig". A ".sig" under /patch that is missing is answered with a
 * 302 redirect to "/moved" plus its path. RequestedPaths lists each request target nginx logged,
 * the control file's included.
 */
#include "tests/updater-e2e/UpdateServer.h"

#include <filesystem>

#include "common/signature/FileSignature.h"
#include "updater/update/tests/TempFolder.h"

namespace ovix::updater::e2e {

// The @moved redirect lets a test serve a signature only at /moved/patch/... so that the updater
// has to follow a redirect to reach it.
CUpdateServer::CUpdateServer(const std::string& folder)
    : root_(folder + "/www"),
      nginx_({.documentRoot = root_,
              .serverConfig = "location ~ ^/patch/.*\\.sig$ { try_files $uri @moved; }\n"
                              "location @moved { return 302 /moved$uri; }"}) {
    std::error_code ec;
    std::filesystem::create_directories(root_ + "/patch", ec);
    nginx_.Start();
}

void CUpdateServer::Serve(const std::string& resource, const std::string& content) const {
    std::error_code ec;
    // Parent folders are made first so that nested resources such as "/moved/patch/Ovix.sig" can
    // be written.
    std::filesystem::create_directories(std::filesystem::path(root_ + resource).parent_path(), ec);
    testing::WriteFile(root_ + resource, content);
}

std::string CUpdateServer::Sign(const std::string& resource,
                                const signature::SecretKey& key) const {
    const auto signature = signature::SignFile(key, root_ + resource);
    // If SignFile yields no signature, an empty ".sig" is still served rather than none at all.
    const std::string text = signature ? signature::ToBase64(*signature) + "\n" : std::string();
    Serve(resource + ".sig", text);
    return text;
}

bool CUpdateServer::Remove(const std::string& resource) const {
    std::error_code ec;
    return std::filesystem::remove(root_ + resource, ec);
}

std::vector<std::string> CUpdateServer::RequestedPaths() const {
    std::vector<std::string> paths;
    for (const auto& request : nginx_.Requests()) {
        paths.push_back(request.target);
    }
    return paths;
}

}  // namespace ovix::updater::e2e
