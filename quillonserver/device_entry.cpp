// Stand-in for the parts of device control that the core calls and that are not built yet: the
// multicast configuration check and the built-in multiview layout. Device control replaces this file.
#include "device_control.h"

void multicast_check_config(void) {}

void multiview_init(void) {}
