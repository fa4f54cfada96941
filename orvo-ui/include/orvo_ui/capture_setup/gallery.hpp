#pragma once
// The displays or windows that can be recorded, as a grid of cards with a
// still picture, a name and a second line. Pictures are taken on worker
// threads, at most two at a time and never two of one source at once, and
// kept as uploaded textures in a 48-entry cache (least recently shown first)
// until the owner invalidates it; results of an older generation are dropped.

#include "orvo_capture/catalog.hpp"
#include "orvo_platform/gpu_texture.hpp"
#include "orvo_ui/toolkit/ui.hpp"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace orvo::ui::capture_setup::gallery {

// The sources and their stills, shared read-only with the picture workers.
class SourcePictures {
public:
    virtual ~SourcePictures() = default;
    virtual const std::vector<capture::Source>& sources() const = 0;
    // A still of source `index`, without this program's windows when `hide_own_windows`.
    virtual std::expected<capture::StillImage, capture::Error> thumbnail(std::size_t index, bool hide_own_windows) const = 0;
};
// The capture engine's catalog as the gallery's sources.
std::shared_ptr<const SourcePictures> catalog_pictures(std::shared_ptr<const capture::SourceCatalog> catalog);

// An uploaded picture; freed (texture and identifier) with the last handle.
struct Texture {
    Texture(tk::TextureRegistry* registry, platform::Texture texture);
    Texture(const Texture&) = delete;
    Texture& operator=(const Texture&) = delete;
    ~Texture();

    tk::TextureRegistry* registry;
    platform::Texture texture;
    tk::TextureRegistry::Id id;
};

// The picture state of one source.
struct Still {
    enum class State : std::uint8_t { pending, ready, unavailable };
    State state = State::pending;
    std::shared_ptr<const Texture> texture;  // when ready; copies share it
};

struct JobResult;
struct Job {
    std::shared_ptr<JobResult> result;  // shared with the worker
    std::uint64_t generation = 0;
    std::size_t index = 0;
    bool finished() const;
};

inline constexpr std::size_t kCachedStills = 48;
inline constexpr std::size_t kPictureJobs = 2;

// The grid for W points of width, horizontal spacing s and a window content height H.
struct Grid {
    std::size_t columns = 1;
    float card_width = 0;
    float picture_height = 0;
    float card_height = 0;
    float max_height = 0;  // of the scrolling area
};
Grid grid(float width, float spacing, float window_height);

class Gallery {
public:
    std::vector<Job> jobs;
    std::deque<std::pair<std::size_t, Still>> stills;  // least recently used first
    std::uint64_t generation = 0;
    bool scroll_to_selection = false;
    bool suspended = false;

    // Draws the cards of `visible` (indices into the sources, in display order);
    // the card clicked in this frame (the last one), if any.
    std::optional<std::size_t> show(tk::Ui& ui, const std::shared_ptr<const SourcePictures>& pictures,
                                    const std::vector<std::size_t>& visible, bool hide_controls,
                                    std::optional<std::size_t> selected);
    // The cached still of a source, or pending (a job is started when one may be).
    Still snapshot(tk::Context& ctx, const std::shared_ptr<const SourcePictures>& pictures, std::size_t index,
                   bool hide_controls);
    // Takes finished pictures, once a frame before drawing: uploads those of the
    // current generation, drops the others.
    void collect(tk::Context& ctx);
    // The sources or what their pictures show may have changed: every picture is taken again.
    void invalidate();
    // While suspended no picture is started; becoming suspended drops pictures being taken.
    void set_suspended(bool on);
};

// One card: the picture (a spinner while pending), the two caption lines and the badge.
tk::Response card(tk::Ui& ui, const capture::Source& source, const Still& still, bool selected, float width,
                  float height);

// The caption lines of a source: a window label "Application — Title" gives
// the title, then the application; any other the label, then "{w} × {h}".
std::pair<std::string, std::string> caption_lines(const capture::Source& source);

}  // namespace orvo::ui::capture_setup::gallery
