#version 450
#define TRANSPARENT
#include "Unlit.glsl"
