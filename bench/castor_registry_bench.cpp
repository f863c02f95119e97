// Device registry at installation scale, in process: a baseline process holding 2 devices and a subject
// process holding 1,000 (then 1,500) devices run the same requests ("config get devicelist", "matrix
// get", a 100-pair "matrix set" whose device commands go to a batch sink) in alternating short chunks;
// the median of the per-chunk ratios is reported beside the load average, and so is the time to take in
// a device list of 1,000 new devices. Goals: intake under 20 ms; lists within 3x, the 100-pair set within
// 2x the 2-device figure.
#include "benchlab.h"
#include "cmdhandler.h"
#include "device.h"
#include "devicelist.h"
#include "deviceproperties.h"
#include "kxlog.h"
#include "kxtest.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;

enum Op : char
{
    kDeviceList = 'd',
    kMatrixGet = 'g',
    kMatrixSet = 's',
    kGrow = 'G',
    kQuit = 'q',
};

const int kChunks = 21;
const int kPerChunk = 15;

class SinkHandler : public CCmdHandler
{
  public:
    using CCmdHandler::CCmdHandler;
    void AppendRsp(const std::string& i_strCmd) override { m_nCmds += i_strCmd.size(); }
    size_t m_nCmds = 0;
};

std::string DevName(const char* i_pszModel, int i_nIndex)
{
    char szName[64];
    snprintf(szName, sizeof(szName), "%s-00BE%08X", i_pszModel, unsigned(i_nIndex));
    return szName;
}

// Half transmitters, half receivers, each with an alias.
std::string DeviceListText(int i_nCount)
{
    std::string strText = "devicelist is";
    for (int i = 0; i < i_nCount; ++i)
    {
        strText += " " + DevName(i % 2 ? "RQ38" : "TQ31", i) + "@10.77." + std::to_string(i / 250 + 1) + "." +
                   std::to_string(i % 250 + 1) + "@al" + std::to_string(i) + "@";
    }
    return strText + "\n";
}

// 100 pairs over the devices the registry holds (with 2 devices, the same pair 100 times).
std::string MatrixSetText(int i_nDevices)
{
    std::string strText = "matrix set";
    for (int i = 0; i < 100; ++i)
    {
        int nTx = (2 * i) % i_nDevices;
        strText += std::string(i ? "," : "") + " " + DevName("TQ31", nTx) + " " + DevName("RQ38", nTx + 1);
    }
    return strText;
}

double TakeIn(int i_nCount)
{
    std::string strText = DeviceListText(i_nCount);
    std::string strAdded, strRemoved;
    Clock::time_point t0 = Clock::now();
    ParseDeviceList(strText, strAdded, strRemoved, DEVLIST_FAMILY_LEGACY);
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

double RunOnce(const std::string& i_strCmd)
{
    SinkHandler objSink("batch", nullptr);
    Clock::time_point t0 = Clock::now();
    std::unique_ptr<CCmdHandler> pHandler(CreateCmdHandler(i_strCmd, &objSink));
    pHandler->SplitWords();
    pHandler->Preprocess();
    T_RspMsg stRsp;
    pHandler->process(stRsp);
    double dUs = std::chrono::duration<double, std::micro>(Clock::now() - t0).count();
    if (stRsp.strRsp.empty())
    {
        fprintf(stderr, "no reply to %.40s\n", i_strCmd.c_str());
        exit(1);
    }
    return dUs;
}

// One chunk of the request; its median in microseconds.
double RunChunk(char i_cOp, int i_nDevices)
{
    std::string strCmd = i_cOp == kDeviceList  ? "config get devicelist"
                         : i_cOp == kMatrixGet ? "matrix get"
                                               : MatrixSetText(i_nDevices);
    std::vector<double> vecUs;
    for (int i = 0; i < kPerChunk; ++i)
    {
        vecUs.push_back(RunOnce(strCmd));
    }
    return benchlab::MedianUs(vecUs);
}

// The subject: answers each operation byte with a double (a chunk median, or the intake in ms).
void Serve(int i_nIn, int i_nOut)
{
    int nDevices = 1000;
    double dIntake = TakeIn(nDevices);
    if (write(i_nOut, &dIntake, sizeof(dIntake)) != sizeof(dIntake))
    {
        exit(1);
    }
    char cOp = 0;
    while (read(i_nIn, &cOp, 1) == 1 && cOp != kQuit)
    {
        double dValue = 0;
        if (cOp == kGrow)
        {
            nDevices = 1500;
            dValue = TakeIn(nDevices);
        }
        else
        {
            dValue = RunChunk(cOp, nDevices);
        }
        if (write(i_nOut, &dValue, sizeof(dValue)) != sizeof(dValue))
        {
            exit(1);
        }
    }
    exit(0);
}

struct Subject
{
    int nIn = -1;
    int nOut = -1;
    double Ask(char i_cOp)
    {
        double dValue = -1;
        if (write(nOut, &i_cOp, 1) != 1 || read(nIn, &dValue, sizeof(dValue)) != sizeof(dValue))
        {
            fprintf(stderr, "subject process lost\n");
            exit(1);
        }
        return dValue;
    }
};

void Compare(Subject& io_subject, char i_cOp, const char* i_pszName, int i_nSubjectDevices, double i_dGoal)
{
    std::vector<double> vecBase, vecSubject, vecRatio;
    for (int i = 0; i < kChunks; ++i)
    {
        double dBase = RunChunk(i_cOp, 2);
        double dSubject = io_subject.Ask(i_cOp);
        vecBase.push_back(dBase);
        vecSubject.push_back(dSubject);
        vecRatio.push_back(dBase > 0 ? dSubject / dBase : 0);
    }
    double dRatio = benchlab::MedianUs(vecRatio);
    printf("  %-24s 2 devices %9.1f us, %d devices %9.1f us, median ratio %.2f (goal <= %.0f) %s\n",
           i_pszName, benchlab::MedianUs(vecBase), i_nSubjectDevices, benchlab::MedianUs(vecSubject), dRatio,
           i_dGoal, dRatio <= i_dGoal ? "met" : "NOT met");
}

// Logging as the delivered server does it (information lines into a file), and the device kinds.
void SetUp()
{
    if (getenv("BENCH_NOLOG") != nullptr)
    {
        kxlog::ConfigureConsole(log4cpp::Priority::ERROR);
    }
    else
    {
        kxlog::Configure("/usr/local/etc/cstserverlog.conf");
    }
    LoadDeviceProperties(kxtest::WebRoot() + "device.properties");
}
} // namespace

