#pragma once
// The decoded picture buffer: reference marking, frame_num gap filling, output (bumping)
// order and the reference picture lists of a slice.
//
// Generic over the frame handle F and the output-description handle M: the buffer only
// keeps, copies and releases them.

#include "h264/decode/slice.hpp"

#include <algorithm>
#include <cstdint>
#include <expected>
#include <optional>
#include <utility>
#include <vector>

namespace plenk::video::h264::decode {

template <class F, class M>
struct DpbEntry {
    F frame{};
    M meta{};
    std::int32_t poc = 0;
    std::uint32_t frame_num = 0;
    std::uint32_t long_term_frame_idx = 0;
    std::uint8_t marking = 0;  // 0 none, 1 short-term, 2 long-term
    bool needed_for_output = false;
    bool non_existing = false;
};

template <class F, class M>
struct Output {
    F frame{};
    M meta{};
    std::int32_t poc = 0;
};

template <class F>
struct RefPic {
    F frame{};
    bool long_term = false;
};

template <class F>
struct RefLists {
    std::vector<RefPic<F>> list0, list1;
};

// A placeholder for a missing frame_num, as the gap maker returns it.
template <class F, class M>
struct GapFrame {
    F frame{};
    std::int32_t poc = 0;
    M meta{};
};

template <class F, class M>
class Dpb {
public:
    using Entry = DpbEntry<F, M>;
    using Out = Output<F, M>;

    std::vector<Entry> entries;
    std::optional<std::uint32_t> max_long_term_frame_idx;
    unsigned capacity = 16;
    unsigned reorder_limit = 16;

    // FrameNumWrap (PicNum) of an entry relative to the current frame_num.
    static std::int32_t frame_num_wrap(const Entry& e, std::uint32_t curr, std::uint32_t max_frame_num) {
        return e.frame_num > curr ? static_cast<std::int32_t>(static_cast<std::int64_t>(e.frame_num) - max_frame_num)
                                  : static_cast<std::int32_t>(e.frame_num);
    }

    void prune() {
        std::erase_if(entries, [](const Entry& e) { return e.marking == 0 && !e.needed_for_output; });
    }

    bool bump(std::vector<Out>& out) {
        std::optional<std::size_t> best;
        for (std::size_t i = 0; i < entries.size(); ++i) {
            if (entries[i].needed_for_output && (!best || entries[i].poc < entries[*best].poc)) best = i;
        }
        if (!best) return false;
        Entry& e = entries[*best];
        e.needed_for_output = false;
        out.push_back({e.frame, e.meta, e.poc});
        prune();
        return true;
    }

    void sliding_window(std::uint32_t frame_num, std::uint32_t max_frame_num, std::uint32_t max_num_ref_frames) {
        const std::size_t m = std::max<std::uint32_t>(max_num_ref_frames, 1);
        while (reference_count() >= m) {
            std::optional<std::size_t> oldest;
            for (std::size_t i = 0; i < entries.size(); ++i) {
                if (entries[i].marking != 1) continue;
                if (!oldest || frame_num_wrap(entries[i], frame_num, max_frame_num) <
                                   frame_num_wrap(entries[*oldest], frame_num, max_frame_num)) {
                    oldest = i;
                }
            }
            if (!oldest) break;
            entries[*oldest].marking = 0;
        }
        prune();
    }

    void idr(bool no_output_of_prior_pics_flag, std::vector<Out>& out) {
        for (auto& e : entries) e.marking = 0;
        if (no_output_of_prior_pics_flag) {
            entries.clear();
        } else {
            while (bump(out)) {
            }
            prune();
        }
        max_long_term_frame_idx.reset();
    }

