#include "webcall/linphone/LinphoneRtcClient.h"

#include <bctoolbox/logging.h>
#include <linphone/core.h>
#include <linphone/logging.h>
#include <linphone/lpconfig.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <utility>

#include "platform/ipc/RuntimeFolder.h"
#include "webcall/linphone/LinphoneAudioDevices.h"
#include "webcall/linphone/LinphoneCoreCallbacks.h"
#include "webcall/linphone/LinphoneLink.h"
#include "webcall/linphone/LinphoneProfile.h"
#include "webcall/linphone/LinphoneProvisioning.h"
#include "webcall/linphone/LinphoneSession.h"
#include "webcall/linphone/NullSoundCard.h"

namespace ovix::webcall {

namespace {

// Events delivered per Iterate() (what is left waits for the next round).
constexpr int kEventsPerIterate = 256;
constexpr const char* kLogFileName = "webcall-sip.log";
constexpr const char* kConfigFileName = "linphonerc";
constexpr int kLogFileMaxBytes = 8 * 1024 * 1024;

// Replaces every log handler of the process (the stack's default writes to standard output)
// by one file handler in `folder`. Done once per process; later clients share the file.
void InstallLogFile(const std::string& folder) {
    static bool installed = false;
    if (installed) {
        return;
    }
    installed = true;
    // The log holds the text of calls and messages: only this user may read it. The handler
    // appends to the file, so a file made private first stays private.
    const std::string file = folder + kLogFileName;
    const int fd =
        ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0) {
        ::fchmod(fd, 0600);
        ::close(fd);
    }
    linphone_logging_service_set_log_level(linphone_logging_service_get(), LinphoneLogLevelMessage);
    for (bctbx_list_t* handlers = bctbx_get_log_handlers(); handlers != nullptr;
         handlers = bctbx_get_log_handlers()) {
        bctbx_remove_log_handler(static_cast<bctbx_log_handler_t*>(handlers->data));
    }
    bctbx_add_log_handler(
        bctbx_create_file_log_handler(kLogFileMaxBytes, folder.c_str(), kLogFileName));
}

std::string CodecKey(const LinphonePayloadType* type) {
    const char* mime = linphone_payload_type_get_mime_type(type);
    return std::string(mime != nullptr ? mime : "") + "/" +
           std::to_string(linphone_payload_type_get_clock_rate(type)) + "/" +
           std::to_string(linphone_payload_type_get_channels(type));
}

std::vector<std::string> CodecOrder(LinphoneCore* core) {
    std::vector<std::string> keys;
    bctbx_list_t* types = linphone_core_get_audio_payload_types(core);
    for (bctbx_list_t* it = types; it != nullptr; it = it->next) {
        keys.push_back(CodecKey(static_cast<LinphonePayloadType*>(it->data)));
    }
    bctbx_list_free_with_data(types,
                              reinterpret_cast<bctbx_list_free_func>(linphone_payload_type_unref));
    return keys;
}

// Orders the audio codecs of the offer: those whose rate on the wire fits in
// `bitsPerSecond` first, each group in the stack's own order (`stackOrder`).
void OrderCodecsForBitrate(LinphoneCore* core, long bitsPerSecond,
                           const std::vector<std::string>& stackOrder) {
    bctbx_list_t* types = linphone_core_get_audio_payload_types(core);
    std::vector<LinphonePayloadType*> list;
    for (bctbx_list_t* it = types; it != nullptr; it = it->next) {
        list.push_back(static_cast<LinphonePayloadType*>(it->data));
    }
    const auto rank = [&stackOrder](const LinphonePayloadType* type) {
        const auto at = std::find(stackOrder.begin(), stackOrder.end(), CodecKey(type));
        return at - stackOrder.begin();
    };
    std::stable_sort(list.begin(), list.end(),
                     [&rank](auto* a, auto* b) { return rank(a) < rank(b); });
    std::stable_partition(list.begin(), list.end(), [bitsPerSecond](auto* type) {
        // The stack's figure is in kbit/s and already counts the packet overhead.
        const long rate = linphone_payload_type_get_normal_bitrate(type);
        return rate <= 0 || rate * 1000 <= bitsPerSecond;
    });
    bctbx_list_t* ordered = nullptr;
    for (LinphonePayloadType* type : list) {
        ordered = bctbx_list_append(ordered, type);
    }
    linphone_core_set_audio_payload_types(core, ordered);
    bctbx_list_free(ordered);
    bctbx_list_free_with_data(types,
                              reinterpret_cast<bctbx_list_free_func>(linphone_payload_type_unref));
}

// Makes the data folder (with its parents) and checks it: a real folder owned by this user,
// whose group and others get no access (the stack's configuration, its log and a saved
// account live here). One made by another user is refused, never used; an own one that was
// open to others (as earlier versions made it) is closed first.
bool PrepareDataFolder(std::string folder) {
    folder.pop_back();  // the trailing '/'
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) {
        return false;
    }
    ::fchmodat(AT_FDCWD, folder.c_str(), 0700, AT_SYMLINK_NOFOLLOW);
    std::string refusal;
    if (!platform::PreparePrivateFolder(folder, "web-call data folder", &refusal)) {
        bctbx_error("%s", refusal.c_str());
        return false;
    }
    return true;
}

