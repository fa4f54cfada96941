// SubRip caption files: read with a size cap, written as a hidden file beside
// their destination and moved over it in one step.

#include "orvo_core/atomic_file.hpp"
#include "orvo_core/buffered_reader.hpp"
#include "orvo_core/timeline/srt_import.hpp"
#include "orvo_core/utf8.hpp"
#include "orvo_encode/scratch_files.hpp"
#include "orvo_encode/temp_output.hpp"
#include "orvo_encode/transcribe.hpp"

#include <algorithm>
#include <cctype>
#include <string>
#include <system_error>

#include <fcntl.h>

namespace orvo::encode::transcribe {
namespace {

std::unexpected<Error> io_failure(std::error_code ec) { return std::unexpected(Error{Error::Io{ec}}); }

bool srt_extension(const std::filesystem::path& path) {
    const std::string ext = path.extension().string();
    return ext.size() == 4 && ext[0] == '.' &&
           std::equal(ext.begin() + 1, ext.end(), "srt",
                      [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
}

}  // namespace

std::expected<std::vector<core::Caption>, Error> read_srt(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::unexpected(os_error().on_path("opening", path));
    core::FdInput input{core::UniqueFd(fd)};
    core::BufferedReader reader(input, core::BufferedReader::kDefaultCapacity);
    // One byte past the limit is enough to refuse a longer file without reading it all.
    std::string text(core::timeline::kSrtLimit + 1, '\0');
    auto got = reader.read(std::span(reinterpret_cast<std::uint8_t*>(text.data()), text.size()));
    if (!got) return std::unexpected(Error{Error::Io{got.error()}}.on_path("reading", path));
    text.resize(*got);
    // A text over the limit is refused by the parser for its size, whatever its last bytes are.
    if (text.size() <= core::timeline::kSrtLimit && !core::utf8::is_valid(text)) {
        return io_failure(std::make_error_code(std::errc::illegal_byte_sequence));
    }
    auto captions = core::timeline::parse_srt(text);
    if (!captions) return std::unexpected(Error{std::move(captions.error())});
    return std::move(*captions);
}

std::expected<void, Error> write_srt(const core::Manifest& manifest, const std::filesystem::path& path) {
    if (!srt_extension(path)) return std::unexpected(Error{Fault::SrtExtension});
    std::error_code ec;
    const std::filesystem::path absolute = std::filesystem::absolute(path, ec);
    if (ec) return io_failure(ec);
    const std::filesystem::path folder = absolute.parent_path();
    if (folder.empty() || folder == absolute) return std::unexpected(Error{Fault::SubtitleFolder});
    // Written like an export's file: hidden and locked until it replaces the destination whole.
    auto temp = TempOutput::create(absolute);
    if (!temp) return std::unexpected(temp.error());
    if (auto written = core::write_all(temp->fd(), manifest.subtitles_srt()); !written)
        return std::unexpected(Error{Error::Io{written.error()}}.on_path("writing", absolute));
    if (auto ok = temp->sync_data(); !ok) return ok;
    if (auto ok = temp->publish(); !ok) return ok;
    if (auto ok = sync_folder(folder); !ok) return std::unexpected(std::move(ok.error()).on_path("writing", absolute));
    return {};
}

}  // namespace orvo::encode::transcribe
