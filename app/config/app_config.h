#pragma once
// Application constants, compiled in.

namespace corvane {

inline constexpr const char* APP_NAME = "Corvane";
inline constexpr const char* APP_VERSION = "0.5.1";
inline constexpr const char* APP_TAGLINE = "把 STL / OBJ 网格可靠转成 STEP、IGES 实体";
// Deployment settings: the product web site and its link text.
inline constexpr const char* OFFICIAL_URL = "https://corvane.example.com";
inline constexpr const char* OFFICIAL_URL_TEXT = "corvane.example.com";

}  // namespace corvane
