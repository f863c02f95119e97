// What the parts of the test kit share about the lab they run in (not for tests).
#ifndef KXTEST_LABINTERNAL_H
#define KXTEST_LABINTERNAL_H

#include <string>

namespace kxtest
{
namespace lab
{
int DeviceNsFd(); // the device side's network namespace, -1 before EnterLab
std::string MachineLogPath();
// A unique path below the lab's private folder for output files and working folders.
std::string NewScratchName(const std::string& i_strWhat);
} // namespace lab
} // namespace kxtest

#endif
