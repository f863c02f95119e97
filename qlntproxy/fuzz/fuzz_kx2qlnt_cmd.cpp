// Fuzz target: arbitrary command texts through the chip-family handler factory and a run of the
// chosen handler over a fixture registry (a TQ79 transmitter and an RQ66 receiver), then the flush the
// proxy runs. Batch parts are never empty and hold every byte but the splitting ";"; no request with a
// control byte is ever queued (handlers check their words before building a line).
#include "kx2qlntcmdhandler.h"

#include "kxlog.h"
#include "qlntregistry.h"
#include "stringsplitter.h"

#include <json/json.h>
#include <log4cpp/AppenderSkeleton.hh>
#include <log4cpp/Category.hh>
#include <log4cpp/LoggingEvent.hh>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace
{
// Aborts on the proxy's refusal of a request that holds a control byte.
class CRefusalTrap : public log4cpp::AppenderSkeleton
{
  public:
    CRefusalTrap() : log4cpp::AppenderSkeleton("refusals") {}
    void close() override {}
    bool reopen() override { return true; }
    bool requiresLayout() const override { return false; }
    void setLayout(log4cpp::Layout* i_pLayout) override { delete i_pLayout; }

  protected:
    void _append(const log4cpp::LoggingEvent& i_stEvent) override
    {
        if (i_stEvent.message.compare(0, 25, "QlntProxy refuses request") == 0)
        {
            abort();
        }
    }
};

void Describe(const std::string& i_strDesc)
{
    Json::Value json;
    Json::Reader().parse(i_strDesc, json);
    CQlntRegistryLock objLock;
    CQlntDevice* pDevice = AddQlntDevice(json["device_id"].asString());
    pDevice->ParseDevice(json);
    pDevice->SetListed(true);
}

bool SetUpFixture()
{
    kxlog::ConfigureConsole(log4cpp::Priority::FATAL);
    log4cpp::Category& rCategory = log4cpp::Category::getInstance("CATEGORY");
    rCategory.removeAllAppenders();
    rCategory.addAppender(new CRefusalTrap());
    rCategory.setPriority(log4cpp::Priority::ERROR);
    Describe(
        R"({"device_id":"0a1b2c3d4e5f","identity":{"vendor_id":0,"product_id":0,"is_transmitter":true,)"
        R"("is_receiver":false},"status":{"active":true,"temperature":40},"nodes":[{"type":"HDMI_DECODER",)"
        R"("status":{"video":{"width":1920,"height":1080,"frames_per_second":60,"scan_mode":"PROGRESSIVE",)"
        R"("color_space":"RGB","bits_per_pixel":8},"source_stable":true}}]})");
    Describe(
        R"({"device_id":"001122334455","identity":{"vendor_id":0,"product_id":0,"is_transmitter":false,)"
        R"("is_receiver":true},"status":{"active":true,"temperature":40},"nodes":[{"type":"HDMI_ENCODER"}]})");
    return true;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* i_pData, size_t i_uSize)
{
    static const bool s_bFixture = SetUpFixture();
    (void)s_bFixture;
    const std::string strCmd(reinterpret_cast<const char*>(i_pData), i_uSize);

    std::unique_ptr<CKX2QlntCmdHandler> pHandler(CreateKX2QlntCmdHandler(strCmd, nullptr));
    pHandler->SplitWords();
    pHandler->Preprocess();
    std::string strRsp;
    pHandler->process(strRsp);
    pHandler->postprocess();
    FlushQlntDeviceActions();

    size_t uKept = 0;
    for (const std::string& strPart : SplitQlntBatch(strCmd))
    {
        if (strPart.empty())
        {
            abort();
        }
        uKept += strPart.size();
    }
    size_t uSemis = 0;
    for (char c : strCmd)
    {
        uSemis += c == ';' ? 1 : 0;
    }
    if (uKept > strCmd.size() || uKept + uSemis < strCmd.size())
    {
        abort();
    }
    // Only the words with handlers that can succeed answer anything else.
    const std::vector<std::string> vecWords = CStringSplitter::Words(strCmd, " ");
    const std::string strFirst = vecWords.empty() ? std::string() : vecWords[0];
    const bool bAnswered = strFirst == "matrix" || strFirst == "source" || strFirst == "config";
    if (!IsQlntBatch(strCmd) && !bAnswered && strRsp != "unknown command")
    {
        abort();
    }
    return 0;
}
