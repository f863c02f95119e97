// The "matrix set" text of a stored switching plan and its sending.
#include "switchplan.h"

#include "OS.h"
#include "textutils.h"
#include "cmdhandler.h"
#include "device_matrix.h"
#include "devicenames.h"
#include "kxlog.h"

// Each entry puts the source before the receiver and ends with a blank. For example,
// {"R1":"T1","R2":"T2"} gives "matrix set T1 R1 , T2 R2 ".
std::string BuildPlanText(const std::map<std::string, std::string>& i_mapPlan)
{
    if (i_mapPlan.empty())
    {
        return std::string();
    }
    std::string strText = "matrix set ";
    bool bFirst = true;
    for (const auto& itEntry : i_mapPlan)
    {
        if (!bFirst)
        {
            strText += ", ";
        }
        bFirst = false;
        strText += itEntry.second + " " + itEntry.first + " ";
    }
    return strText;
}

std::string PlanTextToSend(const std::string& i_strText)
{
    // Padding the commas with blanks makes each one its own word before ToDevNames rewrites the
    // words from index 2 on, after the "matrix set" head.
    return i_strText.empty() ? std::string() : ToDevNames(ReplaceAll(i_strText, ",", " , "), 2, -1);
}

bool SendPlanText(CCmdHandler& io_objHandler, const std::string& i_strText)
{
    if (i_strText.empty())
    {
        return false;
    }
    // The receivers' records are updated from the rewritten text before the command is executed,
    // and the executed text is the same string.
    std::string strText = PlanTextToSend(i_strText);
    UpdateMatrixRecords(strText, 0);
    LOG_INFO("[@SWITCH@] %lld process matrix set.", (long long)OS::Milliseconds());
    io_objHandler.ExeCommand(strText, 0, 1);
    LOG_INFO("[@SWITCH@] %lld finish matrix set.", (long long)OS::Milliseconds());
    return true;
}
