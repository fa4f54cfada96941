#include "whisper_output.hpp"

#include "orvo_core/buffered_reader.hpp"
#include "orvo_core/json_record.hpp"
#include "orvo_encode/scratch_files.hpp"

#include <array>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>

namespace orvo::encode::transcribe {

namespace json = core::json;

ORVO_JSON_CODEC(Milliseconds);
ORVO_JSON_CODEC(WhisperWord);
ORVO_JSON_CODEC(WhisperOutput);

ORVO_JSON_DEFINE(Milliseconds, json::record<Milliseconds>("Milliseconds",
    json::required("from", &Milliseconds::from),
    json::required("to", &Milliseconds::to)).skip_unknown_keys())
ORVO_JSON_DEFINE(WhisperWord, json::record<WhisperWord>("WhisperWord",
    json::required("offsets", &WhisperWord::offsets),
    json::required("text", &WhisperWord::text)).skip_unknown_keys())
ORVO_JSON_DEFINE(WhisperOutput, json::record<WhisperOutput>("WhisperOutput",
    json::required("transcription", &WhisperOutput::transcription)).skip_unknown_keys())

std::expected<WhisperOutput, Error> read_whisper_output(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::unexpected(os_error());
    core::UniqueFd file(fd);
    struct stat st {};
    if (::fstat(fd, &st) != 0) return std::unexpected(os_error());
    if (static_cast<std::uint64_t>(st.st_size) > kMaxOutputBytes) {
        return std::unexpected(Error{Fault::TranscriptionTooLarge});
    }
    core::FdInput input(std::move(file));
    core::BufferedReader reader(input, core::BufferedReader::kDefaultCapacity);
    std::string text;
    text.reserve(static_cast<std::size_t>(st.st_size));
    std::array<std::uint8_t, core::BufferedReader::kDefaultCapacity> chunk{};
    for (;;) {
        auto got = reader.read(chunk);
        if (!got) return std::unexpected(Error{Error::Io{got.error()}});
        if (text.size() + *got > kMaxOutputBytes) return std::unexpected(Error{Fault::TranscriptionTooLarge});
        text.append(reinterpret_cast<const char*>(chunk.data()), *got);
        if (*got < chunk.size()) break;
    }
    auto output = json::from_text_streamed<WhisperOutput>(text);
    if (!output) return std::unexpected(Error{std::move(output.error())});
    return std::move(*output);
}

}  // namespace orvo::encode::transcribe
