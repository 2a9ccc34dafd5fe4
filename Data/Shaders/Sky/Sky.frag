#version 450
// The background cube (the sky material's slot 0, environment map 0) in the view direction,
// raised to "InverseGammaLevel" as the shaded surfaces are.
#include "../Common/Interface.glsl"

layout(location = 0) in vec3 SkyRay;
layout(location = 0) out vec4 FragColor;

layout(binding = 16) uniform samplerCube SkyMap;

void main()
{
    vec3 d = dot(SkyRay, SkyRay) > 0.0 ? normalize(SkyRay) : vec3(0.0, 0.0, 1.0);
    vec3 c = max(texture(SkyMap, d).rgb, vec3(0.0));
    float gamma = isnan(InverseGammaLevel) ? 1.0 : clamp(InverseGammaLevel, 0.0, 65504.0);
    FragColor = vec4(pow(c, vec3(gamma)), 1.0);
}
