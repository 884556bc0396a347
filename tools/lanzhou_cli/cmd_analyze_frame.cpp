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

#include <fstream>
#include <iterator>

namespace lanzhou::cli {

namespace {

std::filesystem::path utf8_path(const std::string& text) { return path_from_utf8(text); }

// 8-bit blue, green, red. The bytes are read here so that any file name works on every system;
// the declared size is checked before anything is decoded.
cv::Mat read_frame(const std::string& name) {
    cv::Mat image;
    try {
        std::ifstream file(utf8_path(name), std::ios::binary);
        std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        if (bytes.empty()) throw UsageError("无法读取图像: " + name);
        const auto size = recognition::encoded_image_size(bytes);
        if (!size) throw UsageError("无法读取图像: " + name);  // not PNG, JPEG, BMP or WebP
        if (std::uint64_t{size->width} * size->height > recognition::MAX_FRAME_PIXELS)
            throw UsageError("图像过大（" + std::to_string(size->width) + " × " + std::to_string(size->height) +
                             " 像素，上限 " + std::to_string(recognition::MAX_FRAME_PIXELS) + "）: " + name);
        image = cv::imdecode(bytes, cv::IMREAD_COLOR);
    } catch (const UsageError&) {
        throw;
    } catch (const std::exception&) {
        image.release();  // a folder or a damaged file reads as no image
    }
    if (image.empty()) throw UsageError("无法读取图像: " + name);
    return image;
}

}  // namespace

int cmd_analyze_frame(const Args& args) {
    return print_json("analyze-frame", [&] {
        ArgReader reader(args, with_service_options({"--ocr-model", "--ocr-config"}));
        if (reader.positional().size() != 1)
            throw UsageError(reader.positional().empty() ? "缺少图像文件" : "多余的参数: " + reader.positional()[1]);
        const cv::Mat frame = read_frame(reader.positional().front());

        auto ocr = std::make_shared<recognition::OnnxPaddleOcrBackend>(
            reader.value("--ocr-model") ? utf8_path(*reader.value("--ocr-model")) : recognition::default_ocr_model(),
            reader.value("--ocr-config") ? utf8_path(*reader.value("--ocr-config")) : default_ocr_config_path());
        if (!ocr->available())
            throw std::runtime_error(ocr->unavailable_reason().value_or(recognition::OCR_UNAVAILABLE_REASON));

        auto app = client_app_from(reader);
        std::vector<release::AugmentInfo> catalogue;
        for (const auto& [id, augment] : app->current_patch_augments()) catalogue.push_back(*augment);
        auto matcher = std::make_shared<const recognition::AugmentNameMatcher>(catalogue);
        app->close();

        recognition::AugmentRecognizer recognizer(std::move(matcher), std::move(ocr));
        return recognition::to_json(recognizer.analyze(frame));
    });
}

}  // namespace lanzhou::cli
