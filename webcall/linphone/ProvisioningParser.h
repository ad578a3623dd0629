// Reads the account out of a provisioning document. The reader is strict: one provision
// element holding one user element and a proxy and a registrar server element, attribute
// values in double quotes without '<', '&', line breaks or control characters, no attribute
// twice, nothing unknown. Anything else is refused as a whole, so an account with a quote or
// an angle bracket in its values never registers with fields taken from the wrong place.
#pragma once

#include <string>
#include <string_view>

namespace ovix::webcall {

struct ProvisionedAccount {
    std::string userId;
    std::string password;
    std::string userUri;
    std::string proxyHost;
    std::string registrarHost;
    std::string transport;  // "UDP"
};

// False for any document that is not exactly of that form; `account` is then untouched.
bool ParseProvisioningDocument(std::string_view document, ProvisionedAccount& account);

}  // namespace ovix::webcall
