// The OpenGL 3.3 core entry points, as exported by the system's GL dispatch library.
#pragma once
#ifndef GL_GLEXT_PROTOTYPES
#define GL_GLEXT_PROTOTYPES 1
#endif
#include <GL/glcorearb.h>

#include "host/os/foreign_call.h"

// The calls that make, compile or run the driver's shaders and programs, each made as a foreign call:
// the driver keeps what they allocate (host/os/foreign_call.h).
#define HOST_GL_FOREIGN(call) (OSHost_ForeignCall{}, call)
#define glDrawArrays(...) HOST_GL_FOREIGN(glDrawArrays(__VA_ARGS__))
#define glDrawElements(...) HOST_GL_FOREIGN(glDrawElements(__VA_ARGS__))
#define glDrawElementsBaseVertex(...) HOST_GL_FOREIGN(glDrawElementsBaseVertex(__VA_ARGS__))
#define glClear(...) HOST_GL_FOREIGN(glClear(__VA_ARGS__))
#define glBlitFramebuffer(...) HOST_GL_FOREIGN(glBlitFramebuffer(__VA_ARGS__))
#define glReadPixels(...) HOST_GL_FOREIGN(glReadPixels(__VA_ARGS__))
#define glTexImage2D(...) HOST_GL_FOREIGN(glTexImage2D(__VA_ARGS__))
#define glTexSubImage2D(...) HOST_GL_FOREIGN(glTexSubImage2D(__VA_ARGS__))
#define glCreateShader(...) HOST_GL_FOREIGN(glCreateShader(__VA_ARGS__))
#define glShaderSource(...) HOST_GL_FOREIGN(glShaderSource(__VA_ARGS__))
#define glCompileShader(...) HOST_GL_FOREIGN(glCompileShader(__VA_ARGS__))
#define glCreateProgram(...) HOST_GL_FOREIGN(glCreateProgram(__VA_ARGS__))
#define glAttachShader(...) HOST_GL_FOREIGN(glAttachShader(__VA_ARGS__))
#define glBindAttribLocation(...) HOST_GL_FOREIGN(glBindAttribLocation(__VA_ARGS__))
#define glBindFragDataLocation(...) HOST_GL_FOREIGN(glBindFragDataLocation(__VA_ARGS__))
#define glLinkProgram(...) HOST_GL_FOREIGN(glLinkProgram(__VA_ARGS__))
#define glUseProgram(...) HOST_GL_FOREIGN(glUseProgram(__VA_ARGS__))
#define glGetUniformLocation(...) HOST_GL_FOREIGN(glGetUniformLocation(__VA_ARGS__))
#define glFlush(...) HOST_GL_FOREIGN(glFlush(__VA_ARGS__))
#define glFinish(...) HOST_GL_FOREIGN(glFinish(__VA_ARGS__))
