// The three built-in shapes of the ball cluster: 22 points each, in model units, point i being
// where ball i stands.
#include "effects/balls/balls.h"

namespace mode13 {

// 3 shapes x 22 points x (x, y, z), signed 16-bit. With the viewer distance of 200, larger z is
// nearer to the viewer.
const int16_t ballShapes[ballShapeCount][ballCount][3] = {
    // A cube frame of half-edge 40: the eight corners, the midpoints of the edges of its faces
    // z = 40 and z = -40, and a small star on the axes at distance 20.
    {
        {40, 40, -40}, {-40, 40, -40}, {-40, -40, -40}, {40, -40, -40}, {40, 40, 40},
        {-40, 40, 40}, {-40, -40, 40}, {40, -40, 40},   {40, 0, 40},    {-40, 0, 40},
        {40, 0, -40},  {-40, 0, -40},  {0, 40, 40},     {0, -40, 40},   {0, 40, -40},
        {0, -40, -40}, {20, 0, 0},     {-20, 0, 0},     {0, 20, 0},     {0, -20, 0},
        {0, 0, 20},    {0, 0, -20},
    },
    // A rough sphere of radius 57 to 60.
    {
        {0, -40, 40},    {0, -40, -40}, {0, 40, 40},    {0, 40, -40},  {-40, -40, 20},
        {-40, -40, -20}, {-40, 40, 20}, {-40, 40, -20}, {40, -40, 20}, {40, -40, -20},
        {40, 40, 20},    {40, 40, -20}, {-40, 0, -40},  {-40, 0, 40},  {40, 0, -40},
        {40, 0, 40},     {0, 0, 60},    {0, 0, -60},    {60, 0, 0},    {-60, 0, 0},
        {0, 60, 0},      {0, -60, 0},
    },
    // Two 3 x 3 grids on the faces x = 40 and x = -40, joined by the midpoints of the four edges
    // parallel to x.
    {
        {40, 40, 40},   {40, 40, 0},   {40, 40, -40},   {40, -40, 40}, {40, -40, 0}, {40, -40, -40},
        {40, 0, -40},   {40, 0, 40},   {40, 0, 0},      {-40, 40, 40}, {-40, 40, 0}, {-40, 40, -40},
        {-40, -40, 40}, {-40, -40, 0}, {-40, -40, -40}, {-40, 0, -40}, {-40, 0, 40}, {-40, 0, 0},
        {0, 40, 40},    {0, 40, -40},  {0, -40, 40},    {0, -40, -40},
    },
};

}  // namespace mode13
