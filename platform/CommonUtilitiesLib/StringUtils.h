// Text helpers of the library: address to dotted text, whole files to and from texts.
#ifndef STRINGUTILS_H
#define STRINGUTILS_H

#include "OSHeaders.h"

#include <string>

class StringUtils
{
  public:
    // Host-order address to dotted text ("192.168.1.2").
    static std::string Inet_ntoa(UInt32 i_u32Addr);

    // Makes the text the file's whole content. The text goes to a temporary file beside it that
    // then replaces the file, so a crash never leaves half a file; where the file cannot be
    // replaced (a mount point) it is rewritten in place. True on success.
    static Bool16 StringToFile(const std::string& i_strText, const std::string& i_strPath);

    // Reads the whole file; a missing or unreadable file gives false and an empty text.
    static Bool16 FileToString(const std::string& i_strPath, std::string& o_strText);
};

#endif
