#include "app/appconfig.h"

namespace quavrel {

AppConfig AppConfig::forHosts(std::string_view musicHost, std::string_view serviceHost) {
    return {concatText({"http://", musicHost, "/"}), concatText({"http://", musicHost, "/song/"}),
            Text(serviceHost)};
}

} // namespace quavrel
