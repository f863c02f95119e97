// Stand-in until the preview stream manager is built: the device web form's preview addresses come
// from it.
#include "previewsource.h"

#include "device_json.h"
#include "previewstream.h"

void InstallPreviewSource()
{
    T_DevicePreviewSource stSource = {nullptr, &CPreviewStreamMgr::GetEth1Address,
                                      &CPreviewStreamMgr::GetPreviewUrl};
    SetDevicePreviewSource(stSource);
}
