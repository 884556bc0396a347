/*
 * Turns cropped title images into text: each image is scaled to 48 rows, written as a planar float
 * tensor, run through an ONNX Runtime session and decoded by greedy CTC. The constructor loads the
 * runtime library before it makes an Ort object, then fills the names, the character table and the
 * session that later calls read. model_ is assigned last, so a non-null model_ means the rest is
 * ready; without it the recognise calls return empty lines. A batch shares one tensor as wide as
 * its widest line and falls back to single lines when the model call fails or returns another
 * batch size.
 */
#include "augment_recognition/ocr_backend.h"

#include "augment_recognition/error_kind.h"
#include "augment_recognition/onnxruntime_library.h"
#include "augment_recognition/ort_api.h"
#include "common/text.h"
#include "common/text_paths.h"
#include "common/thread_cancel.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>
#include <iterator>
#include <limits>
#include <sstream>
#include <stdexcept>

namespace lanzhou::recognition {

namespace fs = std::filesystem;

std::vector<OcrLine> OcrBackend::recognize_batch(const std::vector<cv::Mat>& images) {
    std::vector<OcrLine> lines;
    lines.reserve(images.size());
    for (const auto& image : images) lines.push_back(recognize_line(image));
    return lines;
}

namespace {

// One ONNX Runtime environment for the whole process, made on first use. Only errors are
// logged, so a normal run prints nothing.
Ort::Env& ort_env() {
    // The Env constructor already calls through the ONNX Runtime API table, so the first call must
    // come after load_onnxruntime() has succeeded.
    static Ort::Env env(ORT_LOGGING_LEVEL_ERROR, "lanzhou-ocr");
    return env;
}

// The Unicode White_Space set plus the separators U+001C..U+001F. The ideographic space U+3000
// counts, the zero-width space U+200B does not.
bool is_space(long cp) {
    return cp == ' ' || (cp >= 0x09 && cp <= 0x0D) || (cp >= 0x1C && cp <= 0x1F) || cp == 0x85 || cp == 0xA0 ||
           cp == 0x1680 || (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F ||
           cp == 0x205F || cp == 0x3000;
}

// Byte length of the white-space code point at text[i], or 0 when there is none.
std::size_t space_at(const std::string& text, std::size_t i) {
    if (i >= text.size()) return 0;
    std::size_t j = i;
    // next_code_point moves j past the code point, so j - i is its length in bytes: 1 for a plain
    // space, 3 for U+3000. A negative result marks malformed input, which counts as non-space.
    long cp = next_code_point(text, j);
    return cp >= 0 && is_space(cp) ? j - i : 0;
}

// Inner white space stays: " a b " gives begin 1 and end 4, hence "a b". For text of white space
// alone begin reaches the end of the text and the result is empty.
std::string trim_spaces(const std::string& text) {
    std::size_t begin = 0;
    while (std::size_t n = space_at(text, begin)) begin += n;
    // Scan forward, remembering where the last non-space code point ended.
    std::size_t end = begin, i = begin;
    while (i < text.size()) {
        std::size_t n = space_at(text, i);
        if (n) {
            i += n;
            continue;
        }
        next_code_point(text, i);
        end = i;
    }
    return text.substr(begin, end - begin);
}

// Checked before any parsing, because space_at takes a malformed sequence for ordinary text and it
// would otherwise pass through the dictionary into recognised titles.
void require_utf8(const std::string& text, const fs::path& path) {
    for (std::size_t i = 0; i < text.size();) {
        if (next_code_point(text, i) < 0)
            throw std::invalid_argument("PaddleOCR 配置不是有效的 UTF-8: " + utf8_from_path(path));
    }
}

// The entry text of a `  - text` line, or nothing when the line is not an entry.
std::optional<std::string> entry_text(const std::string& line) {
    std::size_t i = 0;
    // Exactly two white-space characters must stand before the dash. "- x" fails in this loop, and
    // a line indented by three fails at the dash test below, so keys and deeper lists do not
    // become characters.
    for (int k = 0; k < 2; ++k) {
        std::size_t n = space_at(line, i);
        if (!n) return std::nullopt;
        i += n;
    }
    if (i >= line.size() || line[i] != '-') return std::nullopt;
    ++i;
    // At most one white-space character after the dash is dropped. Trimming more would lose
    // entries that are white space themselves, such as U+3000.
    i += space_at(line, i);
    std::string text = line.substr(i);
    // One pair of equal outer quotes is removed and the text between them is taken as it stands. A
    // lone quote is both front and back; the size test keeps size() - 2 from wrapping around, and
    // the text becomes empty.
    if (!text.empty() && (text.front() == '\'' || text.front() == '"') && text.back() == text.front())
        text = text.size() >= 2 ? text.substr(1, text.size() - 2) : std::string();
    return text;
}

}  // namespace

// Works on bytes, which suits UTF-8 because LF and CR do not occur inside a multi-byte sequence.
// Empty lines in the middle are kept: "a\n\nb" gives three lines.
std::vector<std::string> split_text_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\n' && text[i] != '\r') continue;
        lines.push_back(text.substr(start, i - start));
        // Takes CR LF as one break. Otherwise each such break would add an empty line, and in an
        // embedded character table that would shift the class index of every later character.
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        start = i + 1;
    }
    if (start < text.size()) lines.push_back(text.substr(start));
    return lines;
}

