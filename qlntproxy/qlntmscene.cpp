// Stand-in until the multiview scenes are kept: there is nothing to save.
#include "qlntmscene.h"

std::string GetQlntMScenesJson()
{
    return std::string();
}
