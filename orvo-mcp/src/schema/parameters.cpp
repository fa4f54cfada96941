#include "orvo_mcp/schema/parameters.hpp"

#include "orvo_mcp/schema/arguments.hpp"
#include "orvo_mcp/schema/media.hpp"
#include "orvo_mcp/schema/output.hpp"
#include "orvo_mcp/schema/recording.hpp"
#include "orvo_mcp/schema/stitch.hpp"
#include "orvo_mcp/schema/timeline.hpp"

#include <array>

namespace orvo::mcp {

ORVO_MCP_DECLARE(Empty, record<Empty>("Empty"))

ORVO_MCP_DECLARE(AutoZoom, record<AutoZoom>("AutoZoom",
    optional("settings", &AutoZoom::settings, {.description = "Use the saved project settings when omitted."})))

ORVO_MCP_DECLARE(AddKey, record<AddKey>("AddKey", required("keyframe", &AddKey::keyframe)))

ORVO_MCP_DECLARE(UpdateKey, record<UpdateKey>("UpdateKey",
    required("at", &UpdateKey::at, {.description = "Original timestamp of the key to replace, in source ticks."}),
    required("keyframe", &UpdateKey::keyframe,
             {.description = "Complete replacement. Set its timestamp to move the key."})))

ORVO_MCP_DECLARE(RemoveKey, record<RemoveKey>("RemoveKey",
    required("at", &RemoveKey::at, {.description = "Timestamp of the key to delete, in source ticks."})))

ORVO_MCP_DECLARE(Background, record<Background>("Background",
    required("rgb", &Background::rgb, {.description = "Red, green and blue in sRGB, each from 0 to 255."})))

std::span<const ParameterRecord> parameter_records() {
    static constexpr std::array records{
        ParameterRecord{"Empty", &input_schema<Empty>},
        ParameterRecord{"Trim", &input_schema<core::Trim>},
        ParameterRecord{"AutoZoom", &input_schema<AutoZoom>},
        ParameterRecord{"AddKey", &input_schema<AddKey>},
        ParameterRecord{"UpdateKey", &input_schema<UpdateKey>},
        ParameterRecord{"RemoveKey", &input_schema<RemoveKey>},
        ParameterRecord{"Background", &input_schema<Background>},
        ParameterRecord{"Export", &input_schema<output::Export>},
        ParameterRecord{"SceneEdits", &input_schema<timeline::SceneEdits>},
        ParameterRecord{"Clicks", &input_schema<timeline::Clicks>},
        ParameterRecord{"AssetPage", &input_schema<media::AssetPage>},
        ParameterRecord{"Canvas", &input_schema<media::Canvas>},
        ParameterRecord{"Camera", &input_schema<media::Camera>},
        ParameterRecord{"Graphics", &input_schema<media::Graphics>},
        ParameterRecord{"Annotation", &input_schema<media::Annotation>},
        ParameterRecord{"AudioEdit", &input_schema<media::AudioEdit>},
        ParameterRecord{"Voice", &input_schema<media::Voice>},
        ParameterRecord{"ImportAudio", &input_schema<media::ImportAudio>},
        ParameterRecord{"Effects", &input_schema<media::Effects>},
        ParameterRecord{"Steps", &input_schema<media::Steps>},
        ParameterRecord{"Captions", &input_schema<media::Captions>},
        ParameterRecord{"Frame", &input_schema<output::Frame>},
        ParameterRecord{"Suggest", &input_schema<output::Suggest>},
        ParameterRecord{"Review", &input_schema<output::Review>},
        ParameterRecord{"Guide", &input_schema<output::Guide>},
        ParameterRecord{"Still", &input_schema<recording::Still>},
        ParameterRecord{"Start", &input_schema<recording::Start>},
        ParameterRecord{"Stitch", &input_schema<stitch::Stitch>},
    };
    return records;
}

}  // namespace orvo::mcp
