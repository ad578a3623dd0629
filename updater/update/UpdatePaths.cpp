/*
 * Builds every path of an update run from the program folder: the download folder and the launcher
 * get a "/" inserted, while the other contract names are appended exactly as they stand.
 */
#include "updater/update/UpdatePaths.h"

#include "common/MainClientContract.h"

namespace ovix::updater {

UpdatePaths::UpdatePaths(const std::string& programFolder)
    : localControl(programFolder + std::string(contract::kLocalControlFile)),
      serverControl(programFolder + std::string(contract::kServerControlFile)),
      downloadFolder(programFolder + "/" + std::string(contract::kDownloadFolder)),
      package(programFolder + std::string(contract::kUpdatePackagePath)),
      packageControl(programFolder + std::string(contract::kUpdatePackageControlPath)),
      launcher(programFolder + "/" + contract::ProgramFileName(contract::kLauncherProgram)) {}

}  // namespace ovix::updater
