// Answer handling shared by the requests that need only an acknowledgement.
#ifndef QLNTCMDACK_H
#define QLNTCMDACK_H

#include <string>

// True for SUCCESS and PROCESSING (logged with the class name), false otherwise.
bool ProcessQlntAckRsp(const char* i_pszClassName, const std::string& i_strLine);

#endif