std::vector<std::string> OnnxPaddleOcrBackend::read_character_dictionary(const fs::path& path) {
    // Binary mode leaves the line breaks as they are in the file, so split_text_lines sees the
    // same bytes on each platform.
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::invalid_argument("无法读取 PaddleOCR 配置: " + utf8_from_path(path));
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    require_utf8(text, path);
    auto lines = split_text_lines(text);

    // The key is found at any indentation, but the trimmed line must equal it exactly; a list
    // written on the same line as the key does not match.
    auto header = std::find_if(lines.begin(), lines.end(),
                               [](const std::string& line) { return trim_spaces(line) == "character_dict:"; });
    if (header == lines.end()) throw std::invalid_argument("PaddleOCR character_dict 不存在");

    // The blank takes index 0, so the first entry of the list becomes class 1.
    std::vector<std::string> characters{""};
    for (auto it = std::next(header); it != lines.end(); ++it) {
        auto entry = entry_text(*it);
        if (!entry) {
            // The size is above 1 once an entry has been read. Until then, lines between the key
            // and the list are skipped.
            if (characters.size() > 1) break;  // the list ends at its first non-entry line
            continue;
        }
        characters.push_back(std::move(*entry));
    }
    if (characters.size() == 1) throw std::invalid_argument("PaddleOCR character_dict 为空");
    return characters;
}

// Defined here so that the header needs no ONNX Runtime include. output_name_ptrs points into the
// strings of output_names, which must not change once the pointers are taken.
struct OnnxPaddleOcrBackend::Model {
    Ort::Session session{nullptr};
    std::vector<std::string> output_names;
    std::vector<const char*> output_name_ptrs;
};

