// ringlet-host: the native-messaging host through which a page in the browser drives the
// Dialhost control. The browser starts it for one connection and talks to it over standard
// input and output; it opens no socket. It finds the control's module by ProgID in the
// registry file, loads it, creates the control through DllGetClassObject, and runs the
// control's timers and engine from its one poll loop. One controlling page at a time: a
// second host answers every request with "busy".
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/automation/AutomationRegistry.h"
#include "platform/automation/InProcessModule.h"
#include "platform/bstr/BstrText.h"
#include "platform/ipc/NamedMutex.h"
#include "platform/sys/SettingsFolder.h"
#include "platform/sys/StopSignals.h"
#include "webcall/control/DialhostIds.h"
#include "webcall/host/HostSession.h"

using namespace ovix::platform;
using namespace ovix::webcall;

namespace {

constexpr const char* kHostMutex = "RingletHost";
constexpr const char* kBusyText = "busy: another page is using the dialer; close it there first";

bool WriteAll(int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

bool gOutputBroken = false;
// The browser's channel. Standard output itself is pointed at standard error, so that a
// library printing to it can never corrupt the message stream.
int gChannel = -1;

void Send(const std::string& json) {
    if (!gOutputBroken && !WriteAll(gChannel, FrameNativeMessage(json))) {
        gOutputBroken = true;  // the browser is gone; the loop ends at the next read
    }
}

// The control's event sink: each event becomes a message, in the order they come.
class CEventSink final : public IDispatchObject {
public:
    HResult QueryInterface(const Guid& iid, void** object) override {
        if (iid == kIID_IUnknown || iid == kIID_IDispatch) {
            *object = static_cast<IDispatchObject*>(this);
            return kS_OK;
        }
        *object = nullptr;
        return kE_NOINTERFACE;
    }
    uint32_t AddRef() override { return 1; }
    uint32_t Release() override { return 1; }
    HResult Invoke(int32_t dispId, uint16_t, Variant* args, uint32_t count, Variant*) override {
        if (dispId == kDispOnCallStateChange && count == 1 && args[0].vt == (kVT_BYREF | kVT_I4) &&
            args[0].plVal != nullptr) {
            Send(CHostSession::CallStateEvent(*args[0].plVal));
        }
        return kS_OK;
    }
};

// The client site: the start-up failure notice goes to the page as an event.
class CSite final : public IClientSiteObject {
public:
    HResult QueryInterface(const Guid&, void** object) override {
        *object = nullptr;
        return kE_NOINTERFACE;
    }
    uint32_t AddRef() override { return 1; }
    uint32_t Release() override { return 1; }
    void ShowNotice(BSTR text, BSTR) override {
        Send(CHostSession::InitCommFailedEvent(Utf8FromBstr(text)));
    }
};

template <class T>
T* Query(IUnknownObject* object, const Guid& iid) {
    void* out = nullptr;
    return object->QueryInterface(iid, &out) == kS_OK ? static_cast<T*>(out) : nullptr;
}

struct LoadedControl {
    IDispatchObject* dispatch = nullptr;
    IPollPumpObject* pump = nullptr;
    std::string error;
};

LoadedControl LoadControl(CInProcModule& module, CEventSink& sink, CSite& site) {
    LoadedControl loaded;
    InProcServerEntry entry;
    const HResult found = LookUpInProcServer(AutomationRegistryPath(), kControlProgId, entry);
    if (found != kS_OK) {
        loaded.error =
            std::string("the dialer control is not registered: ") + DescribeHResult(found);
        return loaded;
    }
    if (!module.Load(entry.modulePath)) {
        loaded.error = "the dialer control cannot be loaded: " + module.Error();
        return loaded;
    }
    Guid classId;
    ParseGuid(entry.classId, classId);
    IClassFactoryObject* factory = nullptr;
    if (module.GetClassObject(classId, kIID_IClassFactory, reinterpret_cast<void**>(&factory)) !=
            kS_OK ||
        factory == nullptr) {
        loaded.error = "the dialer module has no class factory for its control";
        return loaded;
    }
    const HResult created = factory->CreateInstance(nullptr, kIID_IDispatch,
                                                    reinterpret_cast<void**>(&loaded.dispatch));
    factory->Release();
    if (created != kS_OK || loaded.dispatch == nullptr) {
        loaded.error =
            std::string("the dialer control cannot be created: ") + DescribeHResult(created);
        loaded.dispatch = nullptr;
        return loaded;
    }
    if (auto* ole = Query<IOleObjectLite>(loaded.dispatch, kIID_IOleObjectLite)) {
        ole->SetClientSite(&site);
        ole->Release();
    }
    if (auto* source = Query<IEventSourceObject>(loaded.dispatch, kIID_IEventSource)) {
        uint32_t cookie = 0;
        source->Advise(&sink, &cookie);
        source->Release();
    }
    loaded.pump = Query<IPollPumpObject>(loaded.dispatch, kIID_IPollPump);
    return loaded;
}

}  // namespace

int main(int argc, char** argv) {
    // The browser passes the caller's origin (chrome-extension://ID/) as the first argument;
    // the manifest's allowed_origins already limits who can start us.
    (void)argc;
    (void)argv;
    // SIGTERM, SIGINT and SIGHUP (the browser or the session going away) end the loop like the
    // end of input does, so the control is released: a call is ended and the account
    // unregistered. Made before the module is loaded, so that the stack's threads inherit
    // the blocked mask.
    CStopSignals stopSignals({SIGHUP});
    gChannel = ::dup(STDOUT_FILENO);
    if (gChannel < 0 || ::dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
        return 1;
    }

    COriginAllowlist allowlist;
    const std::string settings = SettingsFolder();
    if (!settings.empty()) {
        allowlist.Load(settings + "/" + kOriginsFile);
    }
    for (const auto& bad : allowlist.Rejected()) {
        std::fprintf(stderr, "ringlet-host: ignoring origin line that is not an exact origin: %s\n",
                     bad.c_str());
    }

    CEventSink sink;
    CSite site;
    CInProcModule module;
    LoadedControl control;
    CNamedMutex hostMutex;
    // Takes the dialer for this connection: the one controlling page, or busy.
    const auto takeDialer = [&]() -> std::string {
        hostMutex = CNamedMutex::Create(kHostMutex);
        if (!hostMutex.IsValid()) {
            return "the dialer cannot start: its runtime folder is unusable";
        }
        if (hostMutex.AlreadyExisted()) {
            hostMutex.Close();
            return kBusyText;
        }
        control = LoadControl(module, sink, site);
        return control.error;
    };
    std::string unavailable = takeDialer();

    CHostSession session(std::move(allowlist), control.dispatch, unavailable);
    CNativeMessageReader reader;
    std::vector<NativeMessage> messages;
    std::vector<char> buffer(64 * 1024);

    while (!gOutputBroken) {
        pollfd fds[3] = {{STDIN_FILENO, POLLIN, 0}, {-1, POLLIN, 0}, {stopSignals.Fd(), POLLIN, 0}};
        if (control.pump != nullptr) {
            fds[1].fd = control.pump->PollDescriptor();
        }
        const int ready = ::poll(fds, 3, -1);
        if (ready < 0) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        if (fds[2].fd >= 0 && (fds[2].revents & POLLIN) != 0 && stopSignals.Take() != 0) {
            break;
        }
        if (fds[1].fd >= 0 && (fds[1].revents & POLLIN) != 0) {
            control.pump->Dispatch();
        }
        if ((fds[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
            const ssize_t n = ::read(STDIN_FILENO, buffer.data(), buffer.size());
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                break;  // the browser closed the connection
            }
            messages.clear();
            reader.Feed(std::string_view(buffer.data(), static_cast<size_t>(n)), messages);
            // A busy host tries again at each request: the host of the page that held the
            // dialer may have ended since (a reload, or that page closed while this one waited).
            if (!messages.empty() && control.dispatch == nullptr && unavailable == kBusyText) {
                unavailable = takeDialer();
                session.SetControl(control.dispatch, unavailable);
            }
            for (const auto& message : messages) {
                Send(session.Handle(message));
            }
        }
    }

    // Releasing the control drops a call and unregisters when registered.
    if (control.pump != nullptr) {
        control.pump->Release();
    }
    if (control.dispatch != nullptr) {
        control.dispatch->Release();
    }
    return 0;
}
