#include "orvo_platform/audio_buffer.hpp"

namespace orvo::platform {

const char* sample_format_name(SampleFormat format) {
    switch (format) {
        case SampleFormat::f32: return "f32";
        case SampleFormat::i16: return "i16";
        case SampleFormat::i24: return "i24";
        case SampleFormat::i32: return "i32";
        case SampleFormat::u8: return "u8";
        case SampleFormat::other: break;
    }
    return "other";
}

}  // namespace orvo::platform
