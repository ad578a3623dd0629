// The five exports as the main client calls them, through the public header and the shared
// library. Leaks and use of freed slots show up under the asan preset.
#include <gtest/gtest.h>

#include <climits>
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "config/OvixConfig.h"
#include "config/ServerHosts.h"
#include "config/tests/BstrText.h"

namespace ovix::config {
namespace {

using test::Narrow;
using test::NewBstr;
using test::TextOf;

// Slots that already hold strings, so every call must free or reuse them.
TConfig_IMS_WEB PrefilledImsWeb() {
    // The nine strings are listed in the record's declaration order, and the caller must release
    // them with Free.
    return {NewBstr(OVIX_OLESTR("stale-1")), NewBstr(OVIX_OLESTR("stale-2")),
            NewBstr(OVIX_OLESTR("stale-3")), NewBstr(OVIX_OLESTR("stale-4")),
            NewBstr(OVIX_OLESTR("stale-5")), NewBstr(OVIX_OLESTR("stale-6")),
            NewBstr(OVIX_OLESTR("stale-7")), NewBstr(OVIX_OLESTR("stale-8")),
            NewBstr(OVIX_OLESTR("stale-9"))};
}

// Returns the texts in declaration order, so index 0 is RegionNo and 1 is IMSServer; a null slot
// reads as empty text.
std::vector<platform::OleString> Fields(const TConfig_IMS_WEB& r) {
    return {TextOf(r.RegionNo),    TextOf(r.IMSServer),       TextOf(r.WelcomeURL),
            TextOf(r.BindingURL),  TextOf(r.TelBookURL),      TextOf(r.CardWebURL),
            TextOf(r.RegisterURL), TextOf(r.RegisterEndPath), TextOf(r.VoipOrderURL)};
}

// Nulls each slot after freeing it, so the record can be passed to another export or to Free
// again.
void Free(TConfig_IMS_WEB& r) {
    for (BSTR* slot : {&r.RegionNo, &r.IMSServer, &r.WelcomeURL, &r.BindingURL, &r.TelBookURL,
                       &r.CardWebURL, &r.RegisterURL, &r.RegisterEndPath, &r.VoipOrderURL}) {
        SysFreeString(*slot);
        *slot = nullptr;
    }
}

// The paths are written out as literals instead of taken from WebPaths.h, so a changed path
// constant shows up as a mismatch. RegisterEndPath is the only entry without scheme and host.
std::vector<platform::OleString> ExpectedImsWeb(platform::OleString regionNo,
                                                platform::OleStringView ims,
                                                platform::OleStringView webHost) {
    const platform::OleString web = OVIX_OLESTR("http://") + platform::OleString(webHost);
    return {regionNo,
            platform::OleString(ims),
            web + OVIX_OLESTR("/ovixweb/Welcome.do"),
            web + OVIX_OLESTR("/Binding/login.html?command=binding&password="),
            web + OVIX_OLESTR("/Telephone/login.html?command=telbook&ovixid="),
            web + OVIX_OLESTR("/CardWeb/index.do?ovixid="),
            web + OVIX_OLESTR("/ovixweb/NewRegister.do"),
            OVIX_OLESTR("/ovixweb/register/End.jsp"),
            web + OVIX_OLESTR("/Binding/createvoiporder.html")};
}

// Checks that every field sits at i times the pointer size with no padding. For example,
// VoipOrderURL, the ninth field, must sit at 64 on a 64-bit build. The kFields static_assert in
// ImsWebAnswer.cpp relies on this same layout.
TEST(ConfigRecords, FieldOffsetsAreConsecutiveSlots) {
    // 4-byte slots on a 32-bit build (checked by the 32-bit header test), 8-byte here.
    constexpr std::size_t kSlot = sizeof(void*);
    EXPECT_EQ(sizeof(BSTR), kSlot);
    const std::size_t imsWeb[] = {
        offsetof(TConfig_IMS_WEB, RegionNo),    offsetof(TConfig_IMS_WEB, IMSServer),
        offsetof(TConfig_IMS_WEB, WelcomeURL),  offsetof(TConfig_IMS_WEB, BindingURL),
        offsetof(TConfig_IMS_WEB, TelBookURL),  offsetof(TConfig_IMS_WEB, CardWebURL),
        offsetof(TConfig_IMS_WEB, RegisterURL), offsetof(TConfig_IMS_WEB, RegisterEndPath),
        offsetof(TConfig_IMS_WEB, VoipOrderURL)};
    for (std::size_t i = 0; i < 9; ++i) {
        EXPECT_EQ(imsWeb[i], i * kSlot) << "field " << i + 1;
    }
    EXPECT_EQ(sizeof(TConfig_IMS_WEB), 9 * kSlot);
    const std::size_t publicRecord[] = {
        offsetof(TConfig_PUBLIC, WelcomeURL), offsetof(TConfig_PUBLIC, RegisterURL),
        offsetof(TConfig_PUBLIC, RegisterEndPath), offsetof(TConfig_PUBLIC, HelpURL),
        offsetof(TConfig_PUBLIC, Reserved)};
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(publicRecord[i], i * kSlot) << "field " << i + 1;
    }
    EXPECT_EQ(sizeof(TConfig_PUBLIC), 5 * kSlot);
}

// Each of the nine hosts must end in a reserved documentation domain, and a set size of nine
// proves no two roles share a host.
TEST(ServerHosts, OneDistinctHostPerRoleUnderDocumentationDomains) {
    const platform::OleStringView hosts[] = {
        kServerHosts.imsRegion1,  kServerHosts.imsRegion2,   kServerHosts.imsRegion11,
        kServerHosts.imsRegion12, kServerHosts.webServerA,   kServerHosts.webServerB,
        kServerHosts.sipProxy,    kServerHosts.tunnelServer, kServerHosts.productSite};
    std::set<platform::OleStringView> distinct;
    for (const platform::OleStringView host : hosts) {
        distinct.insert(host);
        const bool reserved = host.ends_with(OVIX_OLESTR(".example.com")) ||
                              host.ends_with(OVIX_OLESTR(".example.net")) ||
                              host.ends_with(OVIX_OLESTR(".example.org")) ||
                              host.ends_with(OVIX_OLESTR(".example"));
        EXPECT_TRUE(reserved) << Narrow(host);
    }
    EXPECT_EQ(distinct.size(), std::size(hosts));
}

// Expected region number text and hosts for one listed region.
struct RegionCase {
    std::int32_t region;
    platform::OleString regionNo;
    platform::OleStringView ims;
    platform::OleStringView web;
};

// A zeroed record and a record prefilled with stale strings must come out identical, so every
// stale string is replaced or freed.
TEST(GetConfig, FillsEveryFieldOfTheListedRegions) {
    const RegionCase cases[] = {
        {1, OVIX_OLESTR("001"), kServerHosts.imsRegion1, kServerHosts.webServerA},
        {2, OVIX_OLESTR("002"), kServerHosts.imsRegion2, kServerHosts.webServerA},
        {11, OVIX_OLESTR("011"), kServerHosts.imsRegion11, kServerHosts.webServerB},
        {12, OVIX_OLESTR("012"), kServerHosts.imsRegion12, kServerHosts.webServerB},
    };
    for (const RegionCase& c : cases) {
        SCOPED_TRACE(c.region);
        TConfig_IMS_WEB fresh{};
        GetConfig(&fresh, c.region);
        EXPECT_EQ(Fields(fresh), ExpectedImsWeb(c.regionNo, c.ims, c.web));
        TConfig_IMS_WEB reused = PrefilledImsWeb();
        GetConfig(&reused, c.region);
        EXPECT_EQ(Fields(reused), Fields(fresh));
        Free(fresh);
        Free(reused);
    }
}

// Regions 1 and 2 share web-a, and 11 and 12 share web-b. So fields from WelcomeURL on (index 2 to
// 8) must match, while RegionNo and IMSServer differ.
TEST(GetConfig, RegionsSharingAWebServerDifferOnlyInNumberAndIms) {
    for (const auto& [first, second] : {std::pair{1, 2}, std::pair{11, 12}}) {
        TConfig_IMS_WEB a{};
        TConfig_IMS_WEB b{};
        GetConfig(&a, first);
        GetConfig(&b, second);
        const auto fa = Fields(a);
        const auto fb = Fields(b);
        EXPECT_NE(fa[0], fb[0]);
        EXPECT_NE(fa[1], fb[1]);
        EXPECT_EQ(std::vector(fa.begin() + 2, fa.end()), std::vector(fb.begin() + 2, fb.end()));
        Free(a);
        Free(b);
    }
}

// The codes include 10 and 100, which lie next to the listed ones, and the int32 extremes. Each
// gives RegionNo "0" and nulls the eight other fields; the leak checker catches any stale string
// that is not freed.
TEST(GetConfig, UnlistedRegionsGiveZeroAndFreeTheOtherFields) {
    for (const std::int32_t region : {0, 3, 13, -1, 10, 100, INT_MIN, INT_MAX}) {
        SCOPED_TRACE(region);
        TConfig_IMS_WEB record = PrefilledImsWeb();
        GetConfig(&record, region);
        EXPECT_EQ(TextOf(record.RegionNo), OVIX_OLESTR("0"));
        EXPECT_EQ(record.IMSServer, nullptr);
        EXPECT_EQ(record.WelcomeURL, nullptr);
        EXPECT_EQ(record.BindingURL, nullptr);
        EXPECT_EQ(record.TelBookURL, nullptr);
        EXPECT_EQ(record.CardWebURL, nullptr);
        EXPECT_EQ(record.RegisterURL, nullptr);
        EXPECT_EQ(record.RegisterEndPath, nullptr);
        EXPECT_EQ(record.VoipOrderURL, nullptr);
        Free(record);
    }
}

// One slot is reused across all cases, so each listed host replaces the previous answer in place.
TEST(GetIMS, AnswersTheRegionsHostAndFreesForOthers) {
    const std::pair<std::int32_t, platform::OleStringView> cases[] = {
        {1, kServerHosts.imsRegion1},   {2, kServerHosts.imsRegion2},
        {11, kServerHosts.imsRegion11}, {12, kServerHosts.imsRegion12},
        {0, OVIX_OLESTR("")},           {3, OVIX_OLESTR("")},
        {13, OVIX_OLESTR("")},          {-1, OVIX_OLESTR("")},
        {INT_MIN, OVIX_OLESTR("")}};
    BSTR slot = NewBstr(OVIX_OLESTR("stale"));
    for (const auto& [region, expected] : cases) {
        GetIMS(&slot, region);
        EXPECT_EQ(TextOf(slot), expected) << region;
        if (expected.empty()) {
            EXPECT_EQ(slot, nullptr) << region;  // empty is null, never a zero-length string
            // The slot is refilled, so the next case again starts from an occupied slot.
            slot = NewBstr(OVIX_OLESTR("stale"));
        }
    }
    SysFreeString(slot);
}

// Area codes the proxy serves, written out as lists rather than computed like the library.
bool ListedForRegion1(int code) {
    // This mirrors region 1's two ranges, {1, 2} and {11, 12}.
    return code == 1 || code == 2 || code == 11 || code == 12;
}

bool ListedForRegion2(int code) {
    // Holds 37 codes, the same count as the sum of region 2's ranges.
    static const std::set<int> kListed = {1,  2,  11, 12, 13, 14, 15, 21, 22, 23, 31, 32, 33,
                                          34, 35, 36, 37, 41, 42, 43, 44, 45, 46, 50, 51, 52,
                                          53, 54, 61, 62, 63, 64, 65, 71, 81, 91, 99};
    return kListed.count(code) != 0;
}

// Covers 102 area codes per region, -1 through 100. Captureless lambdas convert to the
// function-pointer member.
TEST(GetProxy, EveryAreaCodeFromMinusOneToHundredForEachRegion) {
    struct Case {
        std::int32_t region;
        bool (*listed)(int);
    };
    const Case cases[] = {{1, ListedForRegion1},
                          {2, ListedForRegion2},
                          {11, [](int) { return false; }},
                          {12, [](int) { return false; }}};
    const platform::OleString proxy(kServerHosts.sipProxy);
    for (const Case& c : cases) {
        BSTR slot = NewBstr(OVIX_OLESTR("stale"));
        int served = 0;
        for (std::int32_t area = -1; area <= 100; ++area) {
            GetProxy(&slot, area, c.region);
            if (c.listed(area)) {
                ++served;
                EXPECT_EQ(TextOf(slot), proxy) << "region " << c.region << " area " << area;
            } else {
                EXPECT_EQ(slot, nullptr) << "region " << c.region << " area " << area;
                slot = NewBstr(OVIX_OLESTR("stale"));  // next call must free this one
            }
        }
        // Counts the served codes: 4 for region 1, 37 for region 2, and none for regions 11 and
        // 12.
        EXPECT_EQ(served, c.region == 1 ? 4 : c.region == 2 ? 37 : 0);
        SysFreeString(slot);
    }
}

// Unlisted regions give null for any area, listed codes included. The loop that follows starts
// regions 1 and 2 from a null slot at the int32 extremes.
TEST(GetProxy, UnlistedRegionsAndExtremeCodesGiveNothing) {
    for (const std::int32_t region : {0, 3, 13, -1, INT_MIN, INT_MAX}) {
        for (const std::int32_t area : {1, 2, 11, 99, INT_MIN, INT_MAX}) {
            BSTR slot = NewBstr(OVIX_OLESTR("stale"));
            GetProxy(&slot, area, region);
            EXPECT_EQ(slot, nullptr) << "region " << region << " area " << area;
        }
    }
    for (const std::int32_t region : {1, 2}) {
        BSTR slot = nullptr;
        GetProxy(&slot, INT_MIN, region);
        EXPECT_EQ(slot, nullptr);
        GetProxy(&slot, INT_MAX, region);
        EXPECT_EQ(slot, nullptr);
    }
}

TEST(GetPublicConfig, FillsTheFourAddressesAndEmptiesReserved) {
    const platform::OleString webA =
        OVIX_OLESTR("http://") + platform::OleString(kServerHosts.webServerA);
    const platform::OleString help = OVIX_OLESTR("http://") +
                                     platform::OleString(kServerHosts.productSite) +
                                     OVIX_OLESTR("/HelpForOvix.html");
    // Runs once with a zeroed record and once with five stale strings; the stale Reserved string
    // must be freed and left null.
    for (const bool prefilled : {false, true}) {
        TConfig_PUBLIC record{};
        if (prefilled) {
            record = {NewBstr(OVIX_OLESTR("a")), NewBstr(OVIX_OLESTR("b")),
                      NewBstr(OVIX_OLESTR("c")), NewBstr(OVIX_OLESTR("d")),
                      NewBstr(OVIX_OLESTR("e"))};
        }
        GetPublicConfig(&record);
        EXPECT_EQ(TextOf(record.WelcomeURL), webA + OVIX_OLESTR("/ovixweb/Welcome.do"));
        EXPECT_EQ(TextOf(record.RegisterURL), webA + OVIX_OLESTR("/ovixweb/NewRegister.do"));
        EXPECT_EQ(TextOf(record.RegisterEndPath), OVIX_OLESTR("/ovixweb/register/End.jsp"));
        EXPECT_EQ(TextOf(record.HelpURL), help);
        EXPECT_EQ(record.Reserved, nullptr);
        // Reserved is already null, so only the four addresses are freed.
        for (BSTR s :
             {record.WelcomeURL, record.RegisterURL, record.RegisterEndPath, record.HelpURL}) {
            SysFreeString(s);
        }
    }
}

TEST(GetSipTunnalServer, SameHostForEveryCallReusingTheSlot) {
    BSTR slot = nullptr;
    // The second call reuses the slot that already holds the host and must give the same text.
    GetSipTunnalServer(&slot);
    EXPECT_EQ(TextOf(slot), kServerHosts.tunnelServer);
    GetSipTunnalServer(&slot);
    EXPECT_EQ(TextOf(slot), kServerHosts.tunnelServer);
    SysFreeString(slot);
}

TEST(Exports, RepeatedCallsOnTheSameSlotsLeaveOnlyTheLastAnswer) {
    // Alternating answers of different lengths and emptiness on one record and one slot;
    // the leak checker sees any string that was not freed or reused.
    TConfig_IMS_WEB record{};
    BSTR slot = nullptr;
    // The sequence mixes regions with different web hosts and unlisted region 0, and ends on
    // region 1. GetIMS and GetProxy write the same slot on every pass.
    for (const std::int32_t region : {1, 11, 0, 2, 12, 0, 0, 1}) {
        GetConfig(&record, region);
        GetIMS(&slot, region);
        // Area 13 falls in region 2's range 11 to 15 but in no range of regions 1, 11 or 12.
        GetProxy(&slot, 13, region);
    }
    EXPECT_EQ(Fields(record),
              ExpectedImsWeb(OVIX_OLESTR("001"), kServerHosts.imsRegion1, kServerHosts.webServerA));
    EXPECT_EQ(slot, nullptr);  // region 1 does not serve area 13
    Free(record);
}

TEST(Exports, NullSlotOrRecordPointersAreIgnored) {
    GetPublicConfig(nullptr);
    GetSipTunnalServer(nullptr);
    GetProxy(nullptr, 1, 1);
    GetIMS(nullptr, 1);
    // Each call must return without touching memory; reaching SUCCEED means none crashed.
    GetConfig(nullptr, 1);
    SUCCEED();
}

TEST(Exports, ConcurrentCallersWithTheirOwnSlots) {
    std::vector<std::thread> callers;
    std::vector<int> mismatches(4, 0);
    for (int t = 0; t < 4; ++t) {
        callers.emplace_back([t, &mismatches] {
            // Even-numbered threads ask for region 2 and odd ones for region 12, so two threads
            // share each answer while writing separate records.
            const std::int32_t region = t % 2 == 0 ? 2 : 12;
            const auto expected = t % 2 == 0
                                      ? ExpectedImsWeb(OVIX_OLESTR("002"), kServerHosts.imsRegion2,
                                                       kServerHosts.webServerA)
                                      : ExpectedImsWeb(OVIX_OLESTR("012"), kServerHosts.imsRegion12,
                                                       kServerHosts.webServerB);
            TConfig_IMS_WEB record{};
            BSTR proxy = nullptr;
            for (int i = 0; i < 200; ++i) {
                GetConfig(&record, region);
                GetProxy(&proxy, 13, region);
                // Region 2 serves area 13, so its proxy slot must be filled; region 12's must stay
                // null.
                const bool proxyOk = (region == 2) == (proxy != nullptr);
                if (Fields(record) != expected || !proxyOk) {
                    ++mismatches[t];
                }
            }
            Free(record);
            SysFreeString(proxy);
        });
    }
    for (std::thread& caller : callers) {
        caller.join();
    }
    // Each thread counts its own mismatches in its own element, so no synchronisation is needed,
    // and all four must stay at zero.
    EXPECT_EQ(mismatches, std::vector<int>(4, 0));
}

}  // namespace
}  // namespace ovix::config
