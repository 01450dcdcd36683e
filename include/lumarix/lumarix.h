/* Lumarix, a small library for portable-anymap images: reading, writing,
   colours and drawing text, lines and polygons. Include this one header. */
#ifndef LUMARIX_H
#define LUMARIX_H

/* Kept equal to the project version by the build. */
#define LUMARIX_VERSION_MAJOR 0
#define LUMARIX_VERSION_MINOR 1
#define LUMARIX_VERSION_PATCH 0
#define LUMARIX_VERSION_STRING "0.1.0"

#include "pm.h"
#include "ppm.h"
#include "ppmd.h"
#include "ppmfile.h"

#endif
