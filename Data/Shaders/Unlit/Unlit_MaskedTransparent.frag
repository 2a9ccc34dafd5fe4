#version 450
#define MASKED
#define TRANSPARENT
#include "Unlit.glsl"
