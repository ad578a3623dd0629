/*
 * Creates or opens a named event, or opens only an existing one, through the shared named-object
 * code.
 */
#include "platform/ipc/NamedEvent.h"

namespace ovix::platform {

CNamedEvent CNamedEvent::Create(std::string_view name) {
    return CNamedEvent(CNamedObject::CreateOrOpen(name, NamedObjectKind::kEvent));
}

CNamedEvent CNamedEvent::Open(std::string_view name) {
    return CNamedEvent(CNamedObject::OpenExisting(name, NamedObjectKind::kEvent));
}

}  // namespace ovix::platform
