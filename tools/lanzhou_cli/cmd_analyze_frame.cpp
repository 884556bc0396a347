// `analyze-frame IMAGE`: the recognition result of one saved frame as JSON, read exactly as
// the screen monitor reads a captured one: the current patch's augments as the matching
// catalogue, the assistant's default OCR model (or --ocr-model/--ocr-config) and the layout profile.
#include "augment_recognition/image_header.h"
#include "augment_recognition/ocr_model_path.h"
#include "augment_recognition/recognizer.h"
#include "common/app_paths.h"
#include "common/text_paths.h"
#include "lanzhou_cli/commands.h"
#include "lanzhou_cli/service_command.h"

#include <opencv2/imgcodecs.hpp>

#include <algorithm>
#include <fstream>

namespace lanzhou::cli {

namespace {

std::filesystem::path utf8_path(const std::string& text) { return path_from_utf8(text); }

// A frame file's bytes at most. The largest frame allowed, 50 million pixels, is about 200 MB
// (191 MiB) as a 32-bit BMP or a PNG stored without compression, the largest forms a screenshot
// takes; 256 MiB leaves room for headers and metadata. A FIFO or a device streaming without end
// stops here instead of taking the memory.
constexpr std::size_t MAX_FRAME_FILE_BYTES = 256u << 20;
static_assert(4 * recognition::MAX_FRAME_PIXELS < MAX_FRAME_FILE_BYTES);
// The bytes read to find the declared size: a JPEG's frame header may follow metadata segments
// (EXIF, ICC profile) of up to 64 KiB each, and 1 MiB holds 16 of them.
constexpr std::size_t FRAME_HEADER_BYTES = 1u << 20;

// Appends what the file holds until `bytes` has `limit` bytes or the file ends.
void read_up_to(std::istream& file, std::vector<unsigned char>& bytes, std::size_t limit) {
    constexpr std::size_t chunk = 1u << 20;
    while (bytes.size() < limit && file) {
        const std::size_t at = bytes.size();
        bytes.resize(at + std::min(chunk, limit - at));
        file.read(reinterpret_cast<char*>(bytes.data() + at), static_cast<std::streamsize>(bytes.size() - at));
        bytes.resize(at + static_cast<std::size_t>(file.gcount()));
    }
}

// 8-bit blue, green, red. The bytes are read here so that any file name works on every system;
// the header is read and its declared size checked before the rest is read or decoded.
cv::Mat read_frame(const std::string& name) {
    cv::Mat image;
    try {
        const std::filesystem::path path = utf8_path(name);
        std::ifstream file(path, std::ios::binary);
        std::vector<unsigned char> bytes;
        read_up_to(file, bytes, FRAME_HEADER_BYTES);
        if (bytes.empty()) throw tools::UsageError("无法读取图像: " + name);
        const auto size = recognition::encoded_image_size(bytes);
        if (!size) throw tools::UsageError("无法读取图像: " + name);  // not PNG, JPEG, BMP or WebP
        if (std::uint64_t{size->width} * size->height > recognition::MAX_FRAME_PIXELS)
            throw tools::UsageError("图像过大（" + std::to_string(size->width) + " × " + std::to_string(size->height) +
                                    " 像素，上限 " + std::to_string(recognition::MAX_FRAME_PIXELS) + "）: " + name);
        const auto too_large = [&] {
            return tools::UsageError("图像文件过大（上限 " + std::to_string(MAX_FRAME_FILE_BYTES) + " 字节）: " + name);
        };
        std::error_code unknown;  // not a regular file: the bound is met while reading
        if (const auto stored = std::filesystem::file_size(path, unknown); !unknown && stored > MAX_FRAME_FILE_BYTES)
            throw too_large();
        read_up_to(file, bytes, MAX_FRAME_FILE_BYTES);
        if (file.peek() != std::ifstream::traits_type::eof()) throw too_large();
        image = cv::imdecode(bytes, cv::IMREAD_COLOR);
    } catch (const tools::UsageError&) {
        throw;
    } catch (const std::exception&) {
        image.release();  // a folder or a damaged file reads as no image
    }
    if (image.empty()) throw tools::UsageError("无法读取图像: " + name);
    return image;
}

}  // namespace

SubCommand analyze_frame_command() {
    std::vector<tools::Option> options{
        {"--ocr-model", "PATH", "OCR 识别模型（默认：助手自带的模型）"},
        {"--ocr-config", "PATH", "OCR 模型的配置（inference.yml）"},
    };
    for (auto& option : service_options()) options.push_back(std::move(option));
    return {
        {"lanzhou-cli analyze-frame", "IMAGE", "像屏幕监视器那样识别一张保存的画面。", std::move(options), 1, 1},
        [](const tools::Options& options) {
            const cv::Mat frame = read_frame(options.operands().front());
            auto ocr = std::make_shared<recognition::OnnxPaddleOcrBackend>(
                options.value("--ocr-model") ? utf8_path(*options.value("--ocr-model"))
                                             : recognition::default_ocr_model(),
                options.value("--ocr-config") ? utf8_path(*options.value("--ocr-config")) : default_ocr_config_path());
            if (!ocr->available())
                throw std::runtime_error(ocr->unavailable_reason().value_or(recognition::OCR_UNAVAILABLE_REASON));

            auto app = client_app_from(options);
            std::vector<release::AugmentInfo> catalogue;
            for (const auto& [id, augment] : app->current_patch_augments()) catalogue.push_back(*augment);
            auto matcher = std::make_shared<const recognition::AugmentNameMatcher>(catalogue);
            app->close();

            recognition::AugmentRecognizer recognizer(std::move(matcher), std::move(ocr));
            return print_json(recognition::to_json(recognizer.analyze(frame)));
        }};
}

}  // namespace lanzhou::cli
