// Window scene benchmark: castorserver runs in a lab of its own with an 8 x 8 wall of 1920 x 1080 cells
// holding 16 windows and a scripted legacy command channel on 127.0.0.1:7441 that answers at once.
// Round trips of "wscene vscreen adjust" (a window dragged across the wall) are measured beside
// "matrix set" through the same API and channel, alternating short chunks of each; then the window
// engine alone (plans and text of one adjust) in process.
#include "../castorserver/tests/fakekxcmdchannel.h"
#include "benchlab.h"
#include "deviceproperties.h"
#include "kxtest.h"
#include "reportmsg.h"
#include "wscene.h"

#include <json/json.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <unistd.h>

namespace
{
using Clock = std::chrono::steady_clock;
using Fake = CFakeKxCmdChannel;

const int kRows = 8;
const int kCols = 8;
const int kWindows = 16;
const int kChunk = 20;
const int kChunks = 15;
const std::string kTx = "TQ31-00AABBCC0701";

std::string RxName(int i_nIndex)
{
    char szName[32];
    snprintf(szName, sizeof(szName), "RQ38-00AABBCC%04X", 0x1000 + i_nIndex);
    return szName;
}

// The scene: receivers in every cell, 16 windows of 1920 x 1080 spread over the wall.
Json::Value SceneJson()
{
    Json::Value objScene;
    objScene["name"] = "S";
    objScene["n"] = kRows;
    objScene["m"] = kCols;
    for (int r = 0; r < kRows; ++r)
    {
        for (int c = 0; c < kCols; ++c)
        {
            objScene["rxArray"][r][c]["devName"] = RxName(r * kCols + c);
        }
    }
    for (int w = 0; w < kWindows; ++w)
    {
        Json::Value& objWindow = objScene["visualscreens"][w];
        objWindow["name"] = "w" + std::to_string(w + 1);
        objWindow["layerseq"] = w + 1;
        objWindow["hstart"] = (w % 4) * 3840 + 960;
        objWindow["vstart"] = (w / 4) * 2160 + 540;
        objWindow["hsize"] = 1920;
        objWindow["vsize"] = 1080;
        objWindow["tx"] = kTx;
    }
    return objScene;
}

// The n-th adjust of window w1: a drag in steps of 37 pixels, always on the wall.
std::string AdjustCmd(int i_nStep)
{
    int nX = (i_nStep * 37) % (kCols * 1920 - 1920);
    int nY = (i_nStep * 23) % (kRows * 1080 - 1080);
    return "wscene vscreen adjust S w1 " + std::to_string(nX) + " " + std::to_string(nY) + " 1920 1080";
}

double Median(std::vector<double> io_vec)
{
    return benchlab::MedianUs(io_vec);
}

bool StartLab(std::unique_ptr<kxtest::Process>& o_pServer, Fake& io_objChannel)
{
    kxtest::InstallDefaultConfig();
    kxtest::WriteFile(kxtest::WebRoot() + "device.properties", "TX=TQ31\nRX=RQ38\n");
    Json::Value objRoot;
    objRoot["devicelist"] = Json::Value(Json::arrayValue);
    objRoot["wscenelist"][0] = SceneJson();
    kxtest::WriteFile(kxtest::WebRoot() + "SystemConfig.json", Json::FastWriter().write(objRoot));
    io_objChannel.SetDefault({Fake::Seq(), Fake::Send("0bc")});
    if (!io_objChannel.Start())
    {
        fprintf(stderr, "cannot bind 127.0.0.1:7441\n");
        return false;
    }
    o_pServer = benchlab::StartListening({CASTORSERVER_BIN}, {}, 37000);
    kxtest::ApiClient objClient;
    if (!o_pServer || !objClient.Connect(kxtest::Ms(10000)))
    {
        return false;
    }
    std::string strList = "devicelist is " + kTx + "@10.77.0.20@Cam@ ";
    for (int i = 0; i < kRows * kCols; ++i)
    {
        strList += RxName(i) + "@10.77.1." + std::to_string(i + 1) + "@@ ";
    }
    kxtest::Udp objReporter("127.0.0.1", 0);
    objReporter.SendTo("127.0.0.1", 7070, kxtest::DeviceListReport(strList + "\n"));
    if (!kxtest::WaitFor(
            [&] { return objClient.Call("matrix get").find(RxName(63).substr(5)) != std::string::npos; },
            kxtest::Ms(10000)))
    {
        fprintf(stderr, "devices not known:\n%s\n", o_pServer->Output().c_str());
        return false;
    }
    return true;
}

// Medians of alternating chunks through the API; false when a reply is not the expected one.
bool MeasureApi(double& o_dMatrixUs, double& o_dAdjustUs, double& o_dRatio)
{
    kxtest::ApiClient objClient;
    if (!objClient.Connect())
    {
        return false;
    }
    const std::string strMatrix = "matrix set Cam " + RxName(0);
    std::vector<double> vecMatrix, vecAdjust, vecRatios;
    int nStep = 0;
    for (int nChunk = 0; nChunk < kChunks; ++nChunk)
    {
        std::vector<double> vecChunkMatrix, vecChunkAdjust;
        for (int i = 0; i < kChunk; ++i)
        {
            Clock::time_point tStart = Clock::now();
            if (objClient.Call(strMatrix, kxtest::Ms(15000)) != strMatrix + "\r\n\r\n")
            {
                fprintf(stderr, "matrix set: unexpected reply\n");
                return false;
            }
            vecChunkMatrix.push_back(
                std::chrono::duration<double, std::micro>(Clock::now() - tStart).count());
        }
        for (int i = 0; i < kChunk; ++i)
        {
            std::string strCmd = AdjustCmd(++nStep);
            Clock::time_point tStart = Clock::now();
            if (objClient.Call(strCmd, kxtest::Ms(15000)) != strCmd + " success\r\n\r\n")
            {
                fprintf(stderr, "adjust: unexpected reply to %s\n", strCmd.c_str());
                return false;
            }
            vecChunkAdjust.push_back(
                std::chrono::duration<double, std::micro>(Clock::now() - tStart).count());
        }
        double dMatrix = Median(vecChunkMatrix);
        double dAdjust = Median(vecChunkAdjust);
        vecMatrix.insert(vecMatrix.end(), vecChunkMatrix.begin(), vecChunkMatrix.end());
        vecAdjust.insert(vecAdjust.end(), vecChunkAdjust.begin(), vecChunkAdjust.end());
        vecRatios.push_back(dMatrix > 0 ? dAdjust / dMatrix : 0.0);
    }
    o_dMatrixUs = Median(vecMatrix);
    o_dAdjustUs = Median(vecAdjust);
    o_dRatio = Median(vecRatios);
    return true;
}

// The engine alone: one adjust (plans of all 64 cells and the text of the touched receivers) beside
// the whole scene's text, in process.
void MeasureEngine(double& o_dAdjustUs, double& o_dWholeUs)
{
    std::string strPath = "/tmp/bench_wscene_" + std::to_string(getpid()) + ".properties";
    kxtest::WriteFile(strPath, "TX=TQ31\nRX=RQ38\n");
    LoadDeviceProperties(strPath);
    unlink(strPath.c_str());
    WScene objScene;
    objScene.ParseSystemJson(SceneJson());
    std::vector<double> vecAdjust, vecWhole;
    size_t uChars = 0;
    for (int i = 0; i < 2000; ++i)
    {
        std::string strText;
        Clock::time_point tStart = Clock::now();
        objScene.ResolveVscreenAdjust(AdjustCmd(i + 1), strText);
        vecAdjust.push_back(std::chrono::duration<double, std::micro>(Clock::now() - tStart).count());
        uChars += strText.size();
        tStart = Clock::now();
        strText = objScene.GetOverlayCmd();
        vecWhole.push_back(std::chrono::duration<double, std::micro>(Clock::now() - tStart).count());
        uChars += strText.size();
    }
    o_dAdjustUs = Median(vecAdjust);
    o_dWholeUs = Median(vecWhole);
    if (uChars == 0)
    {
        fprintf(stderr, "engine built no text\n");
    }
}
} // namespace

