// The five exports. They keep no state: every answer comes from the tables in
// ServerHosts.h, ServiceRegion.cpp and WebPaths.h.
#include "config/OvixConfig.h"

#include "config/BstrSlot.h"
#include "config/ImsWebAnswer.h"
#include "config/ServerHosts.h"
#include "config/ServiceRegion.h"
#include "config/WebPaths.h"

using namespace ovix::config;

extern "C" {

// StoreSlot's results are not checked: a failed allocation already leaves that slot null, and the
// remaining slots are still filled.
OVIX_CONFIG_API void OVIX_WINAPI GetPublicConfig(TConfig_PUBLIC* Config) {
    if (Config == nullptr) {
        return;
    }
    const ovix::platform::OleStringView web = kServerHosts.webServerA;
    StoreSlot(&Config->WelcomeURL, {kWebScheme, web, kWelcomePath});
    StoreSlot(&Config->RegisterURL, {kWebScheme, web, kRegisterPath});
    StoreSlot(&Config->RegisterEndPath, {kRegisterEndPath});
    StoreSlot(&Config->HelpURL, {kWebScheme, kServerHosts.productSite, kHelpPath});
    ClearSlot(&Config->Reserved);
}

OVIX_CONFIG_API void OVIX_WINAPI GetSipTunnalServer(BSTR* Server) {
    if (Server != nullptr) {
        StoreSlot(Server, {kServerHosts.tunnelServer});
    }
}

OVIX_CONFIG_API void OVIX_WINAPI GetProxy(BSTR* Proxy, int32_t AreaCode, int32_t Region) {
    if (Proxy == nullptr) {
        return;
    }
    // The slot is cleared first, so an area the region does not serve, or an unlisted region,
    // leaves null rather than the caller's old string.
    ClearSlot(Proxy);
    if (ProxyServesArea(Region, AreaCode)) {
        StoreSlot(Proxy, {kServerHosts.sipProxy});
    }
}

OVIX_CONFIG_API void OVIX_WINAPI GetIMS(BSTR* Server, int32_t Region) {
    if (Server == nullptr) {
        return;
    }
    // Any unlisted region code, negative ones included, gives a null slot.
    const ServiceRegion* found = FindServiceRegion(Region);
    if (found == nullptr) {
        ClearSlot(Server);
    } else {
        StoreSlot(Server, {found->imsHost});
    }
}

OVIX_CONFIG_API void OVIX_WINAPI GetConfig(TConfig_IMS_WEB* Config, int32_t Region) {
    if (Config != nullptr) {
        // The answer is built in a temporary, and its destructor frees its own strings after they
        // are copied into the caller's record.
        ImsWebAnswer(Region).CopyTo(Config);
    }
}

}  // extern "C"
