#include "lanzhou_cli/service_command.h"

#include <iostream>

namespace lanzhou::cli {

std::set<std::string> with_service_options(std::set<std::string> options) {
    options.insert({"--data-url", "--request-timeout"});
    return options;
}

std::unique_ptr<core::VelmoClientApp> client_app_from(const ArgReader& reader) {
    return std::make_unique<core::VelmoClientApp>(reader.value_or("--data-url", core::DEFAULT_DATA_URL),
                                                  reader.number_or("--request-timeout", core::DEFAULT_REQUEST_TIMEOUT));
}

void reject_positional(const ArgReader& reader) {
    if (!reader.positional().empty()) throw UsageError("多余的参数: " + reader.positional().front());
}

int print_json(const char* command, const std::function<release::Json()>& query) {
    try {
        release::Json result = query();
        std::cout << result.dump(2, ' ', false, release::Json::error_handler_t::replace) << std::endl;
        return 0;
    } catch (const std::exception& error) {
        std::cerr << "lanzhou-cli " << command << ": " << error.what() << std::endl;
        return 2;
    }
}

}  // namespace lanzhou::cli
