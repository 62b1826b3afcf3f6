#pragma once

// Where the gallery draws its pieces, shared by the gallery and the tests that look at its
// screenshots. Window size 960 × 640.

#include "platform/ui/geometry.hpp"

namespace dbc::gallery {

inline constexpr int k_width = 960;
inline constexpr int k_height = 640;
inline constexpr double k_sidebar_width = 220.0;
inline constexpr double k_header_height = 44.0;

inline constexpr ui::Rect k_neutral_button{240, 70, 340, 102};
inline constexpr ui::Rect k_primary_button{356, 70, 456, 102};
inline constexpr ui::Rect k_destructive_button{472, 70, 592, 102};
inline constexpr ui::Rect k_menu_anchor{620, 70, 760, 102};
inline constexpr ui::Rect k_code_card{240, 130, 600, 290};
inline constexpr ui::Rect k_dots_row{240, 310, 600, 340};
inline constexpr ui::Rect k_empty_state{240, 360, 600, 600};

} // namespace dbc::gallery