// Says once per process, in the stack's log, that calls run on the null cards.
void LogNullSoundCardsOnce(bool capture, bool playback) {
    static bool said = false;
    if (said) {
        return;
    }
    said = true;
    bctbx_warning(
        "Ringlet: no sound device %s on this machine; calls use the null sound card, "
        "which captures silence and discards what it plays",
        !capture && !playback ? "at all" : (!capture ? "to capture" : "to play"));
}

}  // namespace

CLinphoneRtcClient::CLinphoneRtcClient(LinphoneClientOptions options)
    : link_(std::make_shared<CLinphoneLink>(std::move(options))) {}

CLinphoneRtcClient::~CLinphoneRtcClient() {
    Shutdown();
}

RtcResult CLinphoneRtcClient::Initialize() {
    if (link_->core != nullptr) {
        return kRtcUnexpected;
    }
    std::string folder = link_->options.dataFolder;
    if (folder.empty()) {
        return kRtcInvalidArg;
    }
    if (folder.back() != '/') {
        folder.push_back('/');
    }
    if (!PrepareDataFolder(folder)) {
        return kRtcFail;
    }
    LinphoneFactory* factory = linphone_factory_get();
    linphone_factory_set_data_dir(factory, folder.c_str());
    linphone_factory_set_config_dir(factory, folder.c_str());

    // The stack logs into one file of the data folder, nothing on the terminal.
    InstallLogFile(folder);

    // The configuration file keeps the instance id the stack generates at its first start.
    LinphoneConfig* config =
        linphone_config_new_with_factory((folder + kConfigFileName).c_str(), nullptr);
    linphone_config_set_int(config, "sip", "sip_port", -1);
    linphone_config_set_int(config, "sip", "sip_tcp_port", 0);
    linphone_config_set_int(config, "sip", "sip_tls_port", 0);
    linphone_config_set_int(config, "sip", "use_ipv6", 0);
    linphone_config_set_int(config, "video", "capture", 0);
    linphone_config_set_int(config, "video", "display", 0);
    // Ring, ringback and their end are the control's: the stack plays no tones of its own
    // (a busy or call-end tone would follow every ended call on the speaker).
    linphone_config_set_int(config, "sound", "tone_indications", 0);
    LinphoneCore* core = linphone_factory_create_core_with_config_3(factory, config, nullptr);
    linphone_config_unref(config);
    if (core == nullptr) {
        return kRtcFail;
    }
    link_->core = core;
    link_->callbacks = linphone_factory_create_core_cbs(factory);
    linphone_core_cbs_set_user_data(link_->callbacks, link_.get());
    ConnectCoreCallbacks(link_->callbacks);
    linphone_core_add_callbacks(core, link_->callbacks);

    // The machine's own devices carry the calls; the null cards stand in only for a kind the
    // machine has no device of (a server without sound hardware), so that calls still run.
    const std::vector<StackSoundDevice> machine = StackDevices(core);
    if (link_->options.nullSoundCards > 0 &&
        (!HasMachineDevice(machine, true) || !HasMachineDevice(machine, false))) {
        RegisterNullSoundCards(linphone_core_get_ms_factory(core), link_->options.nullSoundCards);
        linphone_core_reload_sound_devices(core);
        LogNullSoundCardsOnce(HasMachineDevice(machine, true), HasMachineDevice(machine, false));
    }

    link_->codecOrder = CodecOrder(core);
    // Only the control's provisioning registers: an account and credentials the stack read
    // back from its saved configuration (left by a host that ended without unregistering)
    // would register by themselves when the core starts.
    linphone_core_clear_accounts(core);
    linphone_core_clear_all_auth_info(core);

    // kamailio routes the ACK wrongly when the contact is a GRUU.
    linphone_core_remove_supported_tag(core, "gruu");
    LinphoneTransports* transports = linphone_factory_create_transports(factory);
    linphone_transports_set_udp_port(transports, LC_SIP_TRANSPORT_RANDOM);
    linphone_transports_set_tcp_port(transports, LC_SIP_TRANSPORT_DISABLED);
    linphone_transports_set_tls_port(transports, LC_SIP_TRANSPORT_DISABLED);
    linphone_core_set_transports(core, transports);
    linphone_transports_unref(transports);
    linphone_core_set_audio_port(core, -1);
    linphone_core_enable_ipv6(core, FALSE);
    linphone_core_set_use_rfc2833_for_dtmf(core, TRUE);
    linphone_core_set_use_info_for_dtmf(core, FALSE);
    linphone_core_set_user_agent(core, link_->options.userAgent.c_str(), nullptr);
    linphone_core_set_ring(core, nullptr);
    linphone_core_set_ringback(core, nullptr);
    // A jitter buffer of fixed size: the adaptive one shrinks its target mid-call (60 to 40 ms
    // on a quiet network) by dropping 20 ms of the far end's sound at once, a jump a listener
    // hears as a click and the sound tests measure as one.
    linphone_core_enable_audio_adaptive_jittcomp(core, FALSE);
    // The echo canceller is off. The only one this stack build has (Speex) sits between the
    // far end's sound and the speaker and paces that sound by the microphone's clock: it fills
    // with silence whenever the far end's sound arrives after the microphone's, and drops
    // samples to catch up, so every call heard jumps and shifts in pitch (docs/webcall.md,
    // "Calls heard"), for 3-16 dB of echo loss where 25 dB is needed.
    linphone_core_enable_echo_cancellation(core, FALSE);

    if (linphone_core_start(core) != 0) {
        Shutdown();
        return kRtcFail;
    }
    return kRtcOk;
}