    // make(v) -> GapFrame<F, M>; advance(v) moves the picture order state past v.
    template <class Make, class Advance>
    void fill_frame_num_gap(std::uint32_t prev_ref_frame_num, std::uint32_t frame_num, std::uint32_t max_frame_num,
                            std::uint32_t max_num_ref_frames, Make&& make, Advance&& advance) {
        const std::uint32_t first = (prev_ref_frame_num + 1) % max_frame_num;
        if (frame_num == first) return;
        const std::uint32_t gap_len = (frame_num + max_frame_num - first) % max_frame_num;
        const std::uint32_t m = std::max<std::uint32_t>(max_num_ref_frames, 1);
        const std::uint32_t skip = gap_len > m ? gap_len - m : 0;
        for (std::uint32_t k = 0; k < gap_len; ++k) {
            const std::uint32_t v = (first + k) % max_frame_num;
            if (k < skip) {
                advance(v);
                continue;
            }
            sliding_window(v, max_frame_num, max_num_ref_frames);
            GapFrame<F, M> g = make(v);
            advance(v);
            entries.push_back({std::move(g.frame), std::move(g.meta), g.poc, v, 0, 1, false, true});
        }
    }

    std::expected<void, Error> store_picture(const slice::SliceHeader& h, F frame, std::int32_t poc,
                                             std::uint32_t max_frame_num, std::uint32_t max_num_ref_frames, M meta,
                                             std::vector<Out>& out) {
        const std::size_t m = std::max<std::uint32_t>(max_num_ref_frames, 1);
        std::uint32_t frame_num = h.frame_num;
        if (h.nal_ref_idc == 0) {
            while (entries.size() >= capacity) {
                std::optional<std::int32_t> smallest;
                for (const auto& e : entries) {
                    if (e.needed_for_output && (!smallest || e.poc < *smallest)) smallest = e.poc;
                }
                if (!smallest || poc < *smallest) {
                    out.push_back({std::move(frame), std::move(meta), poc});
                    return {};
                }
                bump(out);
            }
            entries.push_back({std::move(frame), std::move(meta), poc, frame_num, 0, 0, true, false});
            limit_reorder(out);
            return {};
        }

        bool long_term = false;
        std::uint32_t long_term_idx = 0;
        bool mmco5 = false;
        if (h.idr) {
            if (h.long_term_reference_flag) {
                max_long_term_frame_idx = 0;
                long_term = true;
            } else {
                max_long_term_frame_idx.reset();
            }
        } else if (!h.adaptive_ref_pic_marking_mode_flag) {
            sliding_window(h.frame_num, max_frame_num, max_num_ref_frames);
        } else {
            for (const auto& op : h.mmcos) {
                auto r = apply_mmco(op, h.frame_num, max_frame_num, long_term, long_term_idx, mmco5);
                if (!r) return r;
            }
            prune();
        }
        if (long_term) {
            if (reference_count() >= m) {
                return std::unexpected(error::invalid("long-term reference exceeds max_num_ref_frames"));
            }
        } else if (!h.idr && h.adaptive_ref_pic_marking_mode_flag && reference_count() >= m) {
            sliding_window(h.frame_num, max_frame_num, max_num_ref_frames);
        }
        if (mmco5) {
            while (bump(out)) {
            }
            prune();
            frame_num = 0;
        }
        while (entries.size() >= capacity) {
            if (!bump(out)) break;
        }
        entries.push_back({std::move(frame), std::move(meta), poc, frame_num, long_term ? long_term_idx : 0,
                           static_cast<std::uint8_t>(long_term ? 2 : 1), true, false});
        limit_reorder(out);
        return {};
    }

