#include "plenk_audio/error.hpp"

namespace plenk::audio::aac {
namespace {

struct KindText {
    std::string_view name;
    std::string_view prefix;
};

// Every fixed text of the error in one place.
KindText kind_text(Error::Kind kind) {
    switch (kind) {
    case Error::Kind::InvalidConfig: return {"InvalidConfig", "invalid configuration: "};
    case Error::Kind::InvalidSettings: return {"InvalidSettings", "invalid encoder settings: "};
    case Error::Kind::Unsupported: return {"Unsupported", "unsupported feature: "};
    case Error::Kind::Bitstream: return {"Bitstream", "invalid bitstream: "};
    case Error::Kind::Eof: break;
    }
    return {"Eof", "unexpected end of access unit"};
}

}  // namespace

std::string Error::to_string() const {
    const KindText k = kind_text(kind);
    std::string out(k.prefix);
    if (kind != Kind::Eof) out += text;
    return out;
}

std::string Error::debug_string() const {
    const KindText k = kind_text(kind);
    std::string out(k.name);
    if (kind != Kind::Eof) {
        out += "(\"";
        out += text;
        out += "\")";
    }
    return out;
}

}  // namespace plenk::audio::aac
