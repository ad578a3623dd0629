// A recording stand-in for the client, used only to drive the engine's tables: every call is
// logged as one line ("Initialize", "PutMaxBitrate 120000", "Terminate call 2"), results can be
// set per call name, and the test delivers events through the advised sink.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "webcall/engine/RtcClient.h"

namespace ovix::webcall::testing {

// One log is shared by reference between the platform that owns it and the client, sessions and
// provisioning made from it, so every call lands in a single ordered list.
class CFakeRtcLog {
public:
    std::vector<std::string> lines;
    // The key is the short call name, not the full line. Setting results["Terminate"] to a failure
    // therefore fails every session's Terminate until the entry is changed or erased.
    std::map<std::string, RtcResult> results;  // by call name, 0 when absent

    // The line is appended before the result is looked up, so calls that were set to fail still
    // show up in lines.
    RtcResult Call(const std::string& line, const std::string& name) {
        lines.push_back(line);
        auto it = results.find(name);
        return it == results.end() ? kRtcOk : it->second;
    }
    // Matches whole lines only and ignores order. "Terminate out 3" matches, but "Terminate out"
    // does not match it.
    bool Contains(const std::string& line) const {
        for (const auto& l : lines) {
            if (l == line) {
                return true;
            }
        }
        return false;
    }
};

class CFakeParticipant final : public IRtcParticipant {
public:
    explicit CFakeParticipant(std::string uri) : uri_(std::move(uri)) {}
    std::string UserUri() const override { return uri_; }

private:
    std::string uri_;
};

class CFakeEnumParticipants final : public IRtcEnumParticipants {
public:
    explicit CFakeEnumParticipants(std::shared_ptr<IRtcParticipant> first)
        : first_(std::move(first)) {}
    // Moving out of first_ leaves it empty. The first call yields the participant and kRtcOk;
    // every later call yields null and kRtcFalse.
    RtcResult Next(std::shared_ptr<IRtcParticipant>& participant) override {
        participant = std::move(first_);
        return participant ? kRtcOk : kRtcFalse;
    }

private:
    std::shared_ptr<IRtcParticipant> first_;
};

class CFakeCallControl final : public IRtcSessionCallControl {
public:
    // Always reports an unreferred call and is not logged.
    RtcResult GetIsReferred(bool& referred) override {
        referred = false;
        return kRtcOk;
    }
};

class CFakeSession final : public IRtcSession {
public:
    // The name is put into each logged line, as in "Answer out", so tests can tell which session a
    // call went to.
    CFakeSession(CFakeRtcLog& log, std::string name, RtcSessionType type)
        : log_(log), name_(std::move(name)), type_(type) {}
    RtcResult GetType(RtcSessionType& type) override {
        type = type_;
        return kRtcOk;
    }
    RtcResult AddParticipant(const std::string& address, const std::string& name,
                             std::shared_ptr<IRtcParticipant>& participant) override {
        // For example, address sip:b@x and name Bob give "AddParticipant out sip:b@x Bob". The
        // participant out-parameter is set only on success and is left untouched otherwise.
        const RtcResult r =
            log_.Call("AddParticipant " + name_ + " " + address + " " + name, "AddParticipant");
        if (r == kRtcOk) {
            participant = std::make_shared<CFakeParticipant>(address);
        }
        return r;
    }
    RtcResult Answer() override { return log_.Call("Answer " + name_, "Answer"); }
    RtcResult Terminate(int reason) override {
        return log_.Call("Terminate " + name_ + " " + std::to_string(reason), "Terminate");
    }
    // Not logged. Always yields a one-item enumeration whose participant is sip:caller@x.
    RtcResult EnumerateParticipants(std::shared_ptr<IRtcEnumParticipants>& participants) override {
        participants = std::make_shared<CFakeEnumParticipants>(
            std::make_shared<CFakeParticipant>("sip:caller@x"));
        return kRtcOk;
    }
    RtcResult QueryCallControl(std::shared_ptr<IRtcSessionCallControl>& control) override {
        // The call is logged for every session type. A configured failure is passed through as it
        // is. An Im session whose result is kRtcOk gets kRtcNoInterface and no control, while
        // other types get a control object.
        const RtcResult r = log_.Call("QueryCallControl " + name_, "QueryCallControl");
        if (r == kRtcOk && type_ != RtcSessionType::Im) {
            control = std::make_shared<CFakeCallControl>();
            return kRtcOk;
        }
        return r == kRtcOk ? kRtcNoInterface : r;
    }

private:
    CFakeRtcLog& log_;
    std::string name_;
    RtcSessionType type_;
};

// Has no behaviour of its own; the logs only record whether a profile pointer was null.
class CFakeProfile final : public IRtcProfile {};

class CFakeProvisioning final : public IRtcClientProvisioning {
public:
    explicit CFakeProvisioning(CFakeRtcLog& log) : log_(log) {}
    RtcResult CreateProfile(const std::string& document,
                            std::shared_ptr<IRtcProfile>& profile) override {
        // Stored before the result is known, so the document stays readable even when
        // CreateProfile is set to fail.
        lastDocument = document;
        const RtcResult r = log_.Call("CreateProfile", "CreateProfile");
        if (r == kRtcOk) {
            profile = std::make_shared<CFakeProfile>();
        }
        return r;
    }
    RtcResult EnableProfile(const std::shared_ptr<IRtcProfile>& profile, long flags) override {
        // Logs, for example, "EnableProfile profile 5" or "EnableProfile null 5".
        return log_.Call(std::string("EnableProfile ") + (profile ? "profile " : "null ") +
                             std::to_string(flags),
                         "EnableProfile");
    }
    RtcResult DisableProfile(const std::shared_ptr<IRtcProfile>&) override {
        return log_.Call("DisableProfile", "DisableProfile");
    }
    std::string lastDocument;

private:
    CFakeRtcLog& log_;
};

class CFakeRtcClient final : public IRtcClient {
public:
    explicit CFakeRtcClient(CFakeRtcLog& log) : log_(log) {}
    RtcResult Initialize() override { return log_.Call("Initialize", "Initialize"); }
    RtcResult Shutdown() override {
        // Cleared before the result is looked up, so GetInputLevel reads 0 after any Shutdown,
        // even a failing one.
        metering = false;
        return log_.Call("Shutdown", "Shutdown");
    }
    RtcResult PrepareForShutdown() override {
        return log_.Call("PrepareForShutdown", "PrepareForShutdown");
    }
    RtcResult PutMaxBitrate(long bits) override {
        return log_.Call("PutMaxBitrate " + std::to_string(bits), "PutMaxBitrate");
    }
    RtcResult PutEventFilter(long filter) override {
        return log_.Call("PutEventFilter " + std::to_string(filter), "PutEventFilter");
    }
    // The sink and cookie are kept only on success, and the cookie is always 77. Tests raise
    // events through sink_, and the engine's matching Unadvise logs "Unadvise 77".
    RtcResult Advise(IRtcEventNotification* sink, unsigned long& cookie) override {
        const RtcResult r = log_.Call("Advise", "Advise");
        if (r == kRtcOk) {
            sink_ = sink;
            cookie = 77;
        }
        return r;
    }
    RtcResult Unadvise(unsigned long cookie) override {
        // Dropped whatever result is configured, so no events can be delivered after any Unadvise.
        sink_ = nullptr;
        return log_.Call("Unadvise " + std::to_string(cookie), "Unadvise");
    }
    RtcResult PutListenForIncomingSessions(int mode) override {
        return log_.Call("PutListenForIncomingSessions " + std::to_string(mode),
                         "PutListenForIncomingSessions");
    }
    // Hands out the same provisioning object every time, so a test can read lastDocument through
    // client->provisioning.
    RtcResult QueryProvisioning(std::shared_ptr<IRtcClientProvisioning>& p) override {
        const RtcResult r = log_.Call("QueryProvisioning", "QueryProvisioning");
        if (r == kRtcOk) {
            p = provisioning;
        }
        return r;
    }
    RtcResult SetPreferredMediaTypes(long types, bool persistent) override {
        return log_.Call("SetPreferredMediaTypes " + std::to_string(types) + " " +
                             std::to_string(persistent ? 1 : 0),
                         "SetPreferredMediaTypes");
    }
    // The name is filled in from preferred, or "default" when the device was never set, before the
    // configured result is applied.
    RtcResult GetPreferredAudioDevice(int device, std::string& name) override {
        const auto chosen = preferred.find(device);
        name = chosen != preferred.end() ? chosen->second : "default";
        return log_.Call("GetPreferredAudioDevice " + std::to_string(device),
                         "GetPreferredAudioDevice");
    }
    RtcResult PutPreferredAudioDevice(int device, const std::string& name) override {
        const RtcResult r =
            log_.Call("PutPreferredAudioDevice " + std::to_string(device) + " " + name,
                      "PutPreferredAudioDevice");
        // The choice is remembered only when the put succeeds, so a failed put leaves
        // GetPreferredAudioDevice answering with the earlier name.
        if (r == kRtcOk) {
            preferred[device] = name;
        }
        return r;
    }
    RtcResult CreateSession(RtcSessionType type, const std::string* local,
                            const std::shared_ptr<IRtcProfile>& profile, long flags,
                            std::shared_ptr<IRtcSession>& session) override {
        // The type goes in as its integer value. A type of value 1, a null local, a profile and
        // flags 3 give "CreateSession 1 null profile 3".
        const RtcResult r =
            log_.Call("CreateSession " + std::to_string(static_cast<int>(type)) +
                          (local ? " local" : " null") + (profile ? " profile " : " none ") +
                          std::to_string(flags),
                      "CreateSession");
        if (r == kRtcOk) {
            // Every created session is named "out", so the order in sessions is what tells several
            // outgoing sessions apart.
            session = std::make_shared<CFakeSession>(log_, "out", type);
            sessions.push_back(session);
        }
        return r;
    }
    RtcResult SendDtmf(int tone) override {
        return log_.Call("SendDtmf " + std::to_string(tone), "SendDtmf");
    }
    RtcResult InvokeTuningWizard(void*) override {
        return log_.Call("InvokeTuningWizard", "InvokeTuningWizard");
    }
    RtcResult PlayRing(int type, bool play) override {
        return log_.Call("PlayRing " + std::to_string(type) + " " + std::to_string(play ? 1 : 0),
                         "PlayRing");
    }
    RtcResult GetAudioDevices(int device, std::vector<std::string>& names) override {
        // Only kRtcDeviceSpeaker selects the playback list; any other device value gets the
        // capture list.
        names = device == kRtcDeviceSpeaker ? playbackDevices : captureDevices;
        return log_.Call("GetAudioDevices " + std::to_string(device), "GetAudioDevices");
    }
    RtcResult PutInputLevelMetering(bool on) override {
        metering = on;
        return log_.Call("PutInputLevelMetering " + std::to_string(on ? 1 : 0),
                         "PutInputLevelMetering");
    }
    RtcResult GetInputLevel(float& level) override {
        // Returns inputLevel only while metering is on, otherwise 0. It always succeeds.
        level = metering ? inputLevel : 0.0f;
        return kRtcOk;  // polled often: not logged
    }
    RtcResult PlayTestTone() override { return log_.Call("PlayTestTone", "PlayTestTone"); }
    void Iterate() override {}

private:
    CFakeRtcLog& log_;

public:
    // Audio tuning: the devices (copied from the platform's wave devices when created), the
    // choices made, and the level the microphone "hears" while metering.
    std::vector<std::string> captureDevices;
    std::vector<std::string> playbackDevices;
    std::map<int, std::string> preferred;
    // Holding the sessions here keeps them alive for as long as the client exists, even after the
    // engine releases them.
    std::vector<std::shared_ptr<IRtcSession>> sessions;  // every session created, in order
    float inputLevel = 0.0f;
    bool metering = false;
    // Not owned by the client; it is the pointer the engine passed to Advise, or null.
    IRtcEventNotification* sink_ = nullptr;
    // Declared after log_, so the reference is already bound when this initializer runs.
    std::shared_ptr<CFakeProvisioning> provisioning = std::make_shared<CFakeProvisioning>(log_);
};

class CFakeRtcPlatform final : public IRtcPlatform {
public:
    RtcResult InitializeApartment() override {
        return log.Call("InitializeApartment", "InitializeApartment");
    }
    // Each successful call replaces client. The device lists are copied at that moment, so later
    // edits to inDevices or outDevices reach only clients created afterwards.
    RtcResult CreateClient(std::shared_ptr<IRtcClient>& c) override {
        const RtcResult r = log.Call("CreateClient", "CreateClient");
        if (r == kRtcOk) {
            client = std::make_shared<CFakeRtcClient>(log);
            client->captureDevices = inDevices;
            client->playbackDevices = outDevices;
            c = client;
        }
        return r;
    }
    unsigned WaveInDeviceCount() override { return static_cast<unsigned>(inDevices.size()); }
    unsigned WaveOutDeviceCount() override { return static_cast<unsigned>(outDevices.size()); }
    bool WaveInDeviceName(unsigned i, std::string& name) override {
        // at throws std::out_of_range when the index is not below the count.
        name = inDevices.at(i);
        return !name.empty();
    }
    bool WaveOutDeviceName(unsigned i, std::string& name) override {
        name = outDevices.at(i);
        return !name.empty();
    }

    // The client, its sessions and its provisioning object all refer to this log, so the platform
    // must outlive them.
    CFakeRtcLog log;
    std::shared_ptr<CFakeRtcClient> client;
    std::vector<std::string> inDevices;  // an empty name fails the capability query
    std::vector<std::string> outDevices;
};

}  // namespace ovix::webcall::testing
