/*
 * Gives the data commands one shared set of service options, the client built from them and one
 * JSON printer, so their defaults and output format stay the same.
 */
#include "lanzhou_cli/service_command.h"

#include <iostream>

namespace lanzhou::cli {

std::vector<tools::Option> service_options() {
    return {
        {"--data-url", "URL", std::string("数据服务地址（默认 ") + core::DEFAULT_DATA_URL + "）"},
        {"--request-timeout", "SECONDS", "每个请求的超时秒数（默认 12）"},
    };
}

std::unique_ptr<core::VelmoClientApp> client_app_from(const tools::Options& options) {
    return std::make_unique<core::VelmoClientApp>(options.value_or("--data-url", core::DEFAULT_DATA_URL),
                                                  options.number("--request-timeout", core::DEFAULT_REQUEST_TIMEOUT));
}

int print_json(const release::Json& result) {
    // By default dump() throws on invalid UTF-8; the replace handler substitutes those bytes so
    // the result still prints.
    std::cout << result.dump(2, ' ', false, release::Json::error_handler_t::replace) << std::endl;
    return 0;
}

}  // namespace lanzhou::cli
