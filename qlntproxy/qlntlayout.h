// What the device records need of the preview frame-rate budget and the multiview scenes: the set of
// transmitters the budget covers, and the scene store's answers about a receiver's layouts.
#ifndef QLNTLAYOUT_H
#define QLNTLAYOUT_H

#include <set>
#include <string>

// Adds the transmitter to the budget's set and asks the proxy (event 0x100) to recompute the budget.
void RegisterPreviewTx(const std::string& i_strDeviceId);
// The transmitters registered so far.
std::set<std::string> GetPreviewTxIds();
// The receiver left its layout; the scene that holds it forgets the old layout.
void NotifyLayoutLeft(const std::string& i_strRxName, const std::string& i_strOldLayout,
                      const std::string& i_strNewLayout);
// The layout argument of "set <id> multiview <layout> <size>"; "" (logged) when there is none.
std::string GetMultiviewLayoutText(const std::string& i_strRxName, const std::string& i_strLayout);

#endif
