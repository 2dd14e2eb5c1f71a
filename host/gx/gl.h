// The OpenGL 3.3 core entry points, as exported by the system's GL dispatch library.
#pragma once
#ifndef GL_GLEXT_PROTOTYPES
#define GL_GLEXT_PROTOTYPES 1
#endif
#include <GL/glcorearb.h>
