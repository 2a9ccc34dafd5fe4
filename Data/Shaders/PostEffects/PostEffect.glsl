// What every post-effect pass gets from the camera's drawing code; its samplers are bound to
// units 0-7 in the order of the pass's "samplers".
uniform int CameraID;
uniform ivec4 DrawViewport;
uniform ivec2 BufferSize;
uniform float GammaLevel;
uniform int FirstRender;

layout(location = 0) in vec2 TexCoords;
layout(location = 0) out vec4 FragColor;
