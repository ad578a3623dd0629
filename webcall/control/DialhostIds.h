// The fixed identifiers and texts of the Dialhost control: type library, interfaces, classes,
// dispatch ids, resource strings, registration results.
#pragma once

#include <cstdint>

namespace ovix::webcall {

// Identity of the type library: id, name, version, locale, help string and help file.
inline constexpr const char* kLibId = "{45487E9A-3616-4DA6-9BB6-2A6C44E26B52}";
inline constexpr const char* kLibName = "DialhostLib";
inline constexpr const char* kLibVersion = "1.0";
inline constexpr const char* kLibLocale = "409";
inline constexpr const char* kLibHelpString = "Dialhost ActiveX Control module";
inline constexpr const char* kLibHelpFile = "Dialhost.hlp";

// The dispatch and event interfaces each have an id, a name and a help text. The DialhostDispId
// values below belong to the first, and kDispOnCallStateChange to the second.
inline constexpr const char* kDispatchIid = "{882B5C98-A400-41F1-891A-5B47641FEBE0}";
inline constexpr const char* kDispatchName = "_DDialhost";
inline constexpr const char* kDispatchHelp = "Dispatch interface for Dialhost Control";
inline constexpr const char* kEventsIid = "{A3848C78-7124-4612-B680-7795BE0F3F20}";
inline constexpr const char* kEventsName = "_DDialhostEvents";
inline constexpr const char* kEventsHelp = "Event interface for Dialhost Control";

// The control's class id, coclass name and ProgId, followed by a separate class id and ProgId for
// its property page.
inline constexpr const char* kControlClsid = "{7CA5074D-41C7-4037-B74B-8322C7A7C3F4}";
inline constexpr const char* kControlCoclass = "Dialhost";
inline constexpr const char* kControlProgId = "Dialhost.DialhostCtrl.1";
inline constexpr const char* kPropPageClsid = "{A187BBC7-9F73-4A15-A595-84F115F65AEE}";
inline constexpr const char* kPropPageProgId = "RINGLET.RingletPropPage.1";
inline constexpr uint32_t kControlMiscStatus = 0x20191;

// Two component category ids, each paired with the description text defined after them.
inline constexpr const char* kCategorySafeForScripting = "{7DD95801-9882-11CF-9FA9-00AA006C42C4}";
inline constexpr const char* kCategorySafeForInitializing =
    "{7DD95802-9882-11CF-9FA9-00AA006C42C4}";
inline constexpr const char* kCategoryScriptingText = "Controls that are safely scriptable";
inline constexpr const char* kCategoryInitializingText =
    "Controls safely initializable from persistent data";

// Resource strings.
inline constexpr const char* kStringControlTypeName = "Dialhost Control";         // 1
// The trailing numbers are the resource ids these texts are stored under.
inline constexpr const char* kStringPropPageTypeName = "Dialhost Property Page";  // 2
inline constexpr const char* kStringPropPageCaption = "General";                  // 200
// Passed to StartupFailed with kStartupFailureCaption when the engine does not start in InitComm.
inline constexpr const char* kStringStartupFailure =                              // 203
    "程序运行环境被破坏,请重新安装Zeph!";
inline constexpr const char* kStartupFailureCaption = "Vantor Zephline";
// Set as the window text at the start of InitComm.
inline constexpr const char* kControlWindowText = "Vantor Zeph";
// Returned unchanged by GetVersion.
inline constexpr const char* kVersionText = "Dialhost-1.0.2.1";
inline constexpr const char* kPropPageText =
    "TODO: Place controls to manipulate properties of Ringlet Control on this dialog.";

// Dispatch ids of _DDialhost.
enum DialhostDispId : int32_t {
    // Ids run from 1 to 13 without gaps: 1 is the CallStatusCode property and 2 to 13 are methods.
    kDispCallStatusCode = 1,
    kDispAudioTuning = 2,
    kDispInitComm = 3,
    kDispMakeCallTo = 4,
    kDispSetProxyServer = 5,
    kDispDropCall = 6,
    kDispSetUserId = 7,
    kDispGetVersion = 8,
    kDispSendDtmf = 9,
    kDispGetCallFailCode = 10,
    kDispAnswerCall = 11,
    kDispSetBandWidth = 12,
    kDispUnRegister = 13,
};
// Dispatch id of _DDialhostEvents::OnCallStateChange.
inline constexpr int32_t kDispOnCallStateChange = 1;

}  // namespace ovix::webcall
