// Shows the foundation at work: tick conversions of common media rates,
// the project error texts and the two-language messages.
#include "orvo_core/error.hpp"
#include "orvo_i18n/text.hpp"
#include "orvo_time/tick.hpp"

#include <fmt/format.h>

#include <cstdint>

int main() {
    using orvo::Tick;
    fmt::print("Ticks per second: {}\n", Tick::TICKS_PER_SECOND);
    const std::int64_t rates[] = {24, 25, 30, 60, 1000, 44100, 48000, 60000};
    for (std::int64_t rate : rates) {
        Tick one = Tick::from_units(1, rate);
        fmt::print("  1 unit at {:>6}/s = {:>14} ticks; 90 s = {:>10} units\n", rate, one.value,
                   Tick::from_units(90, 1).to_units_floor(rate));
    }
    Tick t = Tick::from_seconds(12.3456);
    fmt::print("12.3456 s = {} ticks = {} ms (rounded) = {} frames at 30/s\n", t.value, t.to_rational_round(1, 1000),
               t.to_units_floor(30));

    orvo::core::Error errors[] = {orvo::core::Error::conflict(), orvo::core::Error::version(2),
                                  orvo::core::Error::invalid("duration must be positive")};
    for (const auto& e : errors) fmt::print("error: {}\n", e.to_string());

    for (auto lang : {orvo::Language::Ukrainian, orvo::Language::English}) {
        orvo::Language::activate(lang);
        std::string size = orvo::Language::current().file_size(12'345'678);
        fmt::print("[{}] {}\n", orvo::Language::current().code(),
                   orvo::exported("demo.mp4", size, 1920, 1080, 900));
        fmt::print("[{}] {}\n", orvo::Language::current().code(), orvo::click_target_time(3.25));
    }
    return 0;
}