RtcResult CLinphoneRtcClient::Shutdown() {
    CLinphoneLink& link = *link_;
    if (link.core == nullptr) {
        return kRtcOk;
    }
    LinphoneCore* core = link.core;
    PutInputLevelMetering(false);
    link.StopRing();
    linphone_core_stop(core);
    for (auto& [call, session] : link.calls) {
        session->Detach();
    }
    for (auto& [room, session] : link.messageSessions) {
        session->Detach();
    }
    link.calls.clear();
    link.messageSessions.clear();
    link.dialling.reset();
    if (link.account != nullptr) {
        linphone_account_unref(link.account);
        link.account = nullptr;
    }
    link.enabledProfile.reset();
    linphone_core_remove_callbacks(core, link.callbacks);
    linphone_core_cbs_unref(link.callbacks);
    link.callbacks = nullptr;
    link.core = nullptr;
    linphone_core_unref(core);
    link.pending.clear();
    link.sink = nullptr;
    return kRtcOk;
}

RtcResult CLinphoneRtcClient::PrepareForShutdown() {
    if (link_->core == nullptr) {
        return kRtcNotInitialized;
    }
    link_->asyncStopping = true;
    linphone_core_stop_async(link_->core);
    return kRtcOk;
}

RtcResult CLinphoneRtcClient::PutMaxBitrate(long bitsPerSecond) {
    if (link_->core == nullptr) {
        return kRtcNotInitialized;
    }
    // The stack's own bandwidth limit would rule out G.711 at 56 kbit/s (it counts the packet
    // overhead) and so refuse a far end that offers nothing else. The rate instead decides
    // the order of the offer: what fits first, no codec taken away.
    link_->maxBitrate = bitsPerSecond;
    OrderCodecsForBitrate(link_->core, bitsPerSecond, link_->codecOrder);
    return kRtcOk;
}

