// The three face images of the cube: 100 x 100 objectPalette indices, row after row, texel 0
// transparent.
#pragma once

#include <array>
#include <cstdint>

namespace mode13 {

constexpr int cubeTextureSize = 100;
using CubeTexture = std::array<uint8_t, cubeTextureSize * cubeTextureSize>;

// 0: a gold six-pointed star on the green field; 1: the green field as a frame around a
// transparent 48 x 48 window (columns and rows 26 to 73) with a darker rim; 2: the plain field.
extern const std::array<CubeTexture, 3> cubeTextures;

}  // namespace mode13
