#include "orvo_core/subtitles.hpp"

#include "orvo_core/timecode.hpp"
#include "orvo_core/utf8.hpp"

#include <algorithm>

namespace orvo::core {
namespace {

struct Run {
    Tick start, end, output_start;
};

// Calls visit for each kept run of the edit window with the slice of captions touching it.
template <class F>
void for_each_run(const EditView& edit, std::span<const Caption> captions, F&& visit) {
    const Trim w = edit.window();
    auto spans = edit.kept_spans_in(w.start, w.end);
    std::optional<Run> run;
    Tick output{0};
    auto finish = [&] {
        if (!run) return;
        auto first = std::partition_point(captions.begin(), captions.end(),
                                          [&](const Caption& c) { return c.range.end <= run->start; });
        auto last = std::partition_point(first, captions.end(),
                                         [&](const Caption& c) { return c.range.start < run->end; });
        visit(*run, first, last);
        output = output + (run->end - run->start);
    };
    while (auto s = spans.next()) {
        if (run && run->end == s->range.start) {
            run->end = s->range.end;
            continue;
        }
        finish();
        run = Run{s->range.start, s->range.end, output};
    }
    finish();
}

std::int64_t to_ms(Tick t) { return t.to_rational_round(1, 1000); }

bool blank_line(std::string_view line) {
    for (std::size_t i = 0; i < line.size();) {
        if (!utf8::is_white_space(utf8::next_scalar(line, i))) return false;
    }
    return true;
}

// The text without its empty and white-space-only lines.
std::string srt_text(std::string_view text) {
    std::string out;
    while (true) {
        std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (!blank_line(line)) {
            if (!out.empty()) out.push_back('\n');
            out += line;
        }
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return out;
}

}  // namespace

std::optional<std::size_t> caption_at(std::span<const Caption> captions, Tick t) {
    auto after = std::partition_point(captions.begin(), captions.end(),
                                      [&](const Caption& c) { return c.range.start <= t; });
    if (after == captions.begin()) return std::nullopt;
    const auto index = static_cast<std::size_t>(after - captions.begin()) - 1;
    if (t < captions[index].range.end) return index;
    return std::nullopt;
}

void visit_caption_spans(const EditView& edit, std::span<const Caption> captions, const CaptionSpanVisitor& visit) {
    for_each_run(edit, captions, [&](const Run& run, auto first, auto last) {
        for (auto it = first; it != last; ++it) {
            const Tick out_start = run.output_start + (it->range.start.max(run.start) - run.start);
            const Tick out_end = run.output_start + (it->range.end.min(run.end) - run.start);
            visit(run.start, run.end, out_start, out_end, static_cast<std::size_t>(it - captions.begin()),
                  run.output_start);
        }
    });
}

void visit_edited_cues(const EditView& edit, std::span<const Caption> captions, const EditedCueVisitor& visit) {
    for_each_run(edit, captions, [&](const Run& run, auto first, auto last) {
        for (auto it = first; it != last; ++it) {
            if (auto piece = it->clipped(run.start, run.end, run.output_start)) visit(*piece);
        }
    });
}

void visit_edited_captions(const EditView& edit, std::span<const Caption> captions,
                           const EditedCaptionVisitor& visit) {
    visit_edited_cues(edit, captions, [&](const Caption& piece) {
        const std::int64_t start = to_ms(piece.range.start), end = to_ms(piece.range.end);
        if (start < end) visit(piece.text, start, end);
    });
}

std::string subtitles_srt(const EditView& edit, std::span<const Caption> captions) {
    std::string out;
    std::uint64_t number = 0;
    visit_edited_captions(edit, captions, [&](std::string_view text, std::int64_t start, std::int64_t end) {
        std::string lines = srt_text(text);
        if (lines.empty()) return;
        out += std::to_string(++number);
        out += '\n';
        out += srt_time(start);
        out += " --> ";
        out += srt_time(end);
        out += '\n';
        out += lines;
        out += "\n\n";
    });
    return out;
}

}  // namespace orvo::core
