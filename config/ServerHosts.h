// Every host the library hands out, one per role, in this one table. The names lie under the
// domains reserved for documentation and examples; a deployment changes them here only.
#pragma once

#include "platform/bstr/OleText.h"

namespace ovix::config {

struct ServerHostTable {
    platform::OleStringView imsRegion1;
    platform::OleStringView imsRegion2;
    platform::OleStringView imsRegion11;
    platform::OleStringView imsRegion12;
    platform::OleStringView webServerA;  // web portal of regions 1 and 2
    platform::OleStringView webServerB;  // web portal of regions 11 and 12
    platform::OleStringView sipProxy;    // regions 1 and 2, selected area codes
    platform::OleStringView tunnelServer;
    platform::OleStringView productSite;  // help pages
};

inline constexpr ServerHostTable kServerHosts{
    .imsRegion1 = OVIX_OLESTR("ims1.example.net"),
    .imsRegion2 = OVIX_OLESTR("ims2.example.net"),
    .imsRegion11 = OVIX_OLESTR("ims11.example.net"),
    .imsRegion12 = OVIX_OLESTR("ims12.example.net"),
    .webServerA = OVIX_OLESTR("web-a.example.com"),
    .webServerB = OVIX_OLESTR("web-b.example.com"),
    .sipProxy = OVIX_OLESTR("sip-proxy.example.net"),
    .tunnelServer = OVIX_OLESTR("tunnel.example.net"),
    .productSite = OVIX_OLESTR("www.example.org"),
};

}  // namespace ovix::config