RtcResult CLinphoneRtcClient::PutEventFilter(long filter) {
    link_->filter = filter;
    return kRtcOk;
}

RtcResult CLinphoneRtcClient::Advise(IRtcEventNotification* sink, unsigned long& cookie) {
    if (sink == nullptr) {
        return kRtcPointer;
    }
    if (link_->sink != nullptr) {
        return kRtcUnexpected;  // one subscriber
    }
    link_->sink = sink;
    link_->cookie = link_->nextCookie++;
    cookie = link_->cookie;
    return kRtcOk;
}

RtcResult CLinphoneRtcClient::Unadvise(unsigned long cookie) {
    if (link_->sink == nullptr || cookie != link_->cookie) {
        return kRtcInvalidArg;
    }
    link_->sink = nullptr;
    return kRtcOk;
}

RtcResult CLinphoneRtcClient::PutListenForIncomingSessions(int mode) {
    // Always a dynamic port: the standard SIP port belongs to whatever else runs here.
    link_->listenMode = mode;
    return kRtcOk;
}

RtcResult CLinphoneRtcClient::QueryProvisioning(
    std::shared_ptr<IRtcClientProvisioning>& provisioning) {
    if (link_->core == nullptr) {
        return kRtcNotInitialized;
    }
    provisioning = std::make_shared<CLinphoneProvisioning>(link_);
    return kRtcOk;
}

RtcResult CLinphoneRtcClient::SetPreferredMediaTypes(long mediaTypes, bool /*persistent*/) {
    if (link_->core == nullptr) {
        return kRtcNotInitialized;
    }
    // Audio only: video stays off whatever is asked beyond audio.
    return (mediaTypes & kRtcMediaAudio) != 0 ? kRtcOk : kRtcInvalidArg;
}

RtcResult CLinphoneRtcClient::GetPreferredAudioDevice(int device, std::string& name) {
    if (link_->core == nullptr) {
        return kRtcNotInitialized;
    }
    const std::vector<std::string> names =
        device == kRtcDeviceSpeaker ? PlaybackDevices() : CaptureDevices();
    const char* current = device == kRtcDeviceSpeaker
                              ? linphone_core_get_playback_device(link_->core)
                              : linphone_core_get_capture_device(link_->core);
    if (names.empty() || current == nullptr) {
        return kRtcNoDevice;
    }
    // The stack answers with its device id; the client speaks in device names.
    name = DeviceName(link_->core, current);
    return kRtcOk;
}

RtcResult CLinphoneRtcClient::PutPreferredAudioDevice(int device, const std::string& name) {
    if (link_->core == nullptr) {
        return kRtcNotInitialized;
    }
    const bool speaker = device == kRtcDeviceSpeaker;
    const std::string id =
        DeviceId(link_->core, name,
                 speaker ? LinphoneAudioDeviceCapabilityPlay : LinphoneAudioDeviceCapabilityRecord);
    if (id.empty()) {
        return kRtcInvalidArg;
    }
    const LinphoneStatus status = speaker
                                      ? linphone_core_set_playback_device(link_->core, id.c_str())
                                      : linphone_core_set_capture_device(link_->core, id.c_str());
    return status == 0 ? kRtcOk : kRtcFail;
}