int main()
{
    // The lab must be entered before any thread starts.
    if (!kxtest::EnterLab())
    {
        return 1;
    }
    std::unique_ptr<kxtest::Process> pServer;
    Fake objChannel;
    if (!StartLab(pServer, objChannel))
    {
        return 1;
    }
    double dMatrix = 0, dAdjust = 0, dRatio = 0;
    bool bOk = MeasureApi(dMatrix, dAdjust, dRatio);
    pServer.reset();
    objChannel.Stop();
    if (!bOk)
    {
        return 1;
    }
    double dEngineAdjust = 0, dEngineWhole = 0;
    MeasureEngine(dEngineAdjust, dEngineWhole);
    printf("Window scene of 8 x 8 cells of 1920 x 1080 with %d windows, %d chunks of %d calls each:\n",
           kWindows, kChunks, kChunk);
    printf("  \"matrix set\" through API and channel:        %10.1f us (median)\n", dMatrix);
    printf("  \"wscene vscreen adjust\" through the same:    %10.1f us (median)\n", dAdjust);
    printf("  adjust / matrix set, median of chunk ratios:  %10.2f   (goal: at most 2)\n", dRatio);
    printf("  engine alone, one adjust (plans and text):    %10.1f us\n", dEngineAdjust);
    printf("  engine alone, whole scene's text:             %10.1f us\n", dEngineWhole);
    double adLoad[3] = {0, 0, 0};
    if (getloadavg(adLoad, 3) == 3)
    {
        printf("  load average: %.2f %.2f %.2f\n", adLoad[0], adLoad[1], adLoad[2]);
    }
    return 0;
}
