// Stand-in for the part of device control that the core calls and that is not built yet: the
// built-in multiview layout. Device control replaces this file.
#include "device_control.h"

void multiview_init(void) {}
