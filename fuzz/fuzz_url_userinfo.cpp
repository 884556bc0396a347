// A data URL as the user may type it, "scheme://user:password@host/path", with any bytes in the
// user name and the password ("/", "?", "#", "@" unencoded included), shown without its user
// info. Host and path carry no "@" here: with one, less of them is shown, which is allowed.
// The shown URL is exactly the URL without "user:password@", so no byte of the password is left.

#include "common/url_text.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

using namespace lanzhou;

namespace {

std::string without_at(std::string text) {
    text.erase(std::remove(text.begin(), text.end(), '@'), text.end());
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    const std::string scheme = input.ConsumeBool() ? "https://" : "http://";
    const std::string user = input.ConsumeRandomLengthString(64);
    const std::string password = input.ConsumeRandomLengthString(64);
    const std::string host = without_at(input.ConsumeRandomLengthString(64));
    const std::string path = without_at(input.ConsumeRemainingBytesAsString());

    const std::string shown = url_without_userinfo(scheme + user + ":" + password + "@" + host + path);
    const std::string expected = scheme + host + path;
    if (shown != expected) std::abort();
    // What matters, said on its own: the password is gone unless the rest spells it anyway.
    if (!password.empty() && expected.find(password) == std::string::npos && shown.find(password) != std::string::npos)
        std::abort();
    return 0;
}