// Each early return or caught error leaves model_ null and a text in reason_, so a caller can test
// available() in place of catching exceptions.
OnnxPaddleOcrBackend::OnnxPaddleOcrBackend(const fs::path& model_path, const fs::path& config_path) {
    std::error_code ec;
    if (!fs::is_regular_file(model_path, ec)) {
        reason_ = OCR_MODEL_MISSING;
        return;
    }
    // Must precede the first Ort object, since it installs the API table the wrappers call
    // through. The returned text is complete and is stored without another prefix.
    if (auto failed = load_onnxruntime()) {
        reason_ = std::move(*failed);
        return;
    }
    try {
        auto model = std::make_unique<Model>();
        Ort::SessionOptions options;  // CPU execution provider only, defaults otherwise
        model->session = Ort::Session(ort_env(), model_path.c_str(), options);

        Ort::AllocatorWithDefaultOptions allocator;
        // The name comes in a temporary that frees it at the end of the statement; the assignment
        // copies it into the string before that.
        input_name_ = model->session.GetInputNameAllocated(0, allocator).get();
        for (std::size_t i = 0; i < model->session.GetOutputCount(); ++i)
            model->output_names.emplace_back(model->session.GetOutputNameAllocated(i, allocator).get());
        // Taken in a second pass, after output_names has its final size. Growing the vector can
        // move its strings, and pointers taken earlier would dangle.
        for (const auto& name : model->output_names) model->output_name_ptrs.push_back(name.c_str());

        auto metadata = model->session.GetModelMetadata();
        auto embedded = metadata.LookupCustomMetadataMapAllocated("character", allocator);
        std::vector<std::string> characters;
        // A missing key gives a null pointer. An empty value is treated the same way, and the
        // configuration file is tried next.
        if (embedded && embedded.get()[0] != '\0') {
            // The embedded table gets the blank in front and a space behind: "a\nb" becomes "",
            // "a", "b", " ", so b is class 2 and the space class 3. A table from the configuration
            // file gets only the blank.
            characters.emplace_back();
            for (auto& line : split_text_lines(embedded.get())) characters.push_back(std::move(line));
            characters.emplace_back(" ");
        } else if (fs::is_regular_file(config_path, ec)) {
            characters = read_character_dictionary(config_path);
        } else {
            throw std::invalid_argument("OCR 模型无内嵌字符表，且未配置 inference.yml");
        }
        // Members are filled only after every step that can throw, and model_ last, as available()
        // tests nothing else.
        characters_ = std::move(characters);
        model_ = std::move(model);
    } catch (...) {
        // Comes first because glibc cancels a thread by unwinding through catch (...), which must
        // be passed on and not recorded as a load failure.
        rethrow_thread_cancellation();
        model_.reset();
        characters_.clear();
        input_name_.clear();
        reason_ = std::string(OCR_LOAD_FAILED_PREFIX) + error_kind_name(std::current_exception());
    }
}

// Defined where Model is complete, which unique_ptr needs to delete it.
OnnxPaddleOcrBackend::~OnnxPaddleOcrBackend() = default;

bool OnnxPaddleOcrBackend::available() const { return model_ != nullptr; }

std::optional<std::string> OnnxPaddleOcrBackend::unavailable_reason() const { return reason_; }

// A 130 x 40 line gives 48 * 3.25 = 156, rounded up to 160. Clamping happens in double, before the
// cast, so an extreme ratio cannot overflow int. Both limits are multiples of 8, so the rounding
// stays within them. A height of 0 counts as 1.
int OnnxPaddleOcrBackend::target_width(int width, int height) {
    double ratio = static_cast<double>(width) / std::max(1, height);
    double wanted = std::ceil(INPUT_HEIGHT * ratio);
    int target = static_cast<int>(std::clamp(wanted, double(MIN_INPUT_WIDTH), double(MAX_INPUT_WIDTH)));
    return (target + 7) / 8 * 8;
}

// The buffer must hold 3 * 48 * out_width floats. Only the first W columns of each row are
// written; the caller sets the padding to their right beforehand.
int OnnxPaddleOcrBackend::normalize_into(const cv::Mat& image, float* out, int out_width) {
    if (image.empty() || image.depth() != CV_8U) throw std::invalid_argument("OCR 输入必须是非空的 8 位图像");
    cv::Mat bgr;
    if (image.channels() == 3) {
        bgr = image;
    } else if (image.channels() == 1) {
        cv::cvtColor(image, bgr, cv::COLOR_GRAY2BGR);
    } else {
        cv::Mat planes[4];
        cv::split(image, planes);
        cv::merge(planes, 3, bgr);  // first three channels, order kept
    }
    int width = target_width(image.cols, image.rows);
    // A line wider than the rows would spill into the next row and, at the last one, into the next
    // colour plane.
    if (width > out_width) throw std::invalid_argument("OCR 输入张量过窄");
    cv::Mat resized;
    cv::resize(bgr, resized, cv::Size(width, INPUT_HEIGHT), 0, 0, cv::INTER_LINEAR);

    // Planes follow each other at this distance, counted with the padded width: for out_width 160
    // it is 7680 floats, so green starts at 7680 and red at 15360.
    const std::size_t plane = static_cast<std::size_t>(INPUT_HEIGHT) * out_width;
    for (int y = 0; y < INPUT_HEIGHT; ++y) {
        const unsigned char* src = resized.ptr<unsigned char>(y);
        float* b = out + static_cast<std::size_t>(y) * out_width;
        float* g = b + plane;
        float* r = g + plane;
        // The formula reduces to v / 127.5 - 1: 0 gives -1, 51 gives -0.6 and 255 gives 1.
        for (int x = 0; x < width; ++x) {
            // (v / 255 - 0.5) / 0.5
            b[x] = src[3 * x] / 127.5f - 1.0f;
            g[x] = src[3 * x + 1] / 127.5f - 1.0f;
            r[x] = src[3 * x + 2] / 127.5f - 1.0f;
        }
    }
    return width;
}

