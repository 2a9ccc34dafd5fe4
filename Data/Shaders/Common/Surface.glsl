// What the surface vertex programs hand to the fragment programs.
#ifdef VERTEX_STAGE
#define VARYING out
#else
#define VARYING in
#endif
layout(location = 0) VARYING vec3 SurfacePosition;
layout(location = 1) VARYING vec4 SurfaceTexCoords;
layout(location = 2) VARYING vec3 SurfaceNormal;
layout(location = 3) VARYING vec3 SurfaceTangent;
layout(location = 4) VARYING vec3 SurfaceBitangent;
layout(location = 5) VARYING vec4 SurfaceColor;
#undef VARYING
