#pragma once
// Reads one cropped title line with a PP-OCR recognition model run by ONNX Runtime.

#include <opencv2/core.hpp>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace lanzhou::recognition {

struct OcrLine {
    std::string text;
    double confidence = 0.0;
    bool operator==(const OcrLine&) const = default;
};

inline constexpr const char* OCR_MODEL_MISSING = "未配置 PaddleOCR ONNX 模型";
inline constexpr const char* OCR_LOAD_FAILED_PREFIX = "OCR 模型载入失败：";

class OcrBackend {
public:
    virtual ~OcrBackend() = default;
    virtual bool available() const = 0;
    virtual std::optional<std::string> unavailable_reason() const = 0;
    // One line: 8-bit blue, green, red image (further channels are ignored).
    virtual OcrLine recognize_line(const cv::Mat& image) = 0;
    // Several lines, in order. The default reads them one by one.
    virtual std::vector<OcrLine> recognize_batch(const std::vector<cv::Mat>& images);
};

class OnnxPaddleOcrBackend : public OcrBackend {
public:
    static constexpr int INPUT_HEIGHT = 48;
    static constexpr int MIN_INPUT_WIDTH = 16;
    static constexpr int MAX_INPUT_WIDTH = 640;

    // Never throws: problems (no model file, ONNX Runtime not loadable, a model it cannot load)
    // are reported through available() and unavailable_reason().
    OnnxPaddleOcrBackend(const std::filesystem::path& model_path, const std::filesystem::path& config_path);
    ~OnnxPaddleOcrBackend() override;
    OnnxPaddleOcrBackend(const OnnxPaddleOcrBackend&) = delete;
    OnnxPaddleOcrBackend& operator=(const OnnxPaddleOcrBackend&) = delete;

    bool available() const override;
    std::optional<std::string> unavailable_reason() const override;
    OcrLine recognize_line(const cv::Mat& image) override;
    std::vector<OcrLine> recognize_batch(const std::vector<cv::Mat>& images) override;

    // Index 0 is the CTC blank (""); index k is the text of model class k.
    const std::vector<std::string>& characters() const { return characters_; }
    const std::string& input_name() const { return input_name_; }

    // The `character_dict` list of a PaddleOCR inference.yml, blank first.
    // Throws std::invalid_argument when the list is missing or empty.
    static std::vector<std::string> read_character_dictionary(const std::filesystem::path& path);

    // Target width of a line of the given size: ceil(48 * w / h) within 16..640, rounded up to 8.
    static int target_width(int width, int height);

    // One line as a 3 x 48 x W float tensor (channel-major, values in -1..1), written into
    // `out` whose rows are `out_width` floats wide (out_width >= the line's target width).
    // Returns the line's width W.
    static int normalize_into(const cv::Mat& image, float* out, int out_width);
    // Convenience form: the tensor of one line alone.
    static std::vector<float> normalize(const cv::Mat& image, int* width = nullptr);

    // Greedy CTC decoding of a T x C score matrix (probabilities, or raw scores that
    // get a softmax per time step).
    OcrLine decode(const float* scores, std::size_t steps, std::size_t classes) const;
    static OcrLine decode(const float* scores, std::size_t steps, std::size_t classes,
                          const std::vector<std::string>& characters);

    // The model call on a prepared [n, 3, 48, width] tensor: the first three-dimensional
    // output as n x T x C scores, or nothing when the model has none. Errors propagate.
    struct Scores {
        std::size_t batch = 0, steps = 0, classes = 0;
        const float* data = nullptr;  // owned by `holder`
        std::shared_ptr<void> holder;
        const float* row(std::size_t i) const { return data + i * steps * classes; }
    };
    std::optional<Scores> run_model(const float* tensor, std::size_t n, int width);

private:
    struct Model;
    std::unique_ptr<Model> model_;
    std::vector<std::string> characters_;
    std::string input_name_;
    std::optional<std::string> reason_;
};

// Splits text into lines at LF, CR LF or CR; a final line break adds no empty line.
std::vector<std::string> split_text_lines(const std::string& text);

}  // namespace lanzhou::recognition
