#include "platform/Proxy.h"

// libcurl reads http_proxy, https_proxy and no_proxy (and their upper-case forms, except
// HTTP_PROXY) for every request: the desktop's own way of naming a proxy on Linux.
TRotaProxy RotaProxySistema(const std::string&) { return {}; }
