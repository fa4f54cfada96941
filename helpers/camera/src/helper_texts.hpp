#pragma once
// Every message orvo-camera writes: two-language texts (the language comes from
// ORVOPLENK_LANGUAGE) and the fixed English protocol errors.

#include "orvo_i18n/text.hpp"

#include <string_view>

namespace orvo::camera_helper::texts {

inline constexpr std::string_view invalid_arguments = "Invalid camera arguments";
inline constexpr std::string_view invalid_time = "Invalid capture time";
inline constexpr std::string_view invalid_deadline = "Invalid capture deadline";
inline constexpr std::string_view invalid_command = "Invalid capture command";
// Joining movies.
inline constexpr std::string_view missing_video = "Missing take video";
inline constexpr std::string_view invalid_piece_length = "Invalid take length";
inline constexpr std::string_view invalid_piece_size = "Invalid take picture size";

inline constexpr Text camera_use{"Дозвольте OrvoPlenk відкривати камеру: додайте свого користувача до групи video.",
                                 "Allow OrvoPlenk to open the camera: add your user to the video group."};
inline constexpr Text camera_refused{"Дозвольте OrvoPlenk доступ до камери: додайте свого користувача до групи video.",
                                     "Allow OrvoPlenk to open the camera: add your user to the video group."};
inline constexpr Text no_webcam{"Не знайдено вебкамеру (немає пристрою камери).", "Couldn’t find a webcam (no camera device)."};
inline constexpr Text clock{"Відсутній годинник камери.", "The camera clock is unavailable."};
inline constexpr Text format{"Непідтримуваний формат вебкамери.", "Unsupported webcam format."};
inline constexpr Text no_frames{"Вебкамера не передала кадрів для запису.", "The webcam supplied no frames to record."};
inline constexpr Text finalize{"Помилка завершення запису камери.", "Couldn’t finalize the webcam recording."};

}  // namespace orvo::camera_helper::texts
