/*
 * Implements the control's property page as a reference-counted object whose window is created on
 * Activate and destroyed on Deactivate. The count starts at one for the creator, and the last
 * Release deletes the page. A process-wide live count, kept by the constructor and destructor, is
 * what the module's unload check reads. Caption and size come from shared constants, so
 * GetPageInfo needs no window.
 */
#include "webcall/control/RingletPropPageObject.h"

#include <atomic>

#include "platform/bstr/BstrText.h"
#include "webcall/control/DialhostIds.h"

namespace ovix::webcall {

using namespace ovix::platform;

namespace {

std::atomic<int> gLivePages{0};

}  // namespace

CRingletPropPageObject::CRingletPropPageObject() {
    ++gLivePages;
}

// The window is destroyed before the live count drops.
CRingletPropPageObject::~CRingletPropPageObject() {
    window_.reset();
    --gLivePages;
}

int CRingletPropPageObject::LiveObjects() {
    return gLivePages.load();
}

HResult CRingletPropPageObject::QueryInterface(const Guid& iid, void** object) {
    if (object == nullptr) {
        return kE_POINTER;
    }
    if (iid == kIID_IUnknown || iid == kIID_IPropertyPage) {
        *object = static_cast<IPropertyPageObject*>(this);
        AddRef();
        return kS_OK;
    }
    *object = nullptr;
    return kE_NOINTERFACE;
}

uint32_t CRingletPropPageObject::AddRef() {
    return ++references_;
}

uint32_t CRingletPropPageObject::Release() {
    const uint32_t left = --references_;
    if (left == 0) {
        delete this;
    }
    return left;
}

// The title is a new BSTR owned by the caller. If allocating it fails, width and height are not
// written.
HResult CRingletPropPageObject::GetPageInfo(BSTR* title, int32_t* width, int32_t* height) {
    if (title == nullptr || width == nullptr || height == nullptr) {
        return kE_POINTER;
    }
    *title = BstrFromUtf8(kStringPropPageCaption);
    if (*title == nullptr) {
        return kE_OUTOFMEMORY;
    }
    *width = PropPageWidthPixels();
    *height = PropPageHeightPixels();
    return kS_OK;
}

// The first activation creates the window and returns E_FAIL if none can be made. Later calls show
// the existing window again. Deactivate destroys the window, so the next Activate makes a fresh
// one.
HResult CRingletPropPageObject::Activate() {
    if (window_ == nullptr) {
        window_ = OpenPropPageWindow();
        return window_ != nullptr ? kS_OK : kE_FAIL;
    }
    window_->Show();
    return kS_OK;
}

HResult CRingletPropPageObject::Deactivate() {
    window_.reset();
    return kS_OK;
}

}  // namespace ovix::webcall
