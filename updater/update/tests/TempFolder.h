#pragma once

#include <string>

namespace ovix::updater::testing {

// A fresh folder under the system's temp folder, removed with everything in it.
class CTempFolder {
public:
    CTempFolder();
    ~CTempFolder();
    CTempFolder(const CTempFolder&) = delete;
    CTempFolder& operator=(const CTempFolder&) = delete;

    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

void WriteFile(const std::string& path, const std::string& bytes);
std::string ReadFile(const std::string& path);

// An update-control file as the installation and the server write it.
std::string ControlFile(int patch, int launcher);

}  // namespace ovix::updater::testing
