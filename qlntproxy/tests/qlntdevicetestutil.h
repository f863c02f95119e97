// Test helpers for the chip-family device record: descriptions as JSON text, records described from
// them, and the requests the record queued (seen in the log while no proxy runs).
#ifndef QLNT_DEVICETESTUTIL_H
#define QLNT_DEVICETESTUTIL_H

#include "logcapture.h"
#include "qlntregistry.h"

#include <json/json.h>

#include <memory>
#include <string>

inline Json::Value QlntJsonOf(const std::string& i_strText)
{
    Json::CharReaderBuilder objBuilder;
    std::unique_ptr<Json::CharReader> pReader(objBuilder.newCharReader());
    Json::Value json;
    std::string strErrors;
    pReader->parse(i_strText.data(), i_strText.data() + i_strText.size(), &json, &strErrors);
    return json;
}

// The description of the fixtures: a transmitter with an HDMI decoder at the timing, or a receiver
// with one HDMI encoder; extra members are spliced in before the closing brace.
inline std::string QlntTxDesc(const std::string& i_strId, UInt32 i_u32W = 1920, UInt32 i_u32H = 1080,
                              UInt32 i_u32Fps = 60, const std::string& i_strExtra = "")
{
    return R"({"device_id":")" + i_strId +
           R"(","identity":{"vendor_id":0,"product_id":0,"is_transmitter":true,"is_receiver":false},)"
           R"("status":{"active":true,"temperature":40},"nodes":[{"type":"HDMI_DECODER","status":{"video":)"
           R"({"width":)" +
           std::to_string(i_u32W) + R"(,"height":)" + std::to_string(i_u32H) + R"(,"frames_per_second":)" +
           std::to_string(i_u32Fps) +
           R"(,"scan_mode":"PROGRESSIVE","color_space":"RGB","bits_per_pixel":8},"source_stable":true}}])" +
           i_strExtra + "}";
}

inline std::string QlntRxDesc(const std::string& i_strId, const std::string& i_strExtra = "")
{
    return R"({"device_id":")" + i_strId +
           R"(","identity":{"vendor_id":0,"product_id":0,"is_transmitter":false,"is_receiver":true},)"
           R"("status":{"active":true,"temperature":40},"nodes":[{"type":"HDMI_ENCODER"}])" +
           i_strExtra + "}";
}

inline CQlntDevice* QlntDescribed(const std::string& i_strDesc)
{
    Json::Value json = QlntJsonOf(i_strDesc);
    CQlntRegistryLock objLock;
    CQlntDevice* pDevice = AddQlntDevice(json["device_id"].asString());
    if (pDevice != nullptr)
    {
        pDevice->ParseDevice(json);
    }
    return pDevice;
}

inline std::vector<std::string> QlntTimedRequests(CLogCapture& io_objLog)
{
    return io_objLog.Matching("QlntTimer not started: dropping request [", "]");
}

#endif
