// Hands the preview stream manager's eth1 address and picture addresses to the device web form.
#ifndef PREVIEWSOURCE_H
#define PREVIEWSOURCE_H

// Installs CPreviewStreamMgr::GetEth1Address and CPreviewStreamMgr::GetPreviewUrl as the web form's
// preview source; the preview frame rate keeps its source. Once, at start-up.
void InstallPreviewSource();

#endif
