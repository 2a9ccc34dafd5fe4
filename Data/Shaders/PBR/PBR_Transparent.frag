#version 450
#define TRANSPARENT
#include "PBR.glsl"