    std::expected<RefLists<F>, Error> build_ref_lists(const slice::SliceHeader& h, std::int32_t poc,
                                                      std::uint32_t max_frame_num) const {
        RefLists<F> lists;
        const std::uint8_t kind = h.slice_kind;
        if (kind == slice::I || kind == slice::SI) return lists;
        const std::uint32_t curr = h.frame_num;

        std::vector<std::size_t> short_term, long_term;
        for (std::size_t i = 0; i < entries.size(); ++i) {
            if (entries[i].marking == 1) short_term.push_back(i);
            if (entries[i].marking == 2) long_term.push_back(i);
        }
        std::stable_sort(long_term.begin(), long_term.end(), [&](std::size_t a, std::size_t b) {
            return entries[a].long_term_frame_idx < entries[b].long_term_frame_idx;
        });

        std::array<std::vector<std::optional<std::size_t>>, 2> init;
        const auto append = [](auto& dst, const std::vector<std::size_t>& src) {
            for (auto i : src) dst.push_back(i);
        };
        if (kind == slice::P || kind == slice::SP) {
            auto st = short_term;
            std::stable_sort(st.begin(), st.end(), [&](std::size_t a, std::size_t b) {
                return frame_num_wrap(entries[a], curr, max_frame_num) > frame_num_wrap(entries[b], curr, max_frame_num);
            });
            append(init[0], st);
            append(init[0], long_term);
        } else {
            std::vector<std::size_t> before, after;
            for (auto i : short_term) {
                if (entries[i].poc < poc) before.push_back(i);
                if (entries[i].poc > poc) after.push_back(i);
            }
            std::stable_sort(before.begin(), before.end(),
                             [&](std::size_t a, std::size_t b) { return entries[a].poc > entries[b].poc; });
            std::stable_sort(after.begin(), after.end(),
                             [&](std::size_t a, std::size_t b) { return entries[a].poc < entries[b].poc; });
            append(init[0], before);
            append(init[0], after);
            append(init[0], long_term);
            append(init[1], after);
            append(init[1], before);
            append(init[1], long_term);
            if (init[1].size() >= 2 && init[1] == init[0]) std::swap(init[1][0], init[1][1]);
        }

        const unsigned used = kind == slice::B ? 2 : 1;
        for (unsigned x = 0; x < used; ++x) {
            const std::size_t n = x == 0 ? h.num_ref_idx_l0_active : h.num_ref_idx_l1_active;
            auto& list = init[x];
            list.resize(n);
            auto r = modify(list, h.ref_pic_list_mods[x], short_term, long_term, curr, max_frame_num);
            if (!r) return std::unexpected(r.error());
            std::optional<std::size_t> fill;
            for (const auto& s : list) {
                if (s) {
                    fill = s;
                    break;
                }
            }
            if (!fill && !entries.empty()) fill = entries.size() - 1;
            auto& dst = x == 0 ? lists.list0 : lists.list1;
            for (const auto& s : list) {
                const auto idx = s ? s : fill;
                if (!idx) continue;
                dst.push_back({entries[*idx].frame, entries[*idx].marking == 2});
            }
        }
        return lists;
    }

private:
    std::size_t reference_count() const {
        return static_cast<std::size_t>(
            std::count_if(entries.begin(), entries.end(), [](const Entry& e) { return e.marking != 0; }));
    }

    void limit_reorder(std::vector<Out>& out) {
        while (static_cast<std::size_t>(std::count_if(entries.begin(), entries.end(),
                                                      [](const Entry& e) { return e.needed_for_output; })) >
               reorder_limit) {
            if (!bump(out)) break;
        }
    }

