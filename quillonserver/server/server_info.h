// Name, vendor and version of the server.
#ifndef QUILLON_SERVER_INFO_H
#define QUILLON_SERVER_INFO_H

#define SERVER_NAME "Quillon Control Server"
#define SERVER_VENDOR "Varnell"
#define SERVER_VERSION "2.18.0.0"
#define SERVER_SOURCE_REVISION "2131"
#define SERVER_BRANCH "trunk"

#endif
