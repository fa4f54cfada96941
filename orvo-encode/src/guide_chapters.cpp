// The guide steps as a WebVTT chapter file.

#include "orvo_encode/guide.hpp"

#include "guide_files.hpp"
#include "orvo_core/rule_messages.hpp"
#include "orvo_encode/temp_output.hpp"

namespace orvo::encode::guide {
namespace {

constexpr std::string_view kChaptersPublishContext = "publishing chapter track";

}  // namespace

std::expected<void, Error> write_chapters(const core::Manifest& manifest, const std::filesystem::path& output,
                                          bool english) {
    if (!has_extension(output, "vtt")) return std::unexpected(Error{Fault::ChapterExtension});
    if (auto ok = check_replaceable(output); !ok) return ok;
    auto text = manifest.guide_chapters(step_word(english));
    if (!text) {
        // The project model's rule text, without its "invalid project" frame.
        if (text.error().invalid_message() == core::messages::no_guide_steps) {
            return std::unexpected(Error{Fault::NoGuideSteps});
        }
        return std::unexpected(Error{std::move(text.error())});
    }
    auto temp = TempOutput::create(output);
    if (!temp) return std::unexpected(temp.error());
    if (auto ok = write_all(temp->fd(), *text); !ok) return ok;
    if (auto ok = temp->sync_data(); !ok) return ok;
    if (auto ok = temp->publish(); !ok) return std::unexpected(Error(ok.error()).with_context(kChaptersPublishContext));
    return {};
}

}  // namespace orvo::encode::guide
