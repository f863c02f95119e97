// The chip-family multiview scenes as the proxy saves them.
#ifndef QLNTMSCENE_H
#define QLNTMSCENE_H

#include <string>

// The scenes as one compact JSON line for QlntLayout.json; "" when there is nothing to save.
std::string GetQlntMScenesJson();

#endif
