// The common utilities in one include: API frame codec, base64, text helpers, word splitter, interface
// addresses, key-value JSON and the IGMP reporter.
#ifndef UTILS_H
#define UTILS_H

#include "apiframe.h"
#include "base64.h"
#include "ifaddr.h"
#include "igmpreporter.h"
#include "keyvaluejson.h"
#include "stringsplitter.h"
#include "textutils.h"

#endif
