#version 450
#define MASKED
#define TRANSPARENT
#include "PBR.glsl"
