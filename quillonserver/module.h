// Registration of the command modules at start-up.
#ifndef QUILLON_MODULE_H
#define QUILLON_MODULE_H

// Registers the API module, the debug module when `with_debug` is set, then the multiview module.
void command_modules_register(int with_debug);

#endif
