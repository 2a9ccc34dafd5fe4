#version 450
// The rectangle's texture (bound to unit 16, as a material's slot 0) times its colour, written
// premultiplied for blending with ONE, ONE_MINUS_SRC_ALPHA. "RenderFlags" bit 1 means the
// rectangle has a texture.
layout(binding = 16) uniform sampler2D texturehandle;
uniform uint RenderFlags;

layout(location = 0) in vec2 TexCoords;
layout(location = 1) in vec4 Color;
layout(location = 0) out vec4 FragColor;

void main()
{
    vec4 texel = (RenderFlags & 1u) != 0u ? texture(texturehandle, TexCoords) : vec4(1.0);
    vec4 c = texel * Color;
    FragColor = vec4(c.rgb * c.a, c.a);
}
