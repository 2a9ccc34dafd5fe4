#version 450
#define MASKED
#include "PBR.glsl"
