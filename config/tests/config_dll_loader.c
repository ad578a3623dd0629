/* Loads OvixConfig.dll the way a Windows main client does: LoadLibraryW, the exports found with
 * GetProcAddress by name and by ordinal, stdcall pointers, BSTRs from the system's oleaut32.
 * Only the system's headers are used, none of the library's own. Every export is called with
 * null slots and with slots that already hold a string, the texts are checked with SysStringLen,
 * and every string is freed. Exit status 0 when every check passed. */
/* windows.h first: the other system headers build on its types. */
#include <windows.h>

#include <oleauto.h>
#include <stdio.h>
#include <string.h>
#include <wchar.h>

typedef void(WINAPI* GetPublicConfigFn)(BSTR* record);
typedef void(WINAPI* GetSipTunnalServerFn)(BSTR* server);
typedef void(WINAPI* GetProxyFn)(BSTR* proxy, INT32 areaCode, INT32 region);
typedef void(WINAPI* GetIMSFn)(BSTR* server, INT32 region);
typedef void(WINAPI* GetConfigFn)(BSTR* record, INT32 region);

enum { kImsWebFields = 9, kPublicFields = 5 };

static int failures = 0;

static void Check(int ok, const char* what, int detail) {
    if (!ok) {
        fprintf(stderr, "FAILED: %s (%d)\n", what, detail);
        ++failures;
    }
}

static int Equals(BSTR s, const wchar_t* text) {
    const size_t n = wcslen(text);
    return s != NULL && SysStringLen(s) == n && wmemcmp(s, text, n) == 0 && s[n] == 0;
}

static int SameText(BSTR a, BSTR b) {
    return a != NULL && b != NULL && SysStringLen(a) == SysStringLen(b) &&
           wmemcmp(a, b, SysStringLen(a)) == 0;
}

static int EndsWith(BSTR s, const wchar_t* suffix) {
    const size_t n = wcslen(suffix);
    const UINT length = SysStringLen(s);
    return s != NULL && length >= n && wmemcmp(s + length - n, suffix, n) == 0;
}

static int IsWebAddress(BSTR s, const wchar_t* path) {
    return s != NULL && SysStringLen(s) > 7 && wmemcmp(s, L"http://", 7) == 0 && EndsWith(s, path);
}

static void FreeAll(BSTR* slots, int count) {
    for (int i = 0; i < count; ++i) {
        SysFreeString(slots[i]);
        slots[i] = NULL;
    }
}

/* Slots that hold a string the caller owns, as a caller that reuses its record has them. */
static void Prefill(BSTR* slots, int count) {
    for (int i = 0; i < count; ++i) {
        slots[i] = SysAllocString(L"left over from the last call");
    }
}

static FARPROC Export(HMODULE module, const char* name, WORD ordinal) {
    FARPROC byName = GetProcAddress(module, name);
    FARPROC byOrdinal = GetProcAddress(module, MAKEINTRESOURCEA(ordinal));
    Check(byName != NULL, name, ordinal);
    Check(byName == byOrdinal, "the same function by name and by ordinal", ordinal);
    return byName;
}

static void CheckGetConfig(GetConfigFn getConfig, GetIMSFn getIms) {
    static const struct {
        INT32 region;
        const wchar_t* number;
    } regions[] = {{1, L"001"}, {2, L"002"}, {11, L"011"}, {12, L"012"}};
    BSTR record[kImsWebFields];
    for (int prefill = 0; prefill < 2; ++prefill) {
        for (size_t r = 0; r < sizeof regions / sizeof regions[0]; ++r) {
            memset(record, 0, sizeof record);
            if (prefill) {
                Prefill(record, kImsWebFields);
            }
            getConfig(record, regions[r].region);
            const int region = regions[r].region;
            Check(Equals(record[0], regions[r].number), "GetConfig RegionNo", region);
            BSTR ims = prefill ? SysAllocString(L"stale") : NULL;
            getIms(&ims, regions[r].region);
            Check(SameText(record[1], ims), "GetConfig IMSServer is GetIMS's host", region);
            SysFreeString(ims);
            Check(IsWebAddress(record[2], L"/ovixweb/Welcome.do"), "WelcomeURL", region);
            Check(IsWebAddress(record[3], L"password="), "BindingURL", region);
            Check(IsWebAddress(record[4], L"ovixid="), "TelBookURL", region);
            Check(IsWebAddress(record[5], L"ovixid="), "CardWebURL", region);
            Check(IsWebAddress(record[6], L"/ovixweb/NewRegister.do"), "RegisterURL", region);
            Check(Equals(record[7], L"/ovixweb/register/End.jsp"), "RegisterEndPath", region);
            Check(IsWebAddress(record[8], L"/Binding/createvoiporder.html"), "VoipOrderURL",
                  region);
            FreeAll(record, kImsWebFields);
        }
        /* An unlisted region: "0", and the other slots freed and left null. */
        memset(record, 0, sizeof record);
        if (prefill) {
            Prefill(record, kImsWebFields);
        }
        getConfig(record, 3);
        Check(Equals(record[0], L"0"), "GetConfig RegionNo of an unlisted region", prefill);
        for (int i = 1; i < kImsWebFields; ++i) {
            Check(record[i] == NULL, "GetConfig empties the fields of an unlisted region", i);
        }
        FreeAll(record, kImsWebFields);
    }
}