    std::expected<void, Error> apply_mmco(const slice::Mmco& op, std::uint32_t curr, std::uint32_t max_frame_num,
                                          bool& long_term, std::uint32_t& long_term_idx, bool& mmco5) {
        const std::int64_t pic_num_x = std::int64_t{curr} - (std::int64_t{op.difference_of_pic_nums_minus1} + 1);
        const auto short_term_named = [&](const Entry& e) {
            return e.marking == 1 && frame_num_wrap(e, curr, max_frame_num) == pic_num_x;
        };
        const auto index_allowed = [&](std::uint32_t idx) {
            return max_long_term_frame_idx && idx <= *max_long_term_frame_idx;
        };
        switch (op.op) {
            case 1:
                for (auto& e : entries) {
                    if (short_term_named(e)) e.marking = 0;
                }
                break;
            case 2:
                for (auto& e : entries) {
                    if (e.marking == 2 && e.long_term_frame_idx == op.long_term_pic_num) e.marking = 0;
                }
                break;
            case 3:
                if (!index_allowed(op.long_term_frame_idx)) {
                    return std::unexpected(error::invalid("MMCO long-term index exceeds the configured limit"));
                }
                for (auto& e : entries) {
                    if (e.marking == 2 && e.long_term_frame_idx == op.long_term_frame_idx) e.marking = 0;
                }
                for (auto& e : entries) {
                    if (short_term_named(e)) {
                        e.marking = 2;
                        e.long_term_frame_idx = op.long_term_frame_idx;
                    }
                }
                break;
            case 4: {
                const std::uint32_t plus1 = op.max_long_term_frame_idx_plus1;
                for (auto& e : entries) {
                    if (e.marking == 2 && (plus1 == 0 || e.long_term_frame_idx > plus1 - 1)) e.marking = 0;
                }
                if (plus1 == 0) {
                    max_long_term_frame_idx.reset();
                } else {
                    max_long_term_frame_idx = plus1 - 1;
                }
                break;
            }
            case 5:
                for (auto& e : entries) e.marking = 0;
                max_long_term_frame_idx.reset();
                mmco5 = true;
                break;
            case 6:
                if (!index_allowed(op.long_term_frame_idx)) {
                    return std::unexpected(error::invalid("MMCO long-term index exceeds the configured limit"));
                }
                for (auto& e : entries) {
                    if (e.marking == 2 && e.long_term_frame_idx == op.long_term_frame_idx) e.marking = 0;
                }
                long_term = true;
                long_term_idx = op.long_term_frame_idx;
                break;
            default:
                break;
        }
        return {};
    }

    std::expected<void, Error> modify(std::vector<std::optional<std::size_t>>& list,
                                      const std::vector<slice::RefPicListMod>& mods,
                                      const std::vector<std::size_t>& short_term,
                                      const std::vector<std::size_t>& long_term, std::uint32_t curr,
                                      std::uint32_t max_frame_num) const {
        const std::size_t n = list.size();
        const std::int64_t max_pic_num = max_frame_num;
        std::size_t ref_idx = 0;
        std::int64_t pred = curr;
        for (const auto& mod : mods) {
            if (ref_idx >= n) return std::unexpected(error::invalid("too many ref_pic_list_modification entries"));
            if (mod.idc == 4 || mod.idc == 5) continue;  // view modifications: nothing to do for one view
            std::optional<std::size_t> pic;
            bool is_long = false;
            if (mod.idc == 0 || mod.idc == 1) {
                if (mod.value >= max_frame_num) {
                    return std::unexpected(error::invalid("abs_diff_pic_num_minus1 out of range"));
                }
                const std::int64_t diff = std::int64_t{mod.value} + 1;
                std::int64_t no_wrap;
                if (mod.idc == 0) {
                    no_wrap = pred - diff;
                    if (no_wrap < 0) no_wrap += max_pic_num;
                } else {
                    no_wrap = pred + diff;
                    if (no_wrap >= max_pic_num) no_wrap -= max_pic_num;
                }
                pred = no_wrap;
                const std::int64_t pic_num = no_wrap > curr ? no_wrap - max_pic_num : no_wrap;
                for (auto i : short_term) {
                    if (frame_num_wrap(entries[i], curr, max_frame_num) == pic_num) {
                        pic = i;
                        break;
                    }
                }
            } else {
                is_long = true;
                for (auto i : long_term) {
                    if (entries[i].long_term_frame_idx == mod.value) {
                        pic = i;
                        break;
                    }
                }
            }
            if (!pic) {
                ++ref_idx;
                continue;
            }
            list.insert(list.begin() + static_cast<std::ptrdiff_t>(ref_idx), pic);
            ++ref_idx;
            const Entry& chosen = entries[*pic];
            const auto same = [&](const std::optional<std::size_t>& s) {
                if (!s) return false;
                const Entry& e = entries[*s];
                return is_long ? (e.marking == 2 && e.long_term_frame_idx == chosen.long_term_frame_idx) : *s == *pic;
            };
            std::size_t keep = ref_idx;
            for (std::size_t c = ref_idx; c < list.size(); ++c) {
                if (!same(list[c])) list[keep++] = list[c];
            }
            list.resize(keep);
            list.resize(n);
        }
        return {};
    }
};

}  // namespace plenk::video::h264::decode
