/*
 * Holds the fixed table of the four service regions and answers lookups on it. FindServiceRegion
 * scans the table for an exact code. ProxyServesArea looks up the region and tests the area code
 * against that region's inclusive ranges. An unlisted region, or a region with an empty range
 * list, never serves any area.
 */
#include "config/ServiceRegion.h"

#include <algorithm>
#include <array>

#include "config/ServerHosts.h"

namespace ovix::config {
namespace {

// Region 1's proxy serves four codes: 1, 2, 11 and 12.
constexpr AreaCodeRange kRegion1ProxyAreas[] = {{1, 2}, {11, 12}};

// 11 to 81 are the province-level division codes (mainland 11 to 65, then 71 and 81);
// 1, 2, 91 and 99 are served besides.
constexpr AreaCodeRange kRegion2ProxyAreas[] = {{1, 2},   {11, 15}, {21, 23}, {31, 37},
                                                {41, 46}, {50, 54}, {61, 65}, {71, 71},
                                                {81, 81}, {91, 91}, {99, 99}};

// Regions 11 and 12 pass an empty span, so their proxy serves nothing. Region 2's ranges total 37
// codes: 2+5+3+7+6+5+5+1+1+1+1.
constexpr std::array kServiceRegions{
    ServiceRegion{1, OVIX_OLESTR("001"), kServerHosts.imsRegion1, kServerHosts.webServerA,
                  kRegion1ProxyAreas},
    ServiceRegion{2, OVIX_OLESTR("002"), kServerHosts.imsRegion2, kServerHosts.webServerA,
                  kRegion2ProxyAreas},
    ServiceRegion{11, OVIX_OLESTR("011"), kServerHosts.imsRegion11, kServerHosts.webServerB, {}},
    ServiceRegion{12, OVIX_OLESTR("012"), kServerHosts.imsRegion12, kServerHosts.webServerB, {}},
};

}  // namespace

const ServiceRegion* FindServiceRegion(std::int32_t code) {
    const auto found = std::find_if(kServiceRegions.begin(), kServiceRegions.end(),
                                    [code](const ServiceRegion& r) { return r.code == code; });
    // The result points into the static table, so it stays valid for the program's life and is
    // never freed.
    return found == kServiceRegions.end() ? nullptr : &*found;
}

bool ProxyServesArea(std::int32_t region, std::int32_t areaCode) {
    const ServiceRegion* found = FindServiceRegion(region);
    if (found == nullptr) {
        return false;
    }
    return std::any_of(found->proxyAreas.begin(), found->proxyAreas.end(),
                       [areaCode](const AreaCodeRange& range) {
                           // Only comparisons are made, so codes such as INT_MIN or INT_MAX simply
                           // fall outside every range.
                           return areaCode >= range.first && areaCode <= range.last;
                       });
}

}  // namespace ovix::config
