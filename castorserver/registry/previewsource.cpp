// The device web form's preview addresses come from the preview stream manager.
#include "previewsource.h"

#include "devicejson.h"
#include "previewstream.h"

void InstallPreviewSource()
{
    T_DevicePreviewSource stSource = {nullptr, &CPreviewStreamMgr::GetEth1Address,
                                      &CPreviewStreamMgr::GetPreviewUrl};
    SetDevicePreviewSource(stSource);
}
