// The chip-family settings file: load, set, and the compact JSON written back.
#include "qlntconf.h"

#include "OSMutex.h"
#include "StringUtils.h"
#include "filewritetimer.h"
#include "jsonparse.h"
#include "kxlog.h"

#include <json/json.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <sstream>

namespace
{
// Shared by load, set, get and the JSON writer. It is atomic so that those readers need no lock,
// and it stays 0 until a file or a set gives a value.
std::atomic<SInt32> s_s32PreviewFps(0);

struct T_ConfPath
{
    OSMutex mtx;
    std::string strPath;
};

// The holder is allocated once and never deleted, so its mutex and path stay usable even from
// other static objects' destructors.
T_ConfPath& ConfPath()
{
    static T_ConfPath* s_pPath = new T_ConfPath();
    return *s_pPath;
}
} // namespace

bool QlntConfLoad(const std::string& i_strPath)
{
    {
        T_ConfPath& stPath = ConfPath();
        OSMutexLocker objLocker(&stPath.mtx);
        // The path is stored before the read, so a later QlntConfSet rewrites this file even when
        // it is missing or unparsable now.
        stPath.strPath = i_strPath;
    }
    std::string strText;
    if (!StringUtils::FileToString(i_strPath, strText) || strText.empty())
    {
        return false;
    }
    Json::Value jsonRoot;
    std::string strErrors;
    if (!ParseJsonText(strText, jsonRoot, strErrors) || !jsonRoot.isObject())
    {
        LOG_ERROR("qlntconf [%s] is not a JSON object, defaults kept: %s", i_strPath.c_str(),
                  strErrors.c_str());
        return false;
    }
    const Json::Value& jsonFps = jsonRoot["preview_fps"];
    // An absent or non-integer "preview_fps" keeps the previous value. For example,
    // {"preview_fps":"10"} leaves it at 0.
    if (jsonFps.isInt())
    {
        s_s32PreviewFps = jsonFps.asInt();
    }
    LOG_INFO("qlntconf preview_fps[%d]", int(s_s32PreviewFps.load()));
    return true;
}

T_QlntConf GetQlntConf()
{
    T_QlntConf stConf;
    stConf.preview_fps = s_s32PreviewFps.load();
    return stConf;
}

int QlntConfSet(const std::string& i_strKey, const std::string& i_strValue)
{
    LOG_INFO("QlntConfSet key[%s] value[%s]", i_strKey.c_str(), i_strValue.c_str());
    if (i_strKey == "preview_fps")
    {
        // atoi yields 0 for non-numeric text, so "abc" sets the rate to 0. Any other key changes
        // nothing but still triggers the rewrite below.
        s_s32PreviewFps = atoi(i_strValue.c_str());
    }
    std::string strPath;
    {
        T_ConfPath& stPath = ConfPath();
        OSMutexLocker objLocker(&stPath.mtx);
        strPath = stPath.strPath;
    }
    // Before any QlntConfLoad the path is empty and nothing is written.
    if (!strPath.empty())
    {
        CFileWriteTimer::WriteFile(strPath, QlntConfToJson(), 3000);
    }
    return 1;
}

std::string QlntConfToJson()
{
    Json::Value jsonRoot(Json::objectValue);
    jsonRoot["preview_fps"] = s_s32PreviewFps.load();
    Json::StreamWriterBuilder objWriter;
    // Empty indentation makes the writer emit one compact line, e.g. {"preview_fps":15}.
    objWriter["indentation"] = "";
    return Json::writeString(objWriter, jsonRoot) + "\n";
}
