// What registering the Ringlet module writes into the registry file, and what unregistering
// removes: the type library, the two interfaces, the control and property-page classes with
// their ProgIDs, and the two component categories the control implements.
#pragma once

#include <string>

#include "platform/automation/AutomationResult.h"

namespace ovix::webcall {

// The registry sections (also read by tests and hosts).
std::string TypeLibSection();
std::string InterfaceSection(const char* iid);
std::string ClassSection(const char* clsid);
std::string ImplementedCategoriesSection(const char* clsid);
std::string CategorySection(const char* catid);

// Description of a component category as stored: at most 127 characters.
std::string CategoryDescription(const std::string& text);

// S_OK; SELFREG_E_TYPELIB when the type library cannot be recorded; SELFREG_E_CLASS when the
// classes or the categories cannot. The first failure ends the registration.
platform::HResult RegisterDialhost(const std::string& registryFile, const std::string& modulePath);

// Removes the type library and the classes; the component categories stay.
platform::HResult UnregisterDialhost(const std::string& registryFile);

}  // namespace ovix::webcall
