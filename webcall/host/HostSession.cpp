/*
 * Turns one framed browser message into one reply string. Handle parses the JSON with a nesting
 * cap, then checks id, origin, call and args in that order, converts each argument by the kind its
 * member lists in kMembers, and invokes the control by dispatch id. Every refusal becomes an error
 * reply rather than an exception, and it echoes the request's id once one has been read. The only
 * state that changes between messages is the pinned origin. It is set by the first allowed request
 * and compared with every later one. The event builders share the same JSON writer as the replies.
 */
#include "webcall/host/HostSession.h"

#include <nlohmann/json.hpp>

#include <array>
#include <cstdio>
#include <limits>
#include <optional>
#include <vector>

#include "platform/bstr/BstrText.h"
#include "webcall/control/DialhostIds.h"

namespace ovix::webcall {

using json = nlohmann::json;
using namespace ovix::platform;

namespace {

// How an argument is checked and packed: Text as a BSTR, Short as a 16-bit integer variant, and
// Long as a 32-bit integer variant.
enum class ArgKind { Text, Short, Long };

struct Member {
    const char* name;
    int32_t dispId;
    std::vector<ArgKind> args;
};

// Names are matched exactly and case-sensitively against "call". nCallStatusCode lists no
// arguments because Handle chooses its kinds from the argument count.
const std::array<Member, 13> kMembers = {{
    {"nCallStatusCode", kDispCallStatusCode, {}},
    {"AudioTuning", kDispAudioTuning, {}},
    {"InitComm", kDispInitComm, {}},
    {"MakeCallTo", kDispMakeCallTo, {ArgKind::Text, ArgKind::Text}},
    {"SetProxyServer", kDispSetProxyServer, {ArgKind::Text}},
    {"DropCall", kDispDropCall, {}},
    {"SetUserId", kDispSetUserId, {ArgKind::Text, ArgKind::Text}},
    {"GetVersion", kDispGetVersion, {}},
    {"SendDTMF", kDispSendDtmf, {ArgKind::Text}},
    {"GetCallFailCode", kDispGetCallFailCode, {}},
    {"AnswerCall", kDispAnswerCall, {}},
    {"SetBandWidth", kDispSetBandWidth, {ArgKind::Short}},
    {"UnRegister", kDispUnRegister, {}},
}};

// Linear scan of the table; any name not listed gives nullptr, which Handle answers as an unknown
// member.
const Member* FindMember(const std::string& name) {
    for (const auto& member : kMembers) {
        if (name == member.name) {
            return &member;
        }
    }
    return nullptr;
}

// Text that is not UTF-8 is replaced rather than thrown over.
std::string Dump(const json& value) {
    // Writes compact output with indent -1 and keeps non-ASCII as UTF-8 rather than escaping it.
    // Invalid UTF-8 is replaced by U+FFFD.
    return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

// id is null when the message could not be read far enough to find one.
std::string Error(const json& id, const std::string& text) {
    return Dump(json{{"id", id}, {"error", text}});
}

// Variants that free their strings when the call is over.
struct Arguments {
    std::vector<Variant> values;
    // Runs on every return from Handle, so variants already converted are cleared even when a
    // later argument is refused.
    ~Arguments() {
        for (auto& value : values) {
            VariantClear(value);
        }
    }
};

// The argument as a variant of the wanted kind; false with `why` when it does not fit.
bool ToVariant(const json& arg, ArgKind kind, Variant& out, std::string& why) {
    switch (kind) {
        case ArgKind::Text:
            if (!arg.is_string()) {
                why = "a string";
                return false;
            }
            // Length is measured in UTF-8 bytes before any conversion, so an over-long string
            // never becomes a BSTR.
            if (arg.get_ref<const std::string&>().size() > kMaxTextArgumentBytes) {
                why = "a string of at most " + std::to_string(kMaxTextArgumentBytes) + " bytes";
                return false;
            }
            out.vt = kVT_BSTR;
            out.bstrVal = BstrFromUtf8(arg.get_ref<const std::string&>());
            return true;
        case ArgKind::Short:
        case ArgKind::Long: {
            const bool isShort = kind == ArgKind::Short;
            // Set before any check so that every false return below reports the same requirement.
            why = isShort ? "an integer from -32768 to 32767" : "a 32-bit integer";
            // Floating values such as 1.0 are refused, not truncated.
            if (!arg.is_number_integer()) {
                return false;
            }
            const int64_t lo =
                isShort ? std::numeric_limits<int16_t>::min() : std::numeric_limits<int32_t>::min();
            const int64_t hi =
                isShort ? std::numeric_limits<int16_t>::max() : std::numeric_limits<int32_t>::max();
            // The parser stores non-negative integers as unsigned, so only the upper bound applies
            // to them. For example, 40000 as Short is above 32767 and refused, while -5 takes the
            // signed branch and fits.
            if (arg.is_number_unsigned() ? arg.get<uint64_t>() > static_cast<uint64_t>(hi)
                                         : (arg.get<int64_t>() < lo || arg.get<int64_t>() > hi)) {
                return false;
            }
            if (isShort) {
                out.vt = kVT_I2;
                // The range was checked above, so the narrowing cast keeps the value.
                out.iVal = static_cast<int16_t>(arg.get<int64_t>());
            } else {
                out.vt = kVT_I4;
                out.lVal = static_cast<int32_t>(arg.get<int64_t>());
            }
            return true;
        }
    }
    return false;
}

// Any variant type other than I2, I4 or BSTR, including a result the control left untouched, is
// answered as null.
json ResultValue(Variant& result) {
    switch (result.vt) {
        case kVT_I2:
            return result.iVal;
        case kVT_I4:
            return result.lVal;
        case kVT_BSTR:
            // The string is copied out here, before the caller clears the variant and frees the
            // BSTR.
            return Utf8FromBstr(result.bstrVal);
        default:
            return nullptr;
    }
}

}  // namespace

CHostSession::CHostSession(COriginAllowlist allowlist, IDispatchObject* control,
                           std::string unavailable)
    : allowlist_(std::move(allowlist)), control_(control), unavailable_(std::move(unavailable)) {}

std::string CHostSession::Handle(const NativeMessage& message) {
    // The body of an oversized message was never buffered, so there is no id to echo.
    if (message.oversized) {
        return Error(nullptr, "message too large: " + std::to_string(message.length) +
                                  " bytes (at most " + std::to_string(kMaxNativeMessageBytes) +
                                  ")");
    }
    // A request is an object holding the argument array of plain values: anything nested
    // deeper is no call. The parser itself keeps no recursion; the callback drops deeper
    // containers as they start, so the value that is kept (and later read and copied) is
    // never deeper than a request.
    bool tooDeep = false;
    // The final false turns off exceptions, so malformed input yields a discarded value instead of
    // throwing.
    const json request = json::parse(
        message.text,
        [&tooDeep](int depth, json::parse_event_t event, json&) {
            // Depth is 0 for the request object and 1 for its args array, so with a limit of 2 the
            // inner array of {"args":[[1]]} is dropped and flagged.
            if ((event == json::parse_event_t::object_start ||
                 event == json::parse_event_t::array_start) &&
                depth >= static_cast<int>(kMaxRequestNesting)) {
                tooDeep = true;
                return false;
            }
            return true;
        },
        false);
    if (request.is_discarded()) {
        return Error(nullptr, "malformed message: not JSON");
    }
    if (!request.is_object()) {
        return Error(nullptr, "malformed message: not an object");
    }
    const auto idIt = request.find("id");
    if (idIt == request.end() || !idIt->is_number_integer()) {
        return Error(nullptr, "malformed message: \"id\" must be an integer");
    }
    const json& id = *idIt;
    // Checked only after the id is known, so the nesting error can be matched to its request.
    if (tooDeep) {
        return Error(id, "malformed message: nested deeper than a request's arguments");
    }

    const auto originIt = request.find("origin");
    if (originIt == request.end() || !originIt->is_string()) {
        return Error(id, "malformed message: \"origin\" must be a string");
    }
    const std::string& origin = originIt->get_ref<const std::string&>();
    if (!allowlist_.Allows(origin)) {
        return Error(id, "origin not allowed: " + origin);
    }
    const std::string canonical = CanonicalOrigin(origin);
    // The first request with an allowed origin pins it for the rest of the connection, even if
    // that request then fails a later check.
    if (pinnedOrigin_.empty()) {
        pinnedOrigin_ = canonical;
    } else if (canonical != pinnedOrigin_) {
        return Error(id, "origin does not match this connection: " + origin);
    }

    const auto callIt = request.find("call");
    if (callIt == request.end() || !callIt->is_string()) {
        return Error(id, "malformed message: \"call\" must be a string");
    }
    const Member* member = FindMember(callIt->get_ref<const std::string&>());
    if (member == nullptr) {
        return Error(id, "unknown member: " + callIt->get<std::string>());
    }
    // A missing args member counts as an empty array; the pointer avoids copying the request's
    // array.
    static const json kNoArgs = json::array();
    const json* argsValue = &kNoArgs;
    if (const auto argsIt = request.find("args"); argsIt != request.end()) {
        if (!argsIt->is_array()) {
            return Error(id, "malformed message: \"args\" must be an array");
        }
        argsValue = &*argsIt;
    }
    const json& args = *argsValue;

    uint16_t kind = kDISPATCH_METHOD;
    std::vector<ArgKind> kinds = member->args;
    // nCallStatusCode is a property. One argument writes it as a 32-bit integer; any other count
    // reads it and so must be zero, e.g. two arguments get "takes 0 argument(s), got 2".
    if (member->dispId == kDispCallStatusCode) {
        if (args.size() == 1) {
            kind = kDISPATCH_PROPERTYPUT;
            kinds = {ArgKind::Long};
        } else {
            kind = kDISPATCH_PROPERTYGET;
        }
    }
    // Counts are compared before conversion, so the loop below can index args by the positions in
    // kinds.
    if (args.size() != kinds.size()) {
        return Error(id, std::string(member->name) + " takes " + std::to_string(kinds.size()) +
                             " argument(s), got " + std::to_string(args.size()));
    }
    Arguments values;
    values.values.resize(kinds.size());
    for (size_t i = 0; i < kinds.size(); ++i) {
        std::string why;
        if (!ToVariant(args[i], kinds[i], values.values[i], why)) {
            return Error(id, std::string(member->name) + ": argument " + std::to_string(i + 1) +
                                 " must be " + why);
        }
    }

    // Tested after all validation, so a malformed request still gets its specific error, and only
    // a well-formed one gets the reason the control is missing, such as busy.
    if (control_ == nullptr) {
        return Error(id, unavailable_);
    }
    Variant result;
    // Arguments are passed in request order; result is cleared on both paths below.
    const HResult hr = control_->Invoke(member->dispId, kind, values.values.data(),
                                        static_cast<uint32_t>(values.values.size()), &result);
    if (!Succeeded(hr)) {
        VariantClear(result);
        char code[16];
        // Prints the HRESULT's bit pattern as eight upper-case hex digits after 0x, followed by
        // its description.
        std::snprintf(code, sizeof code, "0x%08X", static_cast<unsigned>(hr));
        return Error(id,
                     std::string(member->name) + " failed: " + code + " " + DescribeHResult(hr));
    }
    json value = ResultValue(result);
    // value already holds its own copy, so clearing here frees any string the control returned.
    VariantClear(result);
    return Dump(json{{"id", id}, {"result", value}});
}

std::string CHostSession::CallStateEvent(int32_t code) {
    // Events carry no id; the page tells them from replies by the event member.
    return Dump(json{{"event", "OnCallStateChange"}, {"code", code}});
}

std::string CHostSession::InitCommFailedEvent(const std::string& text) {
    return Dump(json{{"event", "InitCommFailed"}, {"text", text}});
}

}  // namespace ovix::webcall