static void CheckSlotExports(GetSipTunnalServerFn getTunnel, GetProxyFn getProxy, GetIMSFn getIms) {
    for (int prefill = 0; prefill < 2; ++prefill) {
        BSTR tunnel = prefill ? SysAllocString(L"stale") : NULL;
        getTunnel(&tunnel);
        Check(tunnel != NULL && SysStringLen(tunnel) > 0 && wcschr(tunnel, L'.') != NULL,
              "GetSipTunnalServer gives a host", prefill);
        SysFreeString(tunnel);

        BSTR proxy1 = prefill ? SysAllocString(L"stale") : NULL;
        BSTR proxy2 = prefill ? SysAllocString(L"stale") : NULL;
        getProxy(&proxy1, 12, 1);
        getProxy(&proxy2, 99, 2);
        Check(SameText(proxy1, proxy2), "GetProxy: one host for regions 1 and 2", prefill);
        getProxy(&proxy1, 13, 1);
        Check(proxy1 == NULL, "GetProxy: region 1 does not serve area 13", prefill);
        getProxy(&proxy2, 1, 11);
        Check(proxy2 == NULL, "GetProxy: region 11 has no proxy", prefill);
        SysFreeString(proxy1);
        SysFreeString(proxy2);

        BSTR ims = prefill ? SysAllocString(L"stale") : NULL;
        getIms(&ims, 3);
        Check(ims == NULL, "GetIMS: an unlisted region gives null", prefill);
        SysFreeString(ims);
    }
}

static void CheckGetPublicConfig(GetPublicConfigFn getPublic, GetConfigFn getConfig) {
    for (int prefill = 0; prefill < 2; ++prefill) {
        BSTR pub[kPublicFields];
        BSTR region1[kImsWebFields];
        memset(pub, 0, sizeof pub);
        memset(region1, 0, sizeof region1);
        if (prefill) {
            Prefill(pub, kPublicFields);
        }
        getPublic(pub);
        getConfig(region1, 1);
        Check(SameText(pub[0], region1[2]), "public WelcomeURL is region 1's", prefill);
        Check(SameText(pub[1], region1[6]), "public RegisterURL is region 1's", prefill);
        Check(Equals(pub[2], L"/ovixweb/register/End.jsp"), "public RegisterEndPath", prefill);
        Check(IsWebAddress(pub[3], L"/HelpForOvix.html"), "public HelpURL", prefill);
        Check(pub[4] == NULL, "public Reserved is null", prefill);
        FreeAll(pub, kPublicFields);
        FreeAll(region1, kImsWebFields);
    }
}

int main(void) {
    HMODULE module = LoadLibraryW(L"OvixConfig.dll");
    if (module == NULL) {
        fprintf(stderr, "FAILED: LoadLibraryW(OvixConfig.dll): error %lu\n", GetLastError());
        return 1;
    }
    GetPublicConfigFn getPublic = (GetPublicConfigFn)(void*)Export(module, "GetPublicConfig", 1);
    GetSipTunnalServerFn getTunnel =
        (GetSipTunnalServerFn)(void*)Export(module, "GetSipTunnalServer", 2);
    GetProxyFn getProxy = (GetProxyFn)(void*)Export(module, "GetProxy", 3);
    GetIMSFn getIms = (GetIMSFn)(void*)Export(module, "GetIMS", 4);
    GetConfigFn getConfig = (GetConfigFn)(void*)Export(module, "GetConfig", 5);
    /* Names as a 32-bit build decorates stdcall functions must not be exported. */
    Check(GetProcAddress(module, "GetProxy@12") == NULL, "no decorated names", 0);
    Check(GetProcAddress(module, "_GetProxy@12") == NULL, "no decorated names", 1);
    Check(GetProcAddress(module, MAKEINTRESOURCEA(6)) == NULL, "five ordinals only", 6);
    if (failures == 0) {
        CheckGetConfig(getConfig, getIms);
        CheckSlotExports(getTunnel, getProxy, getIms);
        CheckGetPublicConfig(getPublic, getConfig);
    }
    Check(FreeLibrary(module) != 0, "FreeLibrary", 0);
    if (failures == 0) {
        puts("OvixConfig.dll: every export by name and ordinal, all checks passed");
    }
    return failures == 0 ? 0 : 1;
}
