#include "webcall/linphone/LinphoneAudioDevices.h"

#include <mediastreamer2/msfactory.h>
#include <mediastreamer2/mssndcard.h>

#include <filesystem>
#include <system_error>

namespace ovix::webcall {

std::vector<StackSoundDevice> StackDevices(LinphoneCore* core) {
    std::vector<StackSoundDevice> found;
    if (core == nullptr) {
        return found;
    }
    // The cards themselves: the stack's device list shows a card that can do nothing (ALSA's
    // "default" on a machine without sound) as one that records and plays.
    MSSndCardManager* cards = ms_factory_get_snd_card_manager(linphone_core_get_ms_factory(core));
    for (const MSList* it = ms_snd_card_manager_get_list(cards); it != nullptr; it = it->next) {
        const auto* card = static_cast<const MSSndCard*>(it->data);
        const unsigned caps = ms_snd_card_get_capabilities(card);
        const char* name = ms_snd_card_get_name(card);
        const char* driver = ms_snd_card_get_driver_type(card);
        found.push_back({name != nullptr ? name : "", driver != nullptr ? driver : "",
                         (caps & MS_SND_CARD_CAP_CAPTURE) != 0,
                         (caps & MS_SND_CARD_CAP_PLAYBACK) != 0});
    }
    return found;
}

std::vector<std::string> DeviceNames(LinphoneCore* core, LinphoneAudioDeviceCapabilities wanted) {
    return MachineDeviceNames(StackDevices(core), wanted == LinphoneAudioDeviceCapabilityRecord);
}

// The recorder's file for the input meter: a link to the null device under a name that ends
// in .wav (the stack picks the file format by the name). Empty when it cannot be made.
std::string MeterFile(std::string folder) {
    if (folder.empty()) {
        return "";
    }
    if (folder.back() != '/') {
        folder.push_back('/');
    }
    const std::filesystem::path file = folder + "input-meter.wav";
    std::error_code error;
    if (std::filesystem::is_symlink(file, error) &&
        std::filesystem::read_symlink(file, error) == "/dev/null") {
        return file.string();
    }
    std::filesystem::remove(file, error);
    std::filesystem::create_symlink("/dev/null", file, error);
    return error ? "" : file.string();
}

// The name of the device with the stack's id `id`; the id itself when none has it.
std::string DeviceName(LinphoneCore* core, const std::string& id) {
    std::string name = id;
    bctbx_list_t* devices = linphone_core_get_extended_audio_devices(core);
    for (bctbx_list_t* it = devices; it != nullptr; it = it->next) {
        auto* device = static_cast<LinphoneAudioDevice*>(it->data);
        if (id == linphone_audio_device_get_id(device)) {
            name = linphone_audio_device_get_device_name(device);
            break;
        }
    }
    bctbx_list_free_with_data(devices,
                              reinterpret_cast<bctbx_list_free_func>(linphone_audio_device_unref));
    return name;
}

// The stack's device id for a device name that can do `wanted`; empty when none.
std::string DeviceId(LinphoneCore* core, const std::string& name,
                     LinphoneAudioDeviceCapabilities wanted) {
    std::string id;
    bctbx_list_t* devices = linphone_core_get_extended_audio_devices(core);
    for (bctbx_list_t* it = devices; it != nullptr && id.empty(); it = it->next) {
        auto* device = static_cast<LinphoneAudioDevice*>(it->data);
        if ((linphone_audio_device_get_capabilities(device) & wanted) != 0 &&
            name == linphone_audio_device_get_device_name(device)) {
            id = linphone_audio_device_get_id(device);
        }
    }
    bctbx_list_free_with_data(devices,
                              reinterpret_cast<bctbx_list_free_func>(linphone_audio_device_unref));
    return id;
}

}  // namespace ovix::webcall
