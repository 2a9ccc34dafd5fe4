// The renderer's 48-byte vertex: position, two texture-coordinate sets, the tangent frame as a
// quaternion of four halves, colour (or bone indices), weights and channels as bytes.
layout(location = 0) in vec3 VertexPosition;
layout(location = 1) in vec4 VertexTexCoords;
layout(location = 2) in uvec2 VertexTangentFrame;
layout(location = 3) in uvec4 VertexColor;
layout(location = 4) in uvec4 VertexWeights;
layout(location = 5) in uvec4 VertexChannels;

// The tangent frame's rows (tangent, bitangent, normal) from its quaternion.
mat3 TangentFrame()
{
    vec4 q = vec4(unpackHalf2x16(VertexTangentFrame.x), unpackHalf2x16(VertexTangentFrame.y));
    float x = q.x, y = q.y, z = q.z, w = q.w;
    vec3 t = vec3(1.0 - 2.0 * (y * y + z * z), 2.0 * (x * y + w * z), 2.0 * (x * z - w * y));
    vec3 b = vec3(2.0 * (x * y - w * z), 1.0 - 2.0 * (x * x + z * z), 2.0 * (y * z + w * x));
    vec3 n = vec3(2.0 * (x * z + w * y), 2.0 * (y * z - w * x), 1.0 - 2.0 * (x * x + y * y));
    return mat3(t, b, n);
}
