#pragma once
// What the model engine's source files share (MoteurADA.cpp and JugementAnimation.cpp), outside its API.
#include <cstdint>
#include <span>
#include <string>

namespace sentrelle::ada::interne {

// The longer side of the thumbnail a picture is judged on.
inline constexpr int coteVignette = 640;

// The media type of a picture's bytes: GIF, PNG and WebP, the formats of the stills premiereTrame makes.
std::string typeImage(std::span<const uint8_t> o);

}  // namespace sentrelle::ada::interne
