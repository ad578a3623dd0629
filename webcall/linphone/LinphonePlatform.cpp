/*
 * Creates liblinphone clients and answers the wave-device queries from the client created last.
 * That client is held only weakly, so the platform never keeps it alive; once it is gone, every
 * count is zero and every name lookup returns false.
 */
#include "webcall/linphone/LinphonePlatform.h"

#include <utility>

namespace ovix::webcall {

RtcResult CLinphonePlatform::CreateClient(std::shared_ptr<IRtcClient>& client) {
    // Each creation replaces last_, so an older client that is still alive no longer answers the
    // device queries.
    auto created = std::make_shared<CLinphoneRtcClient>(options_);
    last_ = created;
    client = std::move(created);
    return kRtcOk;
}

unsigned CLinphonePlatform::WaveInDeviceCount() {
    const auto client = last_.lock();
    return client != nullptr ? static_cast<unsigned>(client->CaptureDevices().size()) : 0;
}

unsigned CLinphonePlatform::WaveOutDeviceCount() {
    const auto client = last_.lock();
    return client != nullptr ? static_cast<unsigned>(client->PlaybackDevices().size()) : 0;
}

bool CLinphonePlatform::WaveInDeviceName(unsigned index, std::string& name) {
    const auto client = last_.lock();
    // The names are fetched afresh on every call, so an index taken from an earlier count can fall
    // out of range if the device list has changed since; that index then returns false.
    const auto names = client != nullptr ? client->CaptureDevices() : std::vector<std::string>{};
    if (index >= names.size()) {
        return false;
    }
    name = names[index];
    return true;
}

bool CLinphonePlatform::WaveOutDeviceName(unsigned index, std::string& name) {
    const auto client = last_.lock();
    const auto names = client != nullptr ? client->PlaybackDevices() : std::vector<std::string>{};
    if (index >= names.size()) {
        return false;
    }
    name = names[index];
    return true;
}

}  // namespace ovix::webcall