RtcResult CLinphoneRtcClient::CreateSession(RtcSessionType type, const std::string* /*local*/,
                                            const std::shared_ptr<IRtcProfile>& profile,
                                            long /*flags*/, std::shared_ptr<IRtcSession>& session) {
    if (link_->core == nullptr) {
        return kRtcNotInitialized;
    }
    if (type != RtcSessionType::PcToPhone && type != RtcSessionType::PcToPc) {
        return kRtcInvalidArg;
    }
    if (profile == nullptr || std::dynamic_pointer_cast<CLinphoneProfile>(profile) == nullptr) {
        return kRtcInvalidProfile;
    }
    session = std::make_shared<CLinphoneSession>(link_, type);
    return kRtcOk;
}

RtcResult CLinphoneRtcClient::SendDtmf(int tone) {
    if (link_->core == nullptr) {
        return kRtcNotInitialized;
    }
    static constexpr char kTones[] = "0123456789*#";
    if (tone < 0 || tone > 11) {
        return kRtcInvalidArg;
    }
    LinphoneCall* call = linphone_core_get_current_call(link_->core);
    if (call == nullptr) {
        return kRtcUnexpected;
    }
    return linphone_call_send_dtmf(call, kTones[tone]) == 0 ? kRtcOk : kRtcFail;
}

RtcResult CLinphoneRtcClient::InvokeTuningWizard(void* /*parentWindow*/) {
    // No tuning dialog here: the devices are chosen at start.
    return link_->core == nullptr ? kRtcNotInitialized : kRtcOk;
}

RtcResult CLinphoneRtcClient::PlayRing(int ringType, bool play) {
    CLinphoneLink& link = *link_;
    if (link.core == nullptr) {
        return kRtcNotInitialized;
    }
    // One ring per call: the control's timers repeat it. A new one replaces what plays.
    link.StopRing();
    if (!play) {
        return kRtcOk;
    }
    std::string file = link.options.soundFolder;
    if (!file.empty() && file.back() != '/') {
        file.push_back('/');
    }
    file += ringType == kRtcRingRingback ? "ringback.wav" : "ring.wav";
    std::error_code error;
    if (link.options.soundFolder.empty() || !std::filesystem::is_regular_file(file, error)) {
        return kRtcFail;
    }
    const char* speaker = linphone_core_get_playback_device(link.core);
    LinphonePlayer* player =
        linphone_core_create_local_player(link.core, speaker, nullptr, nullptr);
    if (player == nullptr) {
        return kRtcFail;
    }
    if (linphone_player_open(player, file.c_str()) != 0 || linphone_player_start(player) != 0) {
        linphone_player_close(player);
        linphone_player_unref(player);
        return kRtcFail;
    }
    link.ring = player;
    return kRtcOk;
}

RtcResult CLinphoneRtcClient::GetAudioDevices(int device, std::vector<std::string>& names) {
    if (link_->core == nullptr) {
        names.clear();
        return kRtcNotInitialized;
    }
    names = device == kRtcDeviceSpeaker ? PlaybackDevices() : CaptureDevices();
    return kRtcOk;
}

