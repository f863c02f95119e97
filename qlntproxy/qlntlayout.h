// What the device records need of the multiview scenes: the scene store's answers about a receiver's
// layouts.
#ifndef QLNTLAYOUT_H
#define QLNTLAYOUT_H

#include <string>

// The receiver left its layout; the scene that holds it forgets the old layout.
void NotifyLayoutLeft(const std::string& i_strRxName, const std::string& i_strOldLayout,
                      const std::string& i_strNewLayout);
// The layout argument of "set <id> multiview <layout> <size>"; "" (logged) when there is none.
std::string GetMultiviewLayoutText(const std::string& i_strRxName, const std::string& i_strLayout);

#endif