int main(int argc, char** argv)
{
    // The subject is this program run again (a fresh process: no pages shared with the baseline), in the
    // lab the baseline entered; it talks over the two descriptors it is given.
    if (argc == 4 && std::string(argv[1]) == "--subject")
    {
        SetUp();
        Serve(atoi(argv[2]), atoi(argv[3]));
    }
    if (!kxtest::EnterLab())
    {
        return 1;
    }
    kxtest::InstallDefaultConfig();
    int anToSubject[2], anFromSubject[2];
    if (pipe(anToSubject) != 0 || pipe(anFromSubject) != 0)
    {
        return 1;
    }
    pid_t nPid = fork();
    if (nPid < 0)
    {
        return 1;
    }
    if (nPid == 0)
    {
        close(anToSubject[1]);
        close(anFromSubject[0]);
        std::string strIn = std::to_string(anToSubject[0]);
        std::string strOut = std::to_string(anFromSubject[1]);
        execl("/proc/self/exe", argv[0], "--subject", strIn.c_str(), strOut.c_str(), (char*)nullptr);
        _exit(1);
    }
    close(anToSubject[0]);
    close(anFromSubject[1]);
    Subject objSubject{anFromSubject[0], anToSubject[1]};
    SetUp();

    double dIntake = -1;
    if (read(objSubject.nIn, &dIntake, sizeof(dIntake)) != sizeof(dIntake))
    {
        return 1;
    }
    double dBaseIntake = TakeIn(2);
    printf("Device registry at scale (%d chunks of %d requests, baseline and subject alternating):\n",
           kChunks, kPerChunk);
    printf("  device list intake        2 new devices %.2f ms, 1000 new devices %.2f ms (goal < 20 ms) %s\n",
           dBaseIntake, dIntake, dIntake < 20 ? "met" : "NOT met");
    Compare(objSubject, kDeviceList, "config get devicelist", 1000, 3);
    Compare(objSubject, kMatrixGet, "matrix get", 1000, 3);
    double dGrow = objSubject.Ask(kGrow);
    printf("  device list intake        1000 known and 500 new devices %.2f ms\n", dGrow);
    Compare(objSubject, kMatrixSet, "matrix set of 100 pairs", 1500, 2);
    double adLoad[3] = {0, 0, 0};
    if (getloadavg(adLoad, 3) == 3)
    {
        printf("  load average: %.2f %.2f %.2f\n", adLoad[0], adLoad[1], adLoad[2]);
    }
    char cQuit = kQuit;
    if (write(objSubject.nOut, &cQuit, 1) != 1)
    {
        return 1;
    }
    int nStatus = 0;
    waitpid(nPid, &nStatus, 0);
    return 0;
}
