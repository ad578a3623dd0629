#include "webcall/linphone/LinphoneAudioDevices.h"

#include <filesystem>
#include <system_error>

namespace ovix::webcall {

std::vector<std::string> DeviceNames(LinphoneCore* core, LinphoneAudioDeviceCapabilities wanted) {
    std::vector<std::string> names;
    if (core == nullptr) {
        return names;
    }
    bctbx_list_t* devices = linphone_core_get_extended_audio_devices(core);
    for (bctbx_list_t* it = devices; it != nullptr; it = it->next) {
        auto* device = static_cast<LinphoneAudioDevice*>(it->data);
        if ((linphone_audio_device_get_capabilities(device) & wanted) != 0) {
            names.emplace_back(linphone_audio_device_get_device_name(device));
        }
    }
    bctbx_list_free_with_data(devices,
                              reinterpret_cast<bctbx_list_free_func>(linphone_audio_device_unref));
    return names;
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