// Uses the line's own width as row width, so there is no padding and the width check in
// normalize_into holds.
std::vector<float> OnnxPaddleOcrBackend::normalize(const cv::Mat& image, int* width_out) {
    int width = target_width(image.cols, image.rows);
    std::vector<float> tensor(3 * static_cast<std::size_t>(INPUT_HEIGHT) * width, 0.0f);
    normalize_into(image, tensor.data(), width);
    if (width_out) *width_out = width;
    return tensor;
}

// Needs a loaded model, which both recognise methods check first. The input tensor wraps the
// caller's buffer without copying it, so the buffer must live until Run returns.
std::optional<OnnxPaddleOcrBackend::Scores> OnnxPaddleOcrBackend::run_model(const float* tensor, std::size_t n,
                                                                            int width) {
    const std::array<int64_t, 4> shape{static_cast<int64_t>(n), 3, INPUT_HEIGHT, width};
    auto memory = Ort::MemoryInfo::CreateCpu(OrtArenaAllocator, OrtMemTypeDefault);
    const std::size_t count = n * 3 * INPUT_HEIGHT * static_cast<std::size_t>(width);
    // The tensor only reads the buffer; ONNX Runtime's API takes it as non-const.
    auto input = Ort::Value::CreateTensor<float>(memory, const_cast<float*>(tensor), count, shape.data(), shape.size());
    const char* input_names[] = {input_name_.c_str()};
    // The output values own the score memory. Sharing them through Scores::holder keeps the data
    // pointer valid after this method returns.
    auto outputs = std::make_shared<std::vector<Ort::Value>>(
        model_->session.Run(Ort::RunOptions{nullptr}, input_names, &input, 1, model_->output_name_ptrs.data(),
                            model_->output_name_ptrs.size()));
    for (auto& output : *outputs) {
        if (!output.IsTensor()) continue;
        auto info = output.GetTensorTypeAndShapeInfo();
        auto dims = info.GetShape();
        // Outputs of another rank are passed over, while a three-dimensional one of the wrong
        // element type is an error.
        if (dims.size() != 3) continue;
        if (info.GetElementType() != ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT)
            throw std::invalid_argument("OCR 模型输出不是 float32");
        Scores scores;
        scores.batch = static_cast<std::size_t>(dims[0]);
        scores.steps = static_cast<std::size_t>(dims[1]);
        scores.classes = static_cast<std::size_t>(dims[2]);
        scores.data = output.GetTensorData<float>();
        scores.holder = outputs;
        return scores;
    }
    return std::nullopt;
}

OcrLine OnnxPaddleOcrBackend::recognize_line(const cv::Mat& image) {
    if (!model_) return {};
    int width = 0;
    auto tensor = normalize(image, &width);
    auto scores = run_model(tensor.data(), 1, width);
    if (!scores || scores->batch < 1) return {};
    return decode(scores->row(0), scores->steps, scores->classes);
}

