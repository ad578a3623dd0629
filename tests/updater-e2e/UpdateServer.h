#pragma once

#include <string>
#include <vector>

#include "common/signature/SignatureCodec.h"
#include "tests/support/nginx/NginxServer.h"

namespace ovix::updater::e2e {

// The update server for whole runs: nginx on 127.0.0.1 serving a folder of its own. A
// signature ("/patch/*.sig") that is not there answers with a redirect to the same path below
// "/moved", so a signed patch set can keep some of its signatures elsewhere.
class CUpdateServer {
public:
    // `folder` must exist; the served files go below it.
    explicit CUpdateServer(const std::string& folder);

    bool Running() const { return nginx_.Running(); }
    std::string Url() const { return nginx_.BaseUrl(); }
    // Puts `content` at `resource` ("/patch/v1.ovix").
    void Serve(const std::string& resource, const std::string& content) const;
    // Signs the file served at `resource` and serves the signature (base64 text) at
    // `resource` + ".sig"; returns that text.
    std::string Sign(const std::string& resource, const signature::SecretKey& key) const;
    // Removes what is served at `resource`; true when there was something.
    bool Remove(const std::string& resource) const;
    // The paths of every request so far, in order.
    std::vector<std::string> RequestedPaths() const;

private:
    std::string root_;
    testsupport::CNginxServer nginx_;
};

}  // namespace ovix::updater::e2e
