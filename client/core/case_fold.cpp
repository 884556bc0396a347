#include "core/case_fold.h"

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf8.h>

#include <stdexcept>
#include <vector>

namespace lanzhou::core {

namespace {

std::u16string to_utf16(std::string_view text) {
    if (text.empty()) return {};
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = 0;
    u_strFromUTF8WithSub(nullptr, 0, &length, text.data(), static_cast<int32_t>(text.size()), 0xFFFD, nullptr, &status);
    std::u16string out(static_cast<std::size_t>(length), u'\0');
    status = U_ZERO_ERROR;
    u_strFromUTF8WithSub(out.data(), length, &length, text.data(), static_cast<int32_t>(text.size()), 0xFFFD, nullptr,
                         &status);
    if (U_FAILURE(status)) throw std::runtime_error(u_errorName(status));
    return out;
}

std::string to_utf8(const std::u16string& text) {
    if (text.empty()) return {};
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = 0;
    u_strToUTF8WithSub(nullptr, 0, &length, text.data(), static_cast<int32_t>(text.size()), 0xFFFD, nullptr, &status);
    std::string out(static_cast<std::size_t>(length), '\0');
    status = U_ZERO_ERROR;
    u_strToUTF8WithSub(out.data(), length, &length, text.data(), static_cast<int32_t>(text.size()), 0xFFFD, nullptr,
                       &status);
    if (U_FAILURE(status)) throw std::runtime_error(u_errorName(status));
    return out;
}

}  // namespace

std::string case_fold(std::string_view text) {
    const std::u16string source = to_utf16(text);
    if (source.empty()) return {};
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length =
        u_strFoldCase(nullptr, 0, source.data(), static_cast<int32_t>(source.size()), U_FOLD_CASE_DEFAULT, &status);
    std::u16string folded(static_cast<std::size_t>(length), u'\0');
    status = U_ZERO_ERROR;
    u_strFoldCase(folded.data(), length, source.data(), static_cast<int32_t>(source.size()), U_FOLD_CASE_DEFAULT,
                  &status);
    if (U_FAILURE(status)) throw std::runtime_error(u_errorName(status));
    return to_utf8(folded);
}

std::string trim_white_space(std::string_view text) {
    // Walk code points; ill-formed bytes read as U+FFFD, which is not white space.
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const int32_t size = static_cast<int32_t>(text.size());
    int32_t begin = 0, end = 0;
    bool seen_content = false;
    for (int32_t pos = 0; pos < size;) {
        const int32_t start = pos;
        UChar32 c = 0;
        U8_NEXT(bytes, pos, size, c);
        if (c < 0 || !u_isUWhiteSpace(c)) {
            if (!seen_content) begin = start;
            seen_content = true;
            end = pos;
        }
    }
    if (!seen_content) return {};
    return std::string(text.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin)));
}

std::string drop_code_points(std::string_view text, std::size_t count) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const int32_t size = static_cast<int32_t>(text.size());
    int32_t pos = 0;
    for (std::size_t dropped = 0; dropped < count && pos < size; ++dropped) U8_FWD_1(bytes, pos, size);
    return std::string(text.substr(static_cast<std::size_t>(pos)));
}

}  // namespace lanzhou::core
