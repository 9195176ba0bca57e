#pragma once
// Application constants, compiled in.

namespace corvane {

inline constexpr const char* APP_NAME = "Corvane";
inline constexpr const char* APP_VERSION = "0.5.1";
inline constexpr const char* APP_TAGLINE = "把 STL / OBJ 网格可靠转成 STEP、IGES 实体";
// Deployment settings: the product web site and its link text, set when
// building (CMake cache OFFICIAL_URL, OFFICIAL_URL_TEXT). Either may be empty:
// the window then offers no web-site entry or shows the address itself.
#ifndef CORVANE_OFFICIAL_URL
#define CORVANE_OFFICIAL_URL "https://corvane.example.com"
#endif
#ifndef CORVANE_OFFICIAL_URL_TEXT
#define CORVANE_OFFICIAL_URL_TEXT "corvane.example.com"
#endif
inline constexpr const char* OFFICIAL_URL = CORVANE_OFFICIAL_URL;
inline constexpr const char* OFFICIAL_URL_TEXT = CORVANE_OFFICIAL_URL_TEXT;

}  // namespace corvane
