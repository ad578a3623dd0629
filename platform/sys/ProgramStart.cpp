/*
 * StartProgram is StartProgramWithArguments with an empty list, so only argv[0] is passed.
 */
#include "platform/sys/ProgramStart.h"

namespace ovix::platform {

bool StartProgram(const std::string& file, const std::string& workingFolder, ShowCommand show,
                  CProcessHandle* process) {
    return StartProgramWithArguments(file, workingFolder, show, process, {});
}

}  // namespace ovix::platform
