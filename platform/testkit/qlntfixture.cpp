// The shared chip-family device fixture in the control API's answer forms.
#include "qlntfixture.h"

namespace kxtest
{
// These ids are the device_id values in the objects below and in the per-device commands of
// ScriptQlntFixture, so a change to one must be made in all of them.
const char* const kQlntTxId = "0a1b2c3d4e5f";
const char* const kQlntRxId = "001122334455";
const char* const kQlntTxName = "TQ79-0A1B2C3D4E5F";
const char* const kQlntRxName = "RQ66-001122334455";
const std::vector<std::string> kQlntSetupLines = {"require quillon_api 2.18.0",
                                                 "require multiview 1.1.0",
                                                 "mode human off",
                                                 "mode async",
                                                 "mode hdcp_thumbnail on",
                                                 "get ALL list",
                                                 "mode split_hdmi_audio"};

std::string QlntTxDevice()
{
    // The adjacent raw-string pieces join into one JSON object: a transmitter that is active at
    // temperature 40, whose decoder node reports a stable source.
    return R"({"device_id":"0a1b2c3d4e5f","identity":{"vendor_id":0,"product_id":0,)"
           R"("is_transmitter":true,"is_receiver":false},"status":{"active":true,"temperature":40},)"
           R"("nodes":[{"type":"HDMI_DECODER","status":{"video":{"width":1920,"height":1080,)"
           R"("frames_per_second":60,"scan_mode":"PROGRESSIVE","color_space":"RGB","bits_per_pixel":8},)"
           R"("source_stable":true}}]})";
}

std::string QlntRxDevice()
{
    return R"({"device_id":"001122334455","identity":{"vendor_id":0,"product_id":0,)"
           R"("is_transmitter":false,"is_receiver":true},"status":{"active":true,"temperature":40},)"
           R"("nodes":[{"type":"HDMI_ENCODER"}]})";
}

std::string QlntListAnswer()
{
    // The list form carries only each device's id and status, while the device form below carries
    // whole objects.
    return FakeQuillon::Success(R"({"devices":[{"device_id":"0a1b2c3d4e5f","status":{"active":true,)"
                                R"("temperature":40}},{"device_id":"001122334455","status":{"active":true,)"
                                R"("temperature":40}}]})");
}

std::string QlntDevicesAnswer()
{
    // Both objects are listed, transmitter first, in the same devices array the single-device
    // answers use.
    return FakeQuillon::Success(R"({"devices":[)" + QlntTxDevice() + "," + QlntRxDevice() + "]}");
}

// Four commands are scripted. Each per-device answer wraps one object in a one-element devices
// array, the shape of the ALL answer.
void ScriptQlntFixture(FakeQuillon& io_fake)
{
    io_fake.Answer("get ALL list", QlntListAnswer());
    io_fake.Answer("get ALL device", QlntDevicesAnswer());
    io_fake.Answer(std::string("get ") + kQlntTxId + " device",
                   FakeQuillon::Success(R"({"devices":[)" + QlntTxDevice() + "]}"));
    io_fake.Answer(std::string("get ") + kQlntRxId + " device",
                   FakeQuillon::Success(R"({"devices":[)" + QlntRxDevice() + "]}"));
}
} // namespace kxtest
