// Shadow lookups of the lights in storage 1 (included after Interface.glsl).

// 1.0 lit, 0.0 in shadow. `light` is the light record's first 64-byte unit in storage 1;
// a record whose dynamic map's pool word is -1 (0x320) is never shadowed.
float LightShadow(int light, vec3 worldPosition, vec3 worldNormal)
{
    return 1.0;
}

// A directional light's cascades (its record writes the cascade lights' record indices into row 0
// of its view-projection; -1 for none); viewDepth is the fragment's distance along the camera's view.
float DirectionalShadow(int light, vec3 worldPosition, vec3 worldNormal, float viewDepth)
{
    return 1.0;
}