RtcResult CLinphoneRtcClient::PutInputLevelMetering(bool on) {
    CLinphoneLink& link = *link_;
    if (link.meter != nullptr) {
        linphone_recorder_close(link.meter);
        linphone_recorder_unref(link.meter);
        link.meter = nullptr;
    }
    if (!on) {
        return kRtcOk;
    }
    if (link.core == nullptr) {
        return kRtcNotInitialized;
    }
    // The recorder captures from the preferred microphone through the stack's own graph and
    // measures each block; its file is the null device, so nothing accumulates.
    LinphoneRecorderParams* params = linphone_core_create_recorder_params(link.core);
    const std::string capture = linphone_core_get_capture_device(link.core) != nullptr
                                    ? linphone_core_get_capture_device(link.core)
                                    : "";
    bctbx_list_t* devices = linphone_core_get_extended_audio_devices(link.core);
    for (bctbx_list_t* it = devices; it != nullptr; it = it->next) {
        auto* device = static_cast<LinphoneAudioDevice*>(it->data);
        if (capture == linphone_audio_device_get_id(device)) {
            linphone_recorder_params_set_audio_device(params, device);
            break;
        }
    }
    bctbx_list_free_with_data(devices,
                              reinterpret_cast<bctbx_list_free_func>(linphone_audio_device_unref));
    linphone_recorder_params_set_file_format(params, LinphoneRecorderFileFormatWav);
    LinphoneRecorder* meter = linphone_core_create_recorder(link.core, params);
    linphone_recorder_params_unref(params);
    if (meter == nullptr) {
        return kRtcFail;
    }
    const std::string file = MeterFile(link.options.dataFolder);
    if (file.empty() || linphone_recorder_open(meter, file.c_str()) != 0 ||
        linphone_recorder_start(meter) != 0) {
        linphone_recorder_close(meter);
        linphone_recorder_unref(meter);
        return kRtcFail;
    }
    link.meter = meter;
    return kRtcOk;
}

RtcResult CLinphoneRtcClient::GetInputLevel(float& level) {
    level = 0.0f;
    if (link_->core == nullptr) {
        return kRtcNotInitialized;
    }
    if (link_->meter == nullptr) {
        return kRtcUnexpected;
    }
    level = linphone_recorder_get_capture_volume(link_->meter);
    return kRtcOk;
}

RtcResult CLinphoneRtcClient::PlayTestTone() {
    if (link_->core == nullptr) {
        return kRtcNotInitialized;
    }
    // The stack's local tone player on the preferred speaker: one second of the '#' key.
    linphone_core_play_dtmf(link_->core, '#', 1000);
    return kRtcOk;
}

void CLinphoneRtcClient::Iterate() {
    const std::shared_ptr<CLinphoneLink> link = link_;
    if (link->core == nullptr) {
        return;
    }
    linphone_core_iterate(link->core);
    if (link->refusedCredentials) {
        link->refusedCredentials = false;
        // Copy first: ending a call changes the map.
        std::vector<std::shared_ptr<CLinphoneSession>> sessions;
        for (const auto& [call, session] : link->calls) {
            sessions.push_back(session);
        }
        for (const auto& session : sessions) {
            session->AbandonSetUp(SipStatusResult(407));
        }
    }
    for (int i = 0; i < kEventsPerIterate && !link->pending.empty(); ++i) {
        auto [type, event] = std::move(link->pending.front());
        link->pending.pop_front();
        if (link->sink != nullptr && (link->filter & (1L << static_cast<int>(type))) != 0) {
            link->sink->Event(type, &event);
        }
    }
}

std::vector<std::string> CLinphoneRtcClient::CaptureDevices() const {
    return DeviceNames(link_->core, LinphoneAudioDeviceCapabilityRecord);
}

std::vector<std::string> CLinphoneRtcClient::PlaybackDevices() const {
    return DeviceNames(link_->core, LinphoneAudioDeviceCapabilityPlay);
}

int CLinphoneRtcClient::SipPort() const {
    if (link_->core == nullptr) {
        return 0;
    }
    LinphoneTransports* used = linphone_core_get_transports_used(link_->core);
    const int port = linphone_transports_get_udp_port(used);
    linphone_transports_unref(used);
    return port;
}

std::string CLinphoneRtcClient::LogFile() const {
    std::string folder = link_->options.dataFolder;
    if (!folder.empty() && folder.back() != '/') {
        folder.push_back('/');
    }
    return folder + kLogFileName;
}

}  // namespace ovix::webcall