std::vector<OcrLine> OnnxPaddleOcrBackend::recognize_batch(const std::vector<cv::Mat>& images) {
    // Without a model the result still has one empty line per image, so positions keep matching
    // the input.
    if (!model_ || images.empty()) return std::vector<OcrLine>(images.size());
    std::optional<Scores> scores;
    try {
        int width = 0;
        // With target widths 96 and 160 the tensor is 160 wide, each line takes 3 * 48 * 160 =
        // 23040 floats, and the first line has 64 padded columns.
        for (const auto& image : images) width = std::max(width, target_width(image.cols, image.rows));
        const std::size_t line_size = 3 * static_cast<std::size_t>(INPUT_HEIGHT) * width;
        // Zero right of a narrower line is the value of a mid-grey pixel.
        std::vector<float> tensor(images.size() * line_size, 0.0f);
        for (std::size_t i = 0; i < images.size(); ++i) normalize_into(images[i], tensor.data() + i * line_size, width);
        scores = run_model(tensor.data(), images.size(), width);
    } catch (...) {
        rethrow_thread_cancellation();
        scores.reset();  // a model with a fixed batch size, or any other failure: line by line
    }
    // The qualified call avoids recursion into this override and reads each image through
    // recognize_line. An error that also strikes a single line, such as an empty image, propagates
    // from there.
    if (!scores || scores->batch != images.size()) return OcrBackend::recognize_batch(images);
    std::vector<OcrLine> lines;
    lines.reserve(images.size());
    for (std::size_t i = 0; i < images.size(); ++i)
        lines.push_back(decode(scores->row(i), scores->steps, scores->classes));
    return lines;
}

OcrLine OnnxPaddleOcrBackend::decode(const float* scores, std::size_t steps, std::size_t classes) const {
    return decode(scores, steps, classes, characters_);
}

// Repeats are merged and blanks dropped: best classes 5 5 0 5 7 give the characters of 5, 5 and 7.
// The confidence is the mean probability of the steps kept.
OcrLine OnnxPaddleOcrBackend::decode(const float* scores, std::size_t steps, std::size_t classes,
                                     const std::vector<std::string>& characters) {
    if (steps == 0 || classes == 0) return {};
    // One pass finds each step's best class and tells whether the scores are probabilities
    // already; raw scores then get a softmax, whose best class is the same.
    std::vector<std::size_t> best(steps);
    std::vector<float> best_score(steps);
    bool probabilities = true;
    for (std::size_t t = 0; t < steps; ++t) {
        const float* row = scores + t * classes;
        float low = row[0], high = row[0];
        std::size_t arg = 0;
        double sum = 0.0;
        for (std::size_t c = 0; c < classes; ++c) {
            float v = row[c];
            sum += v;
            // The strict comparison leaves the lowest class index as the winner of a tie.
            if (v > high) {
                high = v;
                arg = c;
            }
            low = std::min(low, v);
        }
        best[t] = arg;
        best_score[t] = high;
        // A row passes when its values lie in 0..1 and sum to 1, within small tolerances: 0.2 0.7
        // 0.1 passes, 2 0 0 does not. One failing row makes the whole matrix count as raw scores.
        if (low < -0.000001f || high > 1.000001f || std::abs(sum - 1.0) > 0.001 + 0.00001) probabilities = false;
    }

    OcrLine line;
    double total = 0.0;
    std::size_t kept = 0;
    long previous = -1;
    for (std::size_t t = 0; t < steps; ++t) {
        std::size_t cls = best[t];
        // A class beyond the character table is skipped and does not affect the confidence.
        if (cls != 0 && static_cast<long>(cls) != previous && cls < characters.size()) {
            double probability = best_score[t];
            if (!probabilities) {
                const float* row = scores + t * classes;
                double denominator = 0.0;
                // Subtracting the best score keeps each exponent at or below 0, so exp cannot
                // overflow. Scores 2 0 0 give 1 + 2 * exp(-2) = 1.27 and a probability of about
                // 0.79.
                for (std::size_t c = 0; c < classes; ++c) denominator += std::exp(double(row[c]) - best_score[t]);
                probability = 1.0 / denominator;
            }
            line.text += characters[cls];
            total += probability;
            ++kept;
        }
        // Updated for blanks too, which is what lets a blank separate two equal characters.
        previous = static_cast<long>(cls);
    }
    line.confidence = kept ? total / kept : 0.0;
    return line;
}

}  // namespace lanzhou::recognition
