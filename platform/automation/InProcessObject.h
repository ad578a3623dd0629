// The binary interface between an in-process automation module (a shared library with the
// exports DllGetClassObject, DllCanUnloadNow, DllRegisterServer, DllUnregisterServer) and the
// program that loads it: class ids, reference-counted interfaces queried by id, a class
// factory, a dispatch interface with variant arguments, an event source, and the two things a
// control needs from and gives to its host on Linux (a client site, and one descriptor to poll).
// Both sides are built with the same compiler, so the interfaces are plain abstract classes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/automation/AutomationResult.h"
#include "platform/bstr/OvixBstr.h"

namespace ovix::platform {

struct Guid {
    uint32_t data1 = 0;
    uint16_t data2 = 0;
    uint16_t data3 = 0;
    uint8_t data4[8] = {};
    friend bool operator==(const Guid&, const Guid&) = default;
};

// "{8-4-4-4-12}" (either case) -> guid; false for any other text.
bool ParseGuid(std::string_view text, Guid& guid);
// Upper-case "{8-4-4-4-12}".
std::string GuidText(const Guid& guid);
// For constants: a text that is not a GUID gives the zero GUID.
Guid GuidFromText(std::string_view text);

inline constexpr HResult kS_FALSE = 1;
inline constexpr HResult kE_NOINTERFACE = static_cast<HResult>(0x80004002u);
inline constexpr HResult kE_POINTER = static_cast<HResult>(0x80004003u);
inline constexpr HResult kCLASS_E_NOAGGREGATION = static_cast<HResult>(0x80040110u);
inline constexpr HResult kCLASS_E_CLASSNOTAVAILABLE = static_cast<HResult>(0x80040111u);
inline constexpr HResult kSELFREG_E_TYPELIB = static_cast<HResult>(0x80040200u);
inline constexpr HResult kSELFREG_E_CLASS = static_cast<HResult>(0x80040201u);
inline constexpr HResult kCONNECT_E_ADVISELIMIT = static_cast<HResult>(0x80040201u);
inline constexpr HResult kCONNECT_E_NOCONNECTION = static_cast<HResult>(0x80040200u);

// Variant types that cross the dispatch interface.
inline constexpr uint16_t kVT_EMPTY = 0;
inline constexpr uint16_t kVT_I2 = 2;
inline constexpr uint16_t kVT_I4 = 3;
inline constexpr uint16_t kVT_BSTR = 8;
inline constexpr uint16_t kVT_BYREF = 0x4000;

struct Variant {
    uint16_t vt = kVT_EMPTY;
    union {
        int16_t iVal;
        int32_t lVal;
        BSTR bstrVal;
        int32_t* plVal;  // kVT_BYREF | kVT_I4
    };
    Variant() : lVal(0) {}
};

// Frees what the variant owns (a BSTR) and leaves it empty.
void VariantClear(Variant& value);

// Dispatch call kinds (may be combined for a member that is both method and property get).
inline constexpr uint16_t kDISPATCH_METHOD = 1;
inline constexpr uint16_t kDISPATCH_PROPERTYGET = 2;
inline constexpr uint16_t kDISPATCH_PROPERTYPUT = 4;

class IUnknownObject {
public:
    virtual HResult QueryInterface(const Guid& iid, void** object) = 0;
    virtual uint32_t AddRef() = 0;
    virtual uint32_t Release() = 0;

protected:
    ~IUnknownObject() = default;
};

class IClassFactoryObject : public IUnknownObject {
public:
    virtual HResult CreateInstance(IUnknownObject* outer, const Guid& iid, void** object) = 0;
    virtual HResult LockServer(bool lock) = 0;

protected:
    ~IClassFactoryObject() = default;
};

// Arguments come first to last (args[0] is the first parameter). The callee owns nothing of
// the arguments; the caller frees the result with VariantClear.
class IDispatchObject : public IUnknownObject {
public:
    virtual HResult Invoke(int32_t dispId, uint16_t kind, Variant* args, uint32_t argCount,
                           Variant* result) = 0;

protected:
    ~IDispatchObject() = default;
};

// The connection point of an object's event interface: the sink is a dispatch object whose
// Invoke receives the events by their dispatch ids.
class IEventSourceObject : public IUnknownObject {
public:
    virtual HResult Advise(IDispatchObject* sink, uint32_t* cookie) = 0;
    virtual HResult Unadvise(uint32_t cookie) = 0;

protected:
    ~IEventSourceObject() = default;
};

// What the hosting program offers a control: a notice the control cannot show by itself
// (there may be no display), with its caption.
class IClientSiteObject : public IUnknownObject {
public:
    virtual void ShowNotice(BSTR text, BSTR caption) = 0;

protected:
    ~IClientSiteObject() = default;
};

// A control that needs its host to give it a site before anything else.
class IOleObjectLite : public IUnknownObject {
public:
    virtual HResult SetClientSite(IClientSiteObject* site) = 0;

protected:
    ~IOleObjectLite() = default;
};

// Everything a control does later (timers, its engine's work) runs on the host's thread: the
// host polls PollDescriptor() for reading and calls Dispatch() when it is readable.
class IPollPumpObject : public IUnknownObject {
public:
    virtual int PollDescriptor() = 0;
    virtual void Dispatch() = 0;

protected:
    ~IPollPumpObject() = default;
};

// A control's property page: its caption and size, and the page itself in a window of its own
// (no window of the host's crosses the module boundary), drawn as the host runs its loop.
class IPropertyPageObject : public IUnknownObject {
public:
    // The caption as a new BSTR the caller frees, and the page's size in pixels.
    virtual HResult GetPageInfo(BSTR* title, int32_t* width, int32_t* height) = 0;
    // Shows the page; kE_FAIL and nothing shown where there is no display.
    virtual HResult Activate() = 0;
    virtual HResult Deactivate() = 0;
    // kS_OK when the page holds changes that Apply would write, else kS_FALSE.
    virtual HResult IsPageDirty() = 0;
    virtual HResult Apply() = 0;

protected:
    ~IPropertyPageObject() = default;
};

inline const Guid kIID_IUnknown = GuidFromText("{00000000-0000-0000-C000-000000000046}");
inline const Guid kIID_IClassFactory = GuidFromText("{00000001-0000-0000-C000-000000000046}");
inline const Guid kIID_IDispatch = GuidFromText("{00020400-0000-0000-C000-000000000046}");
inline const Guid kIID_IEventSource = GuidFromText("{B196B286-BAB4-101A-B69C-00AA00341D07}");
inline const Guid kIID_IOleObjectLite = GuidFromText("{00000112-0000-0000-C000-000000000046}");
inline const Guid kIID_IClientSite = GuidFromText("{00000118-0000-0000-C000-000000000046}");
inline const Guid kIID_IPropertyPage = GuidFromText("{B196B28D-BAB4-101A-B69C-00AA00341D07}");
inline const Guid kIID_IPollPump = GuidFromText("{3F1C5E2A-7B6D-4E90-9A41-2C8D5B7E6F10}");

// Signatures of the module exports (C linkage).
using DllGetClassObjectFn = HResult (*)(const Guid* classId, const Guid* iid, void** object);
using DllCanUnloadNowFn = HResult (*)();
using DllRegisterServerFn = HResult (*)();
using DllUnregisterServerFn = HResult (*)();

}  // namespace ovix::platform
